// The link sheet's list rules as tables (type chips, orders, Shift and Ctrl
// clicks, titles), and its view-model's life against the loopback hosts: the
// pause before resolving, the initial link, the choice after a preview, and the
// whole-folder button of an empty public folder.
#include "LinkHostsFixture.h"

#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "links/LinkSheetModel.h"
#include "links/LinkSheetRules.h"
#include "support/EventLoopWait.h"

#include <QDir>
#include <QTemporaryDir>

using namespace kovi::test;

namespace {

// Makes an entry by hand, without any host. The size stays text because the rules read it
// themselves: "abc" or "+9000" can be passed as they are, and nullopt stands for a file whose size
// is missing.
LinkPreviewEntry typedEntry(const QString &id, const QString &name, const QString &mime,
                       std::optional<QString> size = std::nullopt, const QString &relativePath = {})
{
    LinkPreviewEntry made;
    made.file.id = id;
    made.file.name = name;
    made.file.mimeType = mime;
    made.file.size = std::move(size);
    made.relativePath = relativePath;
    return made;
}

// Reduces a list to its ids in order, so one comparison checks both which entries are there and
// how they are sorted, and a failure prints short ids.
QStringList idsOf(const QList<LinkPreviewEntry> &entries)
{
    QStringList ids;
    for (const LinkPreviewEntry &e : entries)
        ids.append(e.id());
    return ids;
}

}

// The table names one chip per type, and the loops try that type against the whole of allFilters.
// A type that slips into a second chip therefore fails as surely as one missing from its own.
TEST(LinkSheetRules, EachChipAdmitsItsTypesCaseSensitively)
{
    struct Case {
        const char *mime;
        LinkTypeFilter filter;
    };
    // The type's exact text decides: "Image/png" with a capital falls to `other`, and so does
    // "vnd.ms-powerpoint", although "vnd.ms-excel" and the openxmlformats presentation are
    // documents.
    const Case cases[] = {
        {"image/png", LinkTypeFilter::images},
        {"Image/png", LinkTypeFilter::other},
        {"video/mp4", LinkTypeFilter::videos},
        {"audio/mpeg", LinkTypeFilter::audio},
        {"application/pdf", LinkTypeFilter::docs},
        {"text/plain", LinkTypeFilter::docs},
        {"application/vnd.google-apps.spreadsheet", LinkTypeFilter::docs},
        {"application/vnd.google-apps.document", LinkTypeFilter::docs},
        {"application/msword", LinkTypeFilter::docs},
        {"application/vnd.ms-excel", LinkTypeFilter::docs},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", LinkTypeFilter::docs},
        {"application/vnd.ms-powerpoint", LinkTypeFilter::other},
        {"application/zip", LinkTypeFilter::other},
        {"application/vnd.google-apps.folder", LinkTypeFilter::other},
    };
    for (const Case &c : cases) {
        for (LinkTypeFilter filter : LinkSheetRules::allFilters) {
            // For "video/mp4" this is true at `all` and at `videos` and false at the remaining
            // chips. The `all` chip has no rows of its own because it must admit each type.
            const bool expected = filter == LinkTypeFilter::all || filter == c.filter;
            EXPECT_EQ(LinkSheetRules::matches(filter, QString::fromLatin1(c.mime)), expected)
                << c.mime << " / " << LinkSheetRules::title(filter).toStdString();
        }
    }

    // A folder of PDFs shows "Todos" and "Documentos" only, each with the count.
    const QList<LinkPreviewEntry> pdfs{typedEntry("a", "a.pdf", "application/pdf"), typedEntry("b", "b.pdf", "application/pdf")};
    // Chips without an entry are left out, except `all`; the order of the list counts too, with
    // `all` first.
    EXPECT_EQ(LinkSheetRules::availableFilters(pdfs), (QList<LinkTypeFilter>{LinkTypeFilter::all, LinkTypeFilter::docs}));
    EXPECT_EQ(LinkSheetRules::filterCount(LinkTypeFilter::docs, pdfs), 2);
}

