/*
 * Computes the list to show from a listing and a view state, and converts orders and counts to
 * text. An item must pass the name test and then the type test; each survivor gets a sort key
 * suited to the chosen order, the small key entries are sorted, and the files are copied out last
 * in that sequence. Nothing is kept between calls, so equal input gives equal output.
 */
#include "browser/BrowserListing.h"

#include <algorithm>
#include <string>
#include <vector>

namespace BrowserListing {

namespace {

const QString kAllTypesFilter = QStringLiteral("all");

// Composing first turns "o" plus a combining acute into the single "ó", so both spellings fold to
// the same text. Accents are not stripped.
QString foldedForSearch(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// Lower case by the full Unicode mapping, composed, then as code points: UTF-16
// order would put U+E000..U+FFFF after the supplementary planes.
std::u32string nameSortKey(const QString &name)
{
    return name.toLower().normalized(QString::NormalizationForm_C).toStdU32String();
}

// `index` points into the original listing. The other fields depend on the order: name fills text
// and folder, size fills number, date fills text.
struct ListingSortEntry {
    qsizetype index;
    std::u32string text;
    qint64 number = 0;
    bool folder = false;
};

}

std::optional<SortOrder> sortOrderFromRaw(const QString &raw)
{
    if (raw == QLatin1String("name"))
        return SortOrder::name;
    if (raw == QLatin1String("size"))
        return SortOrder::size;
    if (raw == QLatin1String("date"))
        return SortOrder::date;
    return std::nullopt;
}

QString rawText(SortOrder order)
{
    switch (order) {
    case SortOrder::name:
        return QStringLiteral("name");
    case SortOrder::size:
        return QStringLiteral("size");
    case SortOrder::date:
        return QStringLiteral("date");
    }
    // Reached only by a value outside the enum, which is then written as the default order.
    return QStringLiteral("name");
}

bool nameContains(const QString &name, const QString &text)
{
    if (text.isEmpty())
        return true;
    const QString haystack = foldedForSearch(name);
    const QString needle = foldedForSearch(text);
    qsizetype from = 0;
    // Looks for a hit that does not cut a character short. Take the needle "q" in "q" + combining
    // acute + " q": the hit at 0 ends at 1, on the mark, and is rejected; the search resumes at 1,
    // finds 3, and that hit ends the text, so it is accepted.
    for (;;) {
        const qsizetype at = haystack.indexOf(needle, from);
        if (at < 0)
            return false;
        const qsizetype end = at + needle.size();
        const bool endsInsideCharacter = end < haystack.size() && haystack.at(end).isMark();
        if (!endsInsideCharacter)
            return true;
        // Moves on by one unit, not by the needle's length, so a hit overlapping the rejected one
        // is still found.
        from = at + 1;
    }
}

bool matchesType(const QString &mimeType, const QString &fileTypeFilter)
{
    if (fileTypeFilter == QLatin1String("folder"))
        return mimeType == DriveFile::folderMimeType;
    if (fileTypeFilter == QLatin1String("image"))
        return mimeType.startsWith(QLatin1String("image/"));
    if (fileTypeFilter == QLatin1String("video"))
        return mimeType.startsWith(QLatin1String("video/"));
    if (fileTypeFilter == QLatin1String("audio"))
        return mimeType.startsWith(QLatin1String("audio/"));
    if (fileTypeFilter == QLatin1String("doc")) {
        // PDF is matched by prefix, the rest by a word anywhere in the type, because office types
        // carry it in the middle or at the end, as in "application/vnd.google-apps.spreadsheet".
        return mimeType.startsWith(QLatin1String("application/pdf"))
            || mimeType.contains(QLatin1String("document")) || mimeType.contains(QLatin1String("spreadsheet"))
            || mimeType.contains(QLatin1String("presentation")) || mimeType.contains(QLatin1String("msword"))
            || mimeType.contains(QLatin1String("ms-excel"));
    }
    // "all" has no branch of its own and ends up here.
    return true;
}

QList<DriveFile> visibleFiles(const QList<DriveFile> &listing, const ViewState &state)
{
    // Keys are made once per item, then the sort moves indexes only.
    std::vector<ListingSortEntry> kept;
    kept.reserve(std::size_t(listing.size()));
    const bool filterText = !state.fileSearch.isEmpty();
    const QString needle = filterText ? state.fileSearch : QString();
    for (qsizetype i = 0; i < listing.size(); ++i) {
        const DriveFile &file = listing.at(i);
        if (filterText && !nameContains(file.name, needle))
            continue;
        if (!matchesType(file.mimeType, state.fileTypeFilter))
            continue;
        ListingSortEntry entry{i, {}, 0, false};
        switch (state.sortOrder) {
        case SortOrder::name:
            entry.folder = file.isFolder();
            entry.text = nameSortKey(file.name);
            break;
        case SortOrder::size:
            // A missing or unreadable size counts as 0, so under this smallest-first order such
            // items lead the list.
            entry.number = file.size ? parseDriveInteger(*file.size).value_or(0) : 0;
            break;
        case SortOrder::date:
            // Times are compared as text, which agrees with time order as long as the stamps share
            // one fixed-width layout and time zone.
            entry.text = file.modifiedTime.value_or(QString()).toStdU32String();
            break;
        }
        kept.push_back(std::move(entry));
    }
    switch (state.sortOrder) {
    case SortOrder::name:
        // Folders come before files, and names decide within each group. Items with equal keys
        // keep their listing order, here and in the other two sorts, because the sort is stable.
        std::stable_sort(kept.begin(), kept.end(), [](const ListingSortEntry &a, const ListingSortEntry &b) {
            if (a.folder != b.folder)
                return a.folder;
            return a.text < b.text;
        });
        break;
    case SortOrder::size:
        std::stable_sort(kept.begin(), kept.end(), [](const ListingSortEntry &a, const ListingSortEntry &b) { return a.number < b.number; });
        break;
    case SortOrder::date:
        // Newest first; an absent time is the empty text and so sorts last.
        std::stable_sort(kept.begin(), kept.end(), [](const ListingSortEntry &a, const ListingSortEntry &b) { return b.text < a.text; });
        break;
    }
    QList<DriveFile> result;
    result.reserve(qsizetype(kept.size()));
    // Files are copied only now, through indexes that hold because the listing is not modified
    // during the call.
    for (const ListingSortEntry &entry : kept)
        result.append(listing.at(entry.index));
    return result;
}

QStringList ids(const QList<DriveFile> &files)
{
    QStringList result;
    result.reserve(files.size());
    for (const DriveFile &file : files)
        result.append(file.id);
    return result;
}

std::optional<QString> itemCountText(qsizetype count)
{
    if (count <= 0)
        return std::nullopt;
    if (count == 1)
        return QStringLiteral("1 item");
    return QString::number(count) + QStringLiteral(" itens");
}

bool isFilterOrSortActive(const ViewState &state)
{
    return state.fileTypeFilter != kAllTypesFilter || state.sortOrder != SortOrder::name;
}

}
