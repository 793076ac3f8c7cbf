// The preview's order and the size figures shown beside the download buttons.
#include "drive/FileSizeText.h"
#include "links/LinkPreview.h"

#include <gtest/gtest.h>

namespace {

// The size is text, as DriveFile holds it, so tests can pass values that are no number; nullopt
// stands for a file without a size. The MIME type is the same for all entries, so order and sums
// cannot differ by it.
LinkPreviewEntry previewEntry(const QString &id, const QString &name, const QString &path = {},
                       std::optional<QString> size = std::nullopt)
{
    DriveFile file;
    file.id = id;
    file.name = name;
    file.mimeType = QStringLiteral("application/pdf");
    file.size = std::move(size);
    return {file, path};
}

QStringList displayPaths(const QList<LinkPreviewEntry> &entries)
{
    QStringList paths;
    for (const LinkPreviewEntry &item : entries)
        paths.append(item.displayPath());
    return paths;
}

}

TEST(LinkPreviewOrder, WholePathsAsAFileManagerOrdersThemStably)
{
    // The entries start out of order, and the two equal paths differ in their ids alone, which is
    // how stability can be seen afterwards.
    QList<LinkPreviewEntry> entries{
        previewEntry("1", "b.pdf", "Fotos 10"), previewEntry("2", "a.pdf", "Fotos 2"), previewEntry("3", "zeta.pdf"),
        previewEntry("4", "alfa.pdf"),          previewEntry("5", "Beta.pdf"),          previewEntry("6", "dup.pdf", "x"),
        previewEntry("7", "dup.pdf", "x"),
    };
    sortEntriesByDisplayPath(entries);
    // Digits compare as numbers, so "Fotos 2" comes before "Fotos 10", and case is ignored, so
    // "alfa" comes before "Beta". Folders are not grouped: "x/dup.pdf" sorts by its whole path and
    // lands just before "zeta.pdf".
    EXPECT_EQ(displayPaths(entries),
              (QStringList{"alfa.pdf", "Beta.pdf", "Fotos 2/a.pdf", "Fotos 10/b.pdf", "x/dup.pdf", "x/dup.pdf", "zeta.pdf"}));
    // Equal paths keep their order.
    EXPECT_EQ(entries[4].id(), QStringLiteral("6"));
    EXPECT_EQ(entries[5].id(), QStringLiteral("7"));
}

TEST(LinkPreviewSize, UnknownAndNegativeSizesMakeTheFigureALowerBound)
{
    LinkPreview preview;
    preview.kind = LinkPreview::Kind::folder;
    preview.entries = {previewEntry("a", "a", {}, QStringLiteral("10")), previewEntry("b", "b", {}, QStringLiteral("+5")),
                       previewEntry("c", "c", {}, QStringLiteral("abc")), previewEntry("d", "d", {}, QStringLiteral("-5")),
                       previewEntry("e", "e")};
    const LinkPreview::SizeEstimate all = preview.selectedBytes(std::nullopt, false);
    // "10" and "+5" add up to 15; "abc", "-5" and the missing size count as the 3 unknown ones. A
    // negative size is therefore not subtracted, which would have given 10.
    EXPECT_EQ(all, (LinkPreview::SizeEstimate{15, 3, false}));
    EXPECT_EQ(LinkPreview::selectedBytesLabel(all), QStringLiteral("Pelo menos ") + FileSizeText::format(15));

    // "outra" names no entry and adds neither bytes nor an unknown. Both chosen sizes are known,
    // so the label loses its "Pelo menos".
    const LinkPreview::SizeEstimate chosen = preview.selectedBytes(QSet<QString>{"a", "b", "outra"}, false);
    EXPECT_EQ(chosen, (LinkPreview::SizeEstimate{15, 0, false}));
    EXPECT_EQ(LinkPreview::selectedBytesLabel(chosen), FileSizeText::format(15));

    const LinkPreview empty;
    // Nothing selected is an exact zero, not an unknown size. With the second argument true, the
    // same empty preview shows no figure at all.
    EXPECT_EQ(LinkPreview::selectedBytesLabel(empty.selectedBytes(std::nullopt, false)), FileSizeText::format(0));
    EXPECT_EQ(LinkPreview::selectedBytesLabel(empty.selectedBytes(std::nullopt, true)),
              QStringLiteral("Tamanho indisponível"));
}

TEST(LinkPreviewSize, AnOverflowingSumStopsAtTheLargestValue)
{
    LinkPreview preview;
    preview.entries = {previewEntry("a", "a", {}, QStringLiteral("9223372036854775807")),
                       previewEntry("b", "b", {}, QStringLiteral("1"))};
    const LinkPreview::SizeEstimate estimate = preview.selectedBytes(std::nullopt, false);
    // The first size is already the largest qint64, so adding 1 would overflow. The sum stays at
    // that limit, and the unknown count of 1 keeps the figure a lower bound.
    EXPECT_EQ(estimate.bytes, std::numeric_limits<qint64>::max());
    EXPECT_EQ(estimate.unknownCount, 1);
}

TEST(LinkPreviewSize, AOneFilePreviewHoldsItsRootAsItsOnlyEntry)
{
    const LinkPreviewEntry file = previewEntry("f", "único.pdf");
    const LinkPreview preview = LinkPreview::singleFile(file.file);
    // Fatal, because the lines below index the first entry.
    ASSERT_EQ(preview.entries.size(), 1);
    EXPECT_TRUE(preview.entries[0].relativePath.isEmpty());
    EXPECT_EQ(preview.entries[0].displayPath(), QStringLiteral("único.pdf"));
    EXPECT_EQ(preview.root.id, QStringLiteral("f"));
}
