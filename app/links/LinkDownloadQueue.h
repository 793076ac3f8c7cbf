#pragma once

#include "drive/DriveFile.h"
#include "links/LinkOutcome.h"

#include <QString>
#include <QStringList>

// What the share-link hand-off needs of the download queue, which sits above
// this folder: the application implements it with DownloadManager, tests with a
// recorder. The queue names the local files, settles name conflicts and runs the
// transfers; nothing it meets later comes back here.
class LinkDownloadQueue {
public:
    virtual ~LinkDownloadQueue() = default;

    // Main thread. Files of links carry their download address; a Drive item
    // without one is fetched with the current account.
    virtual void enqueueFile(const DriveFile &file, const QString &destinationFolder) = 0;
    // A Drive folder that the queue lists and mirrors with the current account.
    virtual void enqueueFolder(const DriveFile &folder, const QString &destinationFolder) = 0;

    // The folders below `destination` for `relativePaths`, created with any
    // folder above them; an empty path is `destination` itself. A path with an
    // empty, "." or ".." part, a NUL, a leading "/", or one that leads out of
    // `destination` through a symbolic link is refused before anything is
    // created. Blocks: call it on a worker thread.
    virtual LinkOutcome<QStringList> prepareFolders(const QStringList &relativePaths, const QString &destination) = 0;
};
