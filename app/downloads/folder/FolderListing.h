#pragma once

#include "downloads/engine/DownloadResult.h"
#include "drive/DriveFile.h"
#include "drive/DriveResourceKeys.h"
#include "drive/DriveTransport.h"
#include "platform/http/HttpRequest.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <stop_token>
#include <vector>

// The plan of a folder download: every file below a Drive folder with the local
// folder it belongs in and a name no sibling shares, plus every subfolder to
// create. Folders are listed breadth first, four at a time (the next starts as
// soon as one ends, not when a batch has), and each listing request holds a
// permit of the process-wide listing semaphore (six), so several folder
// downloads together never flood Drive.
//
// What callers may rely on:
//   - a folder reached twice (an item with two parents) is listed once, under the
//     path where it was met first in breadth-first order, however the answers
//     arrive;
//   - resource keys of a folder and of every folder above it travel with its
//     listing requests;
//   - every local name is a single safe path component (no "/", no "..");
//   - any listing failure ends the whole listing: nothing partial is returned.
// Coroutines awaited on a thread with an event loop (the main thread).
namespace FolderListing {

using ResourceKeys = DriveResourceKeys;
using ::resourceKeysHeaderValue;

// Sends one listing request, retrying 403, 429, 5xx and transport failures
// (3 attempts in all for the listing, 1 s then 2 s apart). The body of a 2xx.
QCoro::Task<DownloadResult<QByteArray>> performListingRequest(HttpRequest request, int attemptLimit,
                                                              DriveTransport transport, std::stop_token stop);

// Every child of one folder, all pages in order, under the paging rule of
// DrivePaging: a page token Drive gave before for this folder ends the listing
// with repeatedPageToken, one that never ends with the endless-listing error.
QCoro::Task<DownloadResult<QList<DriveFile>>> fetchFolderPage(QString folderID, QString accessToken,
                                                              ResourceKeys keys, DriveTransport transport,
                                                              std::stop_token stop);

struct Entry {
    DriveFile file;
    QString relPath;   // folder names joined by "/", empty for the root's own files
    QString localName; // the file's name on disk
};

struct Plan {
    std::vector<Entry> entries;
    QStringList folders; // every subfolder's relPath, sorted, no duplicates
};

QCoro::Task<DownloadResult<Plan>> listFolderRecursively(QString rootID, QString rootPath, QString accessToken,
                                                        ResourceKeys keys, DriveTransport transport,
                                                        std::stop_token stop);

// How many folders are listed at once.
inline constexpr int folderBatchSize = 4;
inline constexpr int listingAttempts = 3;

}
