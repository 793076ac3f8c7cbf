#pragma once

#include "drive/DriveFile.h"

#include <QList>
#include <QString>
#include <QVariantList>

// The entries of the browser's menus, worked out each time a menu opens: the
// item menu (right-click on a row or cell, and the row's "..." button), the
// background menu and the empty folder's action row. Views draw the list as it
// comes; `action` names what BrowserActions runs.
namespace BrowserMenus {

struct Entry {
    QString action; // "download", "copyLink", "rename", "toggleFavorite", "trash",
                    // "newFolder", "refresh", "uploadFiles"; "divider" for a separator
    QString label;
    QString symbol;
    bool destructive = false;

    bool operator==(const Entry &) const = default;
};

// `writable`: the account may write and the section is not the shared-with-me
// view.
QList<Entry> itemMenu(const DriveFile &file, bool writable);
// `canCreateHere`: there is a real Drive folder on screen to create in.
QList<Entry> backgroundMenu(bool canCreateHere);
QList<Entry> emptyFolderActions(bool canCreateHere);

QVariantList forViews(const QList<Entry> &entries);

}