TEST(LinkSheetRules, OrdersAreStableAndReadSizesStrictly)
{
    // The sizes cover the reading of text as a number. "+9000" counts as 9000, so "big" comes
    // before the 500 of "10". "99999999999999999999" is beyond what 64 bits hold and counts as 0,
    // like "abc" and the missing size. "sub" is named a.jpg but lies in "Zeta", so by name it
    // sorts last, not first.
    const QList<LinkPreviewEntry> entries{
        typedEntry("10", "Parte 10.txt", "text/plain", QStringLiteral("500")),
        typedEntry("2", "parte 2.txt", "text/plain", QStringLiteral("abc")),
        typedEntry("big", "filme.mp4", "video/mp4", QStringLiteral("+9000")),
        typedEntry("none", "sem tamanho.bin", "application/zip"),
        typedEntry("zero", "vazio.png", "image/png", QStringLiteral("0")),
        typedEntry("sub", "a.jpg", "image/jpeg", QStringLiteral("99999999999999999999"), QStringLiteral("Zeta")),
    };
    // Name: digit runs by value, case ignored, sub-folder entries by their path.
    EXPECT_EQ(idsOf(LinkSheetRules::visibleEntries(entries, LinkTypeFilter::all, LinkSortOrder::name)),
              (QStringList{"big", "2", "10", "none", "zero", "sub"}));
    // Size: largest first; unreadable, missing and overflowing sizes count as 0
    // and keep the preview's order among the zero-byte entries.
    EXPECT_EQ(idsOf(LinkSheetRules::visibleEntries(entries, LinkTypeFilter::all, LinkSortOrder::size)),
              (QStringList{"big", "10", "2", "none", "zero", "sub"}));
    // Type: image, video, audio, document, other; then by name.
    EXPECT_EQ(idsOf(LinkSheetRules::visibleEntries(entries, LinkTypeFilter::all, LinkSortOrder::type)),
              (QStringList{"zero", "sub", "big", "2", "10", "none"}));
    // The chip drops entries before the order shows: only the two images remain, and "vazio.png"
    // still stands before "Zeta".
    EXPECT_EQ(idsOf(LinkSheetRules::visibleEntries(entries, LinkTypeFilter::images, LinkSortOrder::name)),
              (QStringList{"zero", "sub"}));
}

