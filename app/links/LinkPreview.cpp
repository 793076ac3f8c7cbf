/*
 * Orders the entries of a resolved link, builds one-file previews and estimates how many bytes a
 * choice of entries holds. The path an entry displays is also what it is sorted by, so rows appear
 * in the order of the text they show. An estimate carries its own doubts, a count of unknown sizes
 * and a partial-listing flag, and the label turns either of them into a lower bound.
 */
#include "links/LinkPreview.h"

#include "drive/DriveNameOrder.h"
#include "drive/FileSizeText.h"

#include <algorithm>
#include <limits>
#include <vector>

QString LinkPreviewEntry::displayPath() const
{
    // Without this case a file at the top would be shown as "/a.txt" instead of "a.txt".
    if (relativePath.isEmpty())
        return file.name;
    return relativePath + QLatin1Char('/') + file.name;
}

void sortEntriesByDisplayPath(QList<LinkPreviewEntry> &entries)
{
    // A shared folder can hold tens of thousands of files: each path is collated
    // once into a key, and the keys are compared.
    struct Keyed {
        QCollatorSortKey key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<std::size_t>(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        keyed.push_back({DriveNameOrder::sortKey(entries[i].displayPath()), i});
    // Only the keys and indices move here. Entries whose keys compare equal keep the order they
    // had in the list.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed &a, const Keyed &b) { return a.key.compare(b.key) < 0; });
    QList<LinkPreviewEntry> sorted;
    sorted.reserve(entries.size());
    // Each index occurs once in `keyed`, so no entry is read again after being moved from.
    for (const Keyed &item : keyed)
        sorted.append(std::move(entries[item.index]));
    entries = std::move(sorted);
}

LinkPreview LinkPreview::singleFile(const DriveFile &file, bool isPublic)
{
    LinkPreview preview;
    preview.kind = Kind::file;
    preview.root = file;
    preview.entries = {LinkPreviewEntry{file, QString()}};
    preview.isPublic = isPublic;
    return preview;
}

LinkPreview::SizeEstimate LinkPreview::selectedBytes(const std::optional<QSet<QString>> &selection,
                                                     bool listingIsPartial) const
{
    SizeEstimate estimate;
    estimate.listingIsPartial = listingIsPartial;
    for (const LinkPreviewEntry &entry : entries) {
        // No selection counts everything, while an empty set counts nothing.
        if (selection && !selection->contains(entry.id()))
            continue;
        const std::optional<qint64> size = parseDriveInteger(entry.file.size.value_or(QString()));
        if (!size || *size < 0) {
            ++estimate.unknownCount;
            continue;
        }
        // The size is not negative here, so the subtraction cannot overflow, whereas testing the
        // sum itself could. An entry that does not fit pins the total at the maximum and raises
        // the unknown count, which makes the label say "Pelo menos".
        if (estimate.bytes > std::numeric_limits<qint64>::max() - *size) {
            estimate.bytes = std::numeric_limits<qint64>::max();
            ++estimate.unknownCount;
            continue;
        }
        estimate.bytes += *size;
    }
    return estimate;
}

QString LinkPreview::selectedBytesLabel(const SizeEstimate &estimate)
{
    // Two entries, one of 1000 bytes and one without a size, give the figure for 1000 bytes after
    // "Pelo menos". If both lack a size the total is 0 and the text is "Tamanho indisponível". A
    // total of 0 with nothing unknown is a real zero and is formatted as such.
    const bool lowerBound = estimate.unknownCount > 0 || estimate.listingIsPartial;
    if (estimate.bytes <= 0 && lowerBound)
        return QStringLiteral("Tamanho indisponível");
    const QString figure = FileSizeText::format(estimate.bytes);
    return lowerBound ? QStringLiteral("Pelo menos ") + figure : figure;
}
