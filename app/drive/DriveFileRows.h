#pragma once

#include "drive/DriveFile.h"

#include <QVariant>

// What a row of a list of Drive items shows, one rule per field, and how rows
// leave such a list in place. Both list models of Drive items (the Drive
// client's listing and the browser's filtered view of it) read their rows here,
// so a field reads the same in every list; each model keeps its own role numbers
// and names, which its views bind to.
namespace DriveFileRows {

enum class Field {
    id,
    name,
    mimeType,
    size,
    formattedSize,
    modifiedTime,
    isFolder,
    iconName,
    starred,
    driveId,
    thumbnailLink,
    md5Checksum,
    resourceKey,
};

// The field's value as views read it: absent texts are empty, an absent star is false.
QVariant value(const DriveFile &file, Field field);

// Takes out the rows for which `goes(row)` is true, from the end, one run of
// neighbouring rows per `removeRows(first, last)` call, so that the rows that
// stay keep their place (and a view its scroll position and selection). True
// when any row went.
template <typename Goes, typename RemoveRows>
bool removeRunsFromEnd(int rowCount, Goes goes, RemoveRows removeRows)
{
    bool removed = false;
    int row = rowCount - 1;
    while (row >= 0) {
        if (!goes(row)) {
            --row;
            continue;
        }
        const int last = row;
        while (row - 1 >= 0 && goes(row - 1))
            --row;
        removeRows(row, last);
        removed = true;
        --row;
    }
    return removed;
}

}
