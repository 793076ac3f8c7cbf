#pragma once

#include "drive/DriveResourceKeys.h"
#include "drive/DriveTransport.h"
#include "links/DriveLink.h"
#include "links/LinkPreview.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

// Everything below a shared Drive folder, for the link preview. Folders are
// listed a few at a time (never a flood of connections, whatever the width of the
// tree), each folder once even when it is met twice, and every folder of the
// tree becomes one safe path component: the download queue's name rules, and
// siblings (files and folders together) that would share a name on disk get the
// folder download's distinct names. So the entries mirror the shared tree
// inside the chosen folder and never leave it. A folder whose listing failed
// keeps what was read and marks the result partial. Awaited on the main thread;
// pages are decoded on a worker; a stop ends it early with what it has.
namespace DriveFolderWalk {

inline constexpr int defaultListingsInFlight = 6;

struct Listing {
    QList<LinkPreviewEntry> entries; // in the order the folders were listed
    bool isPartial = false;
    // A folder's paging never ended (DrivePaging): the walk stopped there and
    // keeps no entries, since no part of such a tree can be trusted as the whole.
    bool endless = false;
    // A folder's listing failed for a reason every other folder shares (the API
    // key was refused): the walk stopped there, keeps no entries, and this is
    // what the user reads.
    std::optional<QString> failure;
};

QCoro::Task<Listing> listDriveFolder(QString folderID, DriveAccess access, DriveResourceKeys resourceKeys,
                                     DriveTransport transport, int listingsInFlight, std::stop_token stop);

// One listed folder's children as entries and sub-folders to list, with the
// names above: `children` in listing order, `relativePath` the folder's own.
struct Children {
    QList<LinkPreviewEntry> entries;
    struct SubFolder {
        DriveFile folder;
        QString relativePath;
    };
    QList<SubFolder> folders;
};
Children nameChildren(QList<DriveFile> children, const QString &relativePath);

}