// Each case gives the state before, the click with its keys, and the state after. A state is the
// chosen ids plus the anchor, the entry from which a Shift range is measured.
TEST(LinkSheetRules, ClicksWithShiftAndCtrl)
{
    using Selection = LinkSheetRules::Selection;
    // Ranges are measured in this list, the entries on show in their shown order. The "x" used
    // below is not in it and so plays an entry that the chip hides.
    const QStringList visible{"a", "b", "c", "d", "e"};
    struct Case {
        const char *what;
        Selection before;
        const char *clicked;
        bool shift;
        bool ctrl;
        Selection after;
    };
    // The anchor has its own rule beside the chosen ids. A plain click moves it to the clicked
    // entry; Shift with a visible anchor leaves it; Ctrl leaves it too and sets it only when there
    // is none. So Shift on "b" with the anchor at "a" gives a and b, and holding Ctrl as well
    // keeps the "e" chosen before.
    const Case cases[] = {
        {"plain click", {{"a", "b"}, "a"}, "c", false, false, {{"c"}, "c"}},
        {"shift range from the anchor", {{"b"}, "b"}, "d", true, false, {{"b", "c", "d"}, "b"}},
        {"shift range backwards", {{"d"}, "d"}, "a", true, false, {{"a", "b", "c", "d"}, "d"}},
        {"shift after clearing keeps the anchor", {{}, "b"}, "c", true, false, {{"b", "c"}, "b"}},
        {"shift+ctrl adds the range", {{"e"}, "a"}, "b", true, true, {{"a", "b", "e"}, "a"}},
        {"shift without anchor is a plain click", {{"a"}, std::nullopt}, "c", true, false, {{"c"}, "c"}},
        {"shift with a hidden anchor is a plain click", {{"x"}, "x"}, "c", true, false, {{"c"}, "c"}},
        {"ctrl toggles in", {{"a"}, "a"}, "c", false, true, {{"a", "c"}, "a"}},
        {"ctrl on the only chosen leaves none and the anchor", {{"a"}, "a"}, "a", false, true, {{}, "a"}},
        {"ctrl sets a missing anchor", {{}, std::nullopt}, "d", false, true, {{"d"}, "d"}},
        {"a hidden entry changes nothing", {{"a"}, "a"}, "x", false, false, {{"a"}, "a"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LinkSheetRules::select(c.before, QString::fromLatin1(c.clicked), visible, c.shift, c.ctrl), c.after)
            << c.what;
}

TEST(LinkSheetRules, Titles)
{
    using LinkSheetRules::downloadButtonTitle;
    // Without a preview there is no kind, and the count of 4 is ignored.
    EXPECT_EQ(downloadButtonTitle(std::nullopt, 4), QStringLiteral("Baixar"));
    EXPECT_EQ(downloadButtonTitle(LinkPreview::Kind::file, 0), QStringLiteral("Baixar arquivo"));
    // With nothing chosen the title carries no number, so "Baixar 0 arquivos" does not appear.
    EXPECT_EQ(downloadButtonTitle(LinkPreview::Kind::folder, 0), QStringLiteral("Baixar selecionados"));
    EXPECT_EQ(downloadButtonTitle(LinkPreview::Kind::folder, 1), QStringLiteral("Baixar 1 arquivo"));
    EXPECT_EQ(downloadButtonTitle(LinkPreview::Kind::folder, 12), QStringLiteral("Baixar 12 arquivos"));
    EXPECT_EQ(LinkSheetRules::toggleVisibleTitle(false, LinkTypeFilter::all), QStringLiteral("Selecionar tudo"));
    EXPECT_EQ(LinkSheetRules::toggleVisibleTitle(true, LinkTypeFilter::all), QStringLiteral("Desmarcar tudo"));
    EXPECT_EQ(LinkSheetRules::toggleVisibleTitle(true, LinkTypeFilter::audio), QStringLiteral("Desmarcar áudios"));
    EXPECT_EQ(LinkSheetRules::toggleVisibleTitle(false, LinkTypeFilter::videos), QStringLiteral("Selecionar vídeos"));
    // The number chosen, not the total, decides the ending: 1 of 5 is singular, while 0 of 5 is
    // plural.
    EXPECT_EQ(LinkSheetRules::selectionSummary(1, 5), QStringLiteral("1 de 5 selecionado"));
    EXPECT_EQ(LinkSheetRules::selectionSummary(0, 5), QStringLiteral("0 de 5 selecionados"));

    LinkPreview folder;
    folder.kind = LinkPreview::Kind::folder;
    EXPECT_EQ(LinkSheetRules::previewDetail(folder), QStringLiteral("Pasta do Drive sem arquivos listados"));
    folder.entries = {typedEntry("a", "a", "x")};
    EXPECT_EQ(LinkSheetRules::previewDetail(folder), QStringLiteral("1 arquivo encontrado"));
    folder.entries.append(typedEntry("b", "b", "x"));
    EXPECT_EQ(LinkSheetRules::previewDetail(folder), QStringLiteral("2 arquivos encontrados"));
    LinkPreview file = LinkPreview::singleFile(typedEntry("f", "f.pdf", "application/pdf", QStringLiteral("1500000")).file);
    // Only the beginning is compared, which leaves the wording of the size after the last dash
    // free.
    EXPECT_TRUE(LinkSheetRules::previewDetail(file).startsWith(QStringLiteral("Drive - arquivo único - ")));
    // With no size the dash before it must go as well, so the next check compares the whole text.
    // typedEntry sets no service, which read as "Drive" above; a named service takes its place.
    file.root.size.reset();
    file.root.sourceService = QStringLiteral("Dropbox");
    EXPECT_EQ(LinkSheetRules::previewDetail(file), QStringLiteral("Dropbox - arquivo único"));
}

namespace {

// The model on its own, without a window, over a fake Drive that holds one shared folder with two
// files and one shared folder with none. Tests drive it through its public calls and turn the
// event loop with waitUntil until the inspection has ended.
class LinkSheetModelTest : public LinkHostsFixture {
protected:
    void SetUp() override
    {
        // The base comes first because the lines below already use its hosts.
        LinkHostsFixture::SetUp();
        // The paths of these tests all lie under this directory; if it could not be made, the test
        // stops here.
        ASSERT_TRUE(home.isValid());
        fakes::FakeDrive &drive = hosts->drive();
        drive.addFolder("1ModelFolderAbCd", "Fotos", "root").anyoneWithLink = true;
        // "b.jpg" is added before "a.pdf" on purpose: the preview begins with "a.pdf", so its
        // first entry differs from the first one added.
        drive.addFile("1ModelFileA00001", "b.jpg", "1ModelFolderAbCd", fakes::bytesOf("b")).mimeType = "image/jpeg";
        drive.addFile("1ModelFileA00002", "a.pdf", "1ModelFolderAbCd", fakes::bytesOf("a")).mimeType = "application/pdf";
        drive.addFolder("1ModelEmptyFoldr", "Vazia", "root").anyoneWithLink = true;
        resolver();
        // The callback supplies the default downloads folder, here the temporary directory.
        sheet = std::make_unique<LinkSheetModel>(*radurevava, [this] { return home.path(); }, defaults);
    }

    // The count runs on from the start of the test and is not reset between inspections, so
    // callers compare it with an earlier reading.
    int driveRequests() const { return hosts->googleServer().requestCount(); }

    QTemporaryDir home;
    // Reads `home` in its initializer, so `home` must stay declared above it. `sheet` is built
    // with these defaults and stays below them, which destroys it first.
    UserDefaults defaults{home.filePath(QStringLiteral("settings.json"))};
    std::unique_ptr<LinkSheetModel> sheet;
};

// The last part must match the folder id given in SetUp.
const QString modelFolderLink = QStringLiteral("https://drive.google.com/drive/folders/1ModelFolderAbCd");

}

TEST_F(LinkSheetModelTest, TypingResolvesOnlyTheTextThatStaysAndEachKeystrokeForgetsThePreview)
{
    sheet->present(QString());
    EXPECT_FALSE(sheet->inspectionScheduled());
    // Typed a character at a time: nothing is asked while the text changes.
    for (int length = 20; length <= modelFolderLink.size(); length += 6)
        sheet->setLink(modelFolderLink.left(length));
    // The loop stops at 50 characters (20, 26, ... 50) and the link has 55, so the whole text is
    // set separately.
    sheet->setLink(modelFolderLink);
    // Read before the event loop turns again: changing the text sends no request by itself. The
    // inspection starts during the wait below.
    EXPECT_EQ(driveRequests(), 0);
    ASSERT_TRUE(waitUntil([&] { return sheet->hasPreview(); }, 20000)) << sheet->error().toStdString();
    // Measured rather than written down, so the test does not depend on how many requests one
    // inspection takes.
    const int requestsOfOneInspection = driveRequests();
    EXPECT_EQ(sheet->selectedCount(), 2);
    EXPECT_EQ(sheet->selectionAnchor(), QStringLiteral("1ModelFileA00002")); // the preview's first entry

    // A chip and an order; a keystroke forgets the preview, the choice and the
    // chip, but keeps the order.
    sheet->setTypeFilter(LinkTypeFilter::images);
    sheet->setSortOrder(LinkSortOrder::size);
    // The added space makes the text differ but still leads to the same folder, so the second
    // inspection can be compared with the first.
    sheet->setLink(modelFolderLink + QStringLiteral(" "));
    EXPECT_FALSE(sheet->hasPreview());
    EXPECT_EQ(sheet->selectedCount(), 0);
    EXPECT_EQ(sheet->typeFilter(), LinkTypeFilter::all);
    EXPECT_EQ(sheet->sortOrder(), LinkSortOrder::size);
    ASSERT_TRUE(waitUntil([&] { return sheet->hasPreview(); }, 20000));
    // Exactly twice the count: the same folder was read anew, and read once.
    EXPECT_EQ(driveRequests(), 2 * requestsOfOneInspection);

    // Spaces only: the clear button's case; nothing is asked.
    sheet->setLink(QStringLiteral("   "));
    EXPECT_FALSE(sheet->inspectionScheduled());
    EXPECT_TRUE(sheet->inspectDisabled());
    // Called directly, past the disabled button, the inspection must still refuse blank text.
    sheet->startInspection();
    EXPECT_FALSE(sheet->isResolving());

    // Closing forgets everything, and a new presentation starts by name.
    sheet->dismiss();
    sheet->present(QString());
    EXPECT_EQ(sheet->sortOrder(), LinkSortOrder::name);
    EXPECT_EQ(sheet->link(), QString());
}

TEST_F(LinkSheetModelTest, AnInitialLinkIsResolvedOnceAndAChosenFolderBecomesTheDefault)
{
    sheet->present(modelFolderLink);
    EXPECT_EQ(sheet->link(), modelFolderLink);
    ASSERT_TRUE(waitUntil([&] { return sheet->hasPreview(); }, 20000));
    const int requests = driveRequests();
    // The pause that the link's own change started was replaced by the initial
    // inspection: nothing else is asked.
    waitUntil([] { return false; }, 700);
    // The condition above never holds, so the wait turns the event loop for its full 700 ms; a
    // second inspection begun in that time would have raised the count.
    EXPECT_EQ(driveRequests(), requests);
    EXPECT_FALSE(sheet->inspectionScheduled());

    // "Alterar": the chosen folder is the destination and the stored default.
    const QString chosen = home.filePath(QStringLiteral("Escolhida/../Escolhida"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    // This chooser answers within the call, so the destination can be checked without waiting. The
    // path goes in with its ".." and must come out cleaned, both as destination and as stored
    // setting.
    sheet->setFolderChooser([&](const QString &, auto answer) { answer(chosen); });
    sheet->chooseDestination();
    EXPECT_EQ(sheet->destination(), home.filePath(QStringLiteral("Escolhida")));
    EXPECT_EQ(defaults.string(SettingKeys::downloadFolder), home.filePath(QStringLiteral("Escolhida")));
    // A cancelled question changes nothing.
    sheet->setFolderChooser([](const QString &, auto answer) { answer(std::nullopt); });
    sheet->chooseDestination();
    EXPECT_EQ(sheet->destination(), home.filePath(QStringLiteral("Escolhida")));

    // A stored folder that has gone: the notice names it.
    defaults.setString(SettingKeys::downloadFolder, home.filePath(QStringLiteral("Pendrive/Trabalho")));
    // The sheet is not presented again: the notice follows the setting as it is now, and shows the
    // last part of the path, not the whole.
    EXPECT_EQ(sheet->missingFolderNotice(),
              QStringLiteral("“Trabalho” não está disponível agora. Usando a pasta padrão."));
}

TEST_F(LinkSheetModelTest, AnEmptyPublicFolderOffersNoDownload)
{
    sheet->present(QStringLiteral("https://drive.google.com/drive/folders/1ModelEmptyFoldr"));
    ASSERT_TRUE(waitUntil([&] { return sheet->hasPreview(); }, 20000));
    // An empty folder is a successful preview with no entries, not an error.
    EXPECT_TRUE(sheet->previewIsFolder());
    EXPECT_TRUE(sheet->emptyPublicFolder());
    EXPECT_TRUE(sheet->wholeFolderDisabled());
    EXPECT_TRUE(sheet->downloadDisabled());
    EXPECT_EQ(sheet->downloadButtonTitle(), QStringLiteral("Baixar selecionados"));
    // Called in spite of the disabled button: it must start no hand-over, show no error and queue
    // nothing.
    sheet->downloadWholeFolder();
    EXPECT_FALSE(sheet->isHandingOver());
    EXPECT_TRUE(sheet->error().isEmpty());
    EXPECT_TRUE(queue.queued.isEmpty());
}

TEST_F(LinkSheetModelTest, TheListFollowsTheChipAndTheToggleTouchesOnlyWhatShows)
{
    sheet->present(modelFolderLink);
    ASSERT_TRUE(waitUntil([&] { return sheet->hasPreview(); }, 20000));
    EXPECT_EQ(sheet->visibleCount(), 2);
    // Chooses the chip by the title it shows, not by its enum value.
    sheet->setTypeFilterTitle(QStringLiteral("Imagens"));
    EXPECT_EQ(sheet->visibleCount(), 1);
    // The preview arrives with both files chosen, so the one image on show counts as "all" and the
    // toggle offers to clear it.
    EXPECT_TRUE(sheet->allVisibleSelected());
    EXPECT_EQ(sheet->toggleVisibleTitle(), QStringLiteral("Desmarcar imagens"));
    sheet->toggleVisibleSelection();
    // "b.jpg" was on show and is cleared; "a.pdf", hidden by the chip, stays chosen.
    EXPECT_EQ(sheet->selection(), QSet<QString>{QStringLiteral("1ModelFileA00002")});
    // The total is that of the whole preview, 2, although one entry is on show.
    EXPECT_EQ(sheet->selectionSummary(), QStringLiteral("1 de 2 selecionado"));
    EXPECT_EQ(sheet->downloadButtonTitle(), QStringLiteral("Baixar 1 arquivo"));

    QList<bool> finished;
    // Connected before the download starts, so a signal sent at once is not missed.
    QObject::connect(sheet.get(), &LinkSheetModel::handOverFinished, [&](bool handed) { finished.append(handed); });
    sheet->downloadSelection();
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 10000));
    EXPECT_TRUE(finished.first());
    // The hidden but chosen "a.pdf" is what gets queued: the chip limits the list, not the
    // download. The size is asserted first because first() needs a list that is not empty.
    ASSERT_EQ(queue.queued.size(), 1);
    EXPECT_EQ(queue.queued.first().file.name, QStringLiteral("a.pdf"));
}
