#pragma once

#include "links/LinkPreview.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The rules of the "Baixar por link" sheet's file list, apart from any view: which
// type chip admits an entry, how the list is ordered, what a click with Shift or
// Ctrl does to the choice, and the titles of the buttons. Pure functions; the
// sheet's view-model calls them and the tests read them as tables.

enum class LinkTypeFilter { all, images, videos, audio, docs, other };
enum class LinkSortOrder { name, size, type };

namespace LinkSheetRules {

inline constexpr LinkTypeFilter allFilters[] = {LinkTypeFilter::all,  LinkTypeFilter::images, LinkTypeFilter::videos,
                                                LinkTypeFilter::audio, LinkTypeFilter::docs,  LinkTypeFilter::other};
inline constexpr LinkSortOrder allSortOrders[] = {LinkSortOrder::name, LinkSortOrder::size, LinkSortOrder::type};

// "Todos", "Imagens", "Vídeos", "Áudios", "Documentos", "Outros".
QString title(LinkTypeFilter filter);
// "tray.full", "photo", "film", "music.note", "doc.text", "shippingbox".
QString symbol(LinkTypeFilter filter);
// "Nome", "Tamanho", "Tipo".
QString title(LinkSortOrder order);
// The case whose title is exactly `text`.
std::optional<LinkTypeFilter> filterFromTitle(const QString &text);
std::optional<LinkSortOrder> sortOrderFromTitle(const QString &text);

// PDF, anything with "document", "spreadsheet", "presentation", "msword" or
// "ms-excel" in it, and text. Case-sensitive, as every MIME test here.
bool isDocumentMimeType(const QString &mimeType);
bool matches(LinkTypeFilter filter, const QString &mimeType);
// The entries `filter` admits, in the preview's order.
int filterCount(LinkTypeFilter filter, const QList<LinkPreviewEntry> &entries);
// "Todos" always; every other chip when some entry matches it.
QList<LinkTypeFilter> availableFilters(const QList<LinkPreviewEntry> &entries);

// The size used by the size order: a signed decimal 64-bit integer, else 0.
qint64 sortableSize(const std::optional<QString> &size);
// The entries `filter` admits, stably sorted by `order`: name ascending, size
// descending, type (image, video, audio, document, other) then name.
QList<LinkPreviewEntry> visibleEntries(const QList<LinkPreviewEntry> &entries, LinkTypeFilter filter,
                                       LinkSortOrder order);

// The choice and its anchor after a click on `clicked` among `visibleIds`
// (displayed order). Ctrl plays the part Command plays on other systems.
struct Selection {
    QSet<QString> chosen;
    std::optional<QString> anchor;
    bool operator==(const Selection &) const = default;
};
Selection select(const Selection &current, const QString &clicked, const QStringList &visibleIds, bool shift,
                 bool ctrl);

// Every visible entry is chosen (and there is one).
bool allVisibleSelected(const QSet<QString> &chosen, const QStringList &visibleIds);
// "Selecionar tudo" / "Desmarcar tudo", or with the chip's title in lower case.
QString toggleVisibleTitle(bool allVisibleSelected, LinkTypeFilter filter);
// "2 de 5 selecionados", "1 de 5 selecionado".
QString selectionSummary(int chosenCount, int entryCount);
// "Baixar", "Baixar arquivo", "Baixar selecionados", "Baixar 1 arquivo", "Baixar <n> arquivos".
QString downloadButtonTitle(std::optional<LinkPreview::Kind> preview, int chosenCount);
// The line under the name of what the link holds.
QString previewDetail(const LinkPreview &preview);
// The role of the colour of an entry's type symbol: "folder", "image", "video",
// "audio" or "other".
QString iconTint(const QString &mimeType);

}
