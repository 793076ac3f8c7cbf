/*
 * Decides what the link sheet's list, chips and buttons show from the entries and ids passed in,
 * keeping no state between calls. Filtering and the type order both rest on typeRank: matches
 * compares its rank, the chips are built from matches, and visibleEntries filters with one and
 * orders by the other. The ids of the displayed rows are what select and allVisibleSelected work
 * on, so a range click follows the screen, not the preview's own order. The Portuguese titles
 * double as lookup keys for filterFromTitle and sortOrderFromTitle.
 */
#include "links/LinkSheetRules.h"

#include "drive/DriveNameOrder.h"

#include <algorithm>
#include <vector>

namespace LinkSheetRules {

// Each title must stay distinct, since filterFromTitle returns the first filter whose title equals
// the text.
QString title(LinkTypeFilter filter)
{
    switch (filter) {
    case LinkTypeFilter::all:
        return QStringLiteral("Todos");
    case LinkTypeFilter::images:
        return QStringLiteral("Imagens");
    case LinkTypeFilter::videos:
        return QStringLiteral("Vídeos");
    case LinkTypeFilter::audio:
        return QStringLiteral("Áudios");
    case LinkTypeFilter::docs:
        return QStringLiteral("Documentos");
    case LinkTypeFilter::other:
        return QStringLiteral("Outros");
    }
    // Reached only by a value outside the enumerators; leaving out a default case lets the
    // compiler warn when a new filter has no title.
    return {};
}

QString symbol(LinkTypeFilter filter)
{
    switch (filter) {
    case LinkTypeFilter::all:
        return QStringLiteral("tray.full");
    case LinkTypeFilter::images:
        return QStringLiteral("photo");
    case LinkTypeFilter::videos:
        return QStringLiteral("film");
    case LinkTypeFilter::audio:
        return QStringLiteral("music.note");
    case LinkTypeFilter::docs:
        return QStringLiteral("doc.text");
    case LinkTypeFilter::other:
        return QStringLiteral("shippingbox");
    }
    return {};
}

QString title(LinkSortOrder order)
{
    switch (order) {
    case LinkSortOrder::name:
        return QStringLiteral("Nome");
    case LinkSortOrder::size:
        return QStringLiteral("Tamanho");
    case LinkSortOrder::type:
        return QStringLiteral("Tipo");
    }
    return {};
}

// Exact comparison, accents and case included: "Vídeos" gives videos, while "videos" gives
// nullopt.
std::optional<LinkTypeFilter> filterFromTitle(const QString &text)
{
    for (LinkTypeFilter filter : allFilters) {
        if (title(filter) == text)
            return filter;
    }
    return std::nullopt;
}

std::optional<LinkSortOrder> sortOrderFromTitle(const QString &text)
{
    for (LinkSortOrder order : allSortOrders) {
        if (title(order) == text)
            return order;
    }
    return std::nullopt;
}

bool isDocumentMimeType(const QString &mimeType)
{
    if (mimeType.startsWith(QLatin1String("application/pdf")) || mimeType.startsWith(QLatin1String("text/")))
        return true;
    // Substrings, because office types bury the word:
    // "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" already matches on
    // "document".
    for (const char *part : {"document", "spreadsheet", "presentation", "msword", "ms-excel"}) {
        if (mimeType.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

namespace {

// Image 0, video 1, audio 2, document 3, other 4.
int typeRank(const QString &mimeType)
{
    if (mimeType.startsWith(QLatin1String("image/")))
        return 0;
    if (mimeType.startsWith(QLatin1String("video/")))
        return 1;
    if (mimeType.startsWith(QLatin1String("audio/")))
        return 2;
    if (isDocumentMimeType(mimeType))
        return 3;
    return 4;
}

}

bool matches(LinkTypeFilter filter, const QString &mimeType)
{
    switch (filter) {
    case LinkTypeFilter::all:
        return true;
    case LinkTypeFilter::images:
        return typeRank(mimeType) == 0;
    case LinkTypeFilter::videos:
        return typeRank(mimeType) == 1;
    case LinkTypeFilter::audio:
        return typeRank(mimeType) == 2;
    case LinkTypeFilter::docs:
        return typeRank(mimeType) == 3;
    case LinkTypeFilter::other:
        return typeRank(mimeType) == 4;
    }
    return false;
}

int filterCount(LinkTypeFilter filter, const QList<LinkPreviewEntry> &entries)
{
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [filter](const LinkPreviewEntry &entry) {
        return matches(filter, entry.file.mimeType);
    }));
}

QList<LinkTypeFilter> availableFilters(const QList<LinkPreviewEntry> &entries)
{
    QList<LinkTypeFilter> filters;
    for (LinkTypeFilter filter : allFilters) {
        if (filter == LinkTypeFilter::all || filterCount(filter, entries) > 0)
            filters.append(filter);
    }
    return filters;
}

// A missing size and one that does not parse both count as 0, so under the size order they fall to
// the end beside files that really are empty.
qint64 sortableSize(const std::optional<QString> &size)
{
    return size ? parseDriveInteger(*size).value_or(0) : 0;
}

// Sorts light keys that point back to the entries by index, then copies the entries out in that
// order; the input list is left as it was.
QList<LinkPreviewEntry> visibleEntries(const QList<LinkPreviewEntry> &entries, LinkTypeFilter filter,
                                       LinkSortOrder order)
{
    // Each path is collated once into a key: a shared folder can hold tens of
    // thousands of files, and the list is sorted again at every chip or order.
    struct Keyed {
        qsizetype index;
        int rank;
        qint64 size;
        QCollatorSortKey name;
    };
    std::vector<Keyed> keyed;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const DriveFile &file = entries[i].file;
        if (!matches(filter, file.mimeType))
            continue;
        keyed.push_back({i, typeRank(file.mimeType), sortableSize(file.size),
                         DriveNameOrder::sortKey(entries[i].displayPath())});
    }
    // Stability settles the ties: two files of equal size, or with names that collate the same,
    // stay in the preview's order.
    std::stable_sort(keyed.begin(), keyed.end(), [order](const Keyed &a, const Keyed &b) {
        switch (order) {
        case LinkSortOrder::name:
            return a.name.compare(b.name) < 0;
        case LinkSortOrder::size:
            return a.size > b.size;
        case LinkSortOrder::type:
            // Rank decides first and the name only within a rank: "b.mp4" (video, 1) comes before
            // "a.pdf" (document, 3).
            if (a.rank != b.rank)
                return a.rank < b.rank;
            return a.name.compare(b.name) < 0;
        }
        return false;
    });
    QList<LinkPreviewEntry> visible;
    visible.reserve(static_cast<qsizetype>(keyed.size()));
    for (const Keyed &entry : keyed)
        visible.append(entries[entry.index]);
    return visible;
}

// Shift is tried first, then Ctrl, then the plain click. A Shift click with no anchor, or whose
// anchor the current chip hides, falls through and acts as if Shift were not held.
Selection select(const Selection &current, const QString &clicked, const QStringList &visibleIds, bool shift,
                 bool ctrl)
{
    const qsizetype clickedAt = visibleIds.indexOf(clicked);
    // An id that is not on display changes neither the choice nor the anchor.
    if (clickedAt < 0)
        return current;
    if (shift && current.anchor) {
        const qsizetype anchorAt = visibleIds.indexOf(*current.anchor);
        if (anchorAt >= 0) {
            QSet<QString> range;
            for (qsizetype i = std::min(anchorAt, clickedAt); i <= std::max(anchorAt, clickedAt); ++i)
                range.insert(visibleIds[i]);
            // The anchor stays put, so a later Shift click measures from the same row: among a, b,
            // c, d with anchor b, Shift on d chooses b, c, d, and Shift on a then chooses a, b.
            // Without Ctrl the range replaces the whole choice, hidden entries included; with Ctrl
            // it is added.
            Selection next = current;
            next.chosen = ctrl ? current.chosen + range : range;
            return next;
        }
    }
    if (ctrl) {
        Selection next = current;
        if (next.chosen.contains(clicked))
            next.chosen.remove(clicked);
        else
            next.chosen.insert(clicked);
        // An existing anchor is kept; the first Ctrl click sets one, even when that click takes
        // the row out.
        if (!next.anchor)
            next.anchor = clicked;
        return next;
    }
    return {{clicked}, clicked};
}

bool allVisibleSelected(const QSet<QString> &chosen, const QStringList &visibleIds)
{
    // all_of is true for an empty list, so without the first test an empty view would offer
    // "Desmarcar".
    return !visibleIds.isEmpty()
        && std::all_of(visibleIds.begin(), visibleIds.end(), [&chosen](const QString &id) { return chosen.contains(id); });
}

QString toggleVisibleTitle(bool allSelected, LinkTypeFilter filter)
{
    const QString verb = allSelected ? QStringLiteral("Desmarcar ") : QStringLiteral("Selecionar ");
    if (filter == LinkTypeFilter::all)
        return verb + QStringLiteral("tudo");
    // Gives "Selecionar imagens" or "Desmarcar áudios".
    return verb + title(filter).toLower();
}

QString selectionSummary(int chosenCount, int entryCount)
{
    // The plural follows the chosen count, not the total, and zero takes the plural: "0 de 5
    // selecionados".
    return QStringLiteral("%1 de %2 selecionado%3")
        .arg(chosenCount)
        .arg(entryCount)
        .arg(chosenCount == 1 ? QString() : QStringLiteral("s"));
}

QString downloadButtonTitle(std::optional<LinkPreview::Kind> preview, int chosenCount)
{
    // Must come before the dereferences below, as there is no kind to read until a preview exists.
    if (!preview)
        return QStringLiteral("Baixar");
    if (*preview == LinkPreview::Kind::file)
        return QStringLiteral("Baixar arquivo");
    if (chosenCount == 0)
        return QStringLiteral("Baixar selecionados");
    if (chosenCount == 1)
        return QStringLiteral("Baixar 1 arquivo");
    return QStringLiteral("Baixar %1 arquivos").arg(chosenCount);
}

QString previewDetail(const LinkPreview &preview)
{
    if (preview.kind == LinkPreview::Kind::folder) {
        const qsizetype count = preview.entries.size();
        if (count == 0)
            return QStringLiteral("Pasta do Drive sem arquivos listados");
        const QString plural = count == 1 ? QString() : QStringLiteral("s");
        // One argument fills both %2 marks, so noun and participle agree: "1 arquivo encontrado",
        // "3 arquivos encontrados".
        return QStringLiteral("%1 arquivo%2 encontrado%2").arg(count).arg(plural);
    }
    const QString source = preview.root.sourceService.value_or(QStringLiteral("Drive"));
    const QString size = preview.root.formattedSize();
    // "--" is taken as no size to show, and the size part is left off.
    if (size == QLatin1String("--"))
        return source + QStringLiteral(" - arquivo único");
    return source + QStringLiteral(" - arquivo único - ") + size;
}

// Unlike typeRank, documents get no role of their own and end up in "other", while folders do.
QString iconTint(const QString &mimeType)
{
    if (mimeType == QLatin1String("application/vnd.google-apps.folder"))
        return QStringLiteral("folder");
    if (mimeType.startsWith(QLatin1String("image/")))
        return QStringLiteral("image");
    if (mimeType.startsWith(QLatin1String("video/")))
        return QStringLiteral("video");
    if (mimeType.startsWith(QLatin1String("audio/")))
        return QStringLiteral("audio");
    return QStringLiteral("other");
}

}
