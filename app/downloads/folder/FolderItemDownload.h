#pragma once

#include "downloads/engine/FilePlacement.h"
#include "drive/DriveFile.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

class DirectRangeStreamSession;
class SharedDownloadSession;
class UserDefaults;

// One file of a folder download, fetched into its local folder: as parallel
// ranges through the segmented engine when it is 64 MiB or more (and not a Google
// document), else as one stream under a permit of the process-wide download
// semaphore. A file already complete on disk can be left as it is. Whatever
// happens, the answer is a value: the scheduler decides on retries from it.
//
// A failed item leaves no file of its own at its path: a stream is installed only
// once finished, and a file of the wrong size is removed. An existing file at the
// path is replaced: the user chose to fetch it again. A streamed file is installed
// without a sync of its own: the caller syncs the whole tree once before it
// records the folder as done (FileDurability::callerSyncsTree).
struct FolderItemRequest {
    DriveFile file;
    QString itemFolder; // already checked to lie inside the download's folder
    QString accessToken;
    std::optional<QString> localName;
    qint64 parts = 1;
    bool skipIfComplete = false;
    ProgressCallback onProgress; // (received, total); any thread; may be empty

    SharedDownloadSession *session = nullptr;        // null: the shared one
    DirectRangeStreamSession *rangeSession = nullptr; // null: the shared one
    const UserDefaults *defaults = nullptr;          // required
};

struct FolderItemResult {
    bool succeeded = false;
    std::optional<QString> errorMessage;
    bool retryable = false;
    bool checksumMismatch = false;
    // Drive cannot export this kind of Google item (a form, a shortcut, a site):
    // there is nothing to fetch, so it is left out rather than failed.
    bool notDownloadable = false;
};

QCoro::Task<FolderItemResult> downloadFolderItem(FolderItemRequest request, std::stop_token stop);
