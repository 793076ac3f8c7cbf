#pragma once

#include "drive/DriveFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Which items of the current Drive listing the browser shows, and in what order:
// the text filter of "Filtrar esta pasta", then the type filter, then a stable
// sort. Pure functions of the listing and the view state; the browser's list
// model runs them once per change and publishes the result in one reset.
namespace BrowserListing {

enum class SortOrder { name, size, date };

// "name", "size", "date"; nothing for any other text.
std::optional<SortOrder> sortOrderFromRaw(const QString &raw);
QString rawText(SortOrder order);

struct ViewState {
    QString fileSearch;                         // used as typed, never trimmed
    QString fileTypeFilter = QStringLiteral("all"); // all, folder, image, video, audio, doc
    SortOrder sortOrder = SortOrder::name;
};

// Case-insensitive containment that keeps diacritics: "relatorio" finds
// "RELATORIO Final" but not "relatório", and canonically equivalent spellings
// (a precomposed "ó" and "o" + combining acute) match each other. A match never
// ends inside a character: a combining mark right after it rejects it.
bool nameContains(const QString &name, const QString &text);

// The type filter; an unknown filter keeps everything.
bool matchesType(const QString &mimeType, const QString &fileTypeFilter);

QList<DriveFile> visibleFiles(const QList<DriveFile> &listing, const ViewState &state);
QStringList ids(const QList<DriveFile> &files);

// The header's count of the listing as published (before any filter): nothing for
// 0, "1 item", "1250 itens".
std::optional<QString> itemCountText(qsizetype count);

// True when the type filter or the order differ from the defaults; the text
// filter does not count.
bool isFilterOrSortActive(const ViewState &state);

}
