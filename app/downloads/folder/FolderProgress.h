#pragma once

#include "downloads/folder/ExistingFolderPolicy.h"
#include "downloads/manager/DownloadTask.h"

#include <functional>
#include <optional>

// The per-file rows of a folder task and the updates that move them while its
// files download. Each update is a small function applied to the folder's task
// on the main thread; a run queues them through one TransferUIBatcher, so the
// list changes at most about four times a second whatever the number of files.
// An index outside the rows leaves the rows alone but still moves the folder.
//
// The folder's `progress` counts finished files (done, skipped or failed), not
// bytes; its `bytesReceived` never falls below what finished files account for.
using FolderTaskUpdate = std::function<void(DownloadTask &)>;

SubFileProgress makeFolderSubFileRow(const DriveFile &file);

struct FolderTally {
    qint64 finishedItems = 0;
    qint64 itemCount = 0;
    qint64 finishedBytes = 0;
    qint64 aggregate = 0;
};

namespace FolderTaskUpdates {

FolderTaskUpdate itemStarted(qint64 index);
// An item the scheduler settled without fetching it.
FolderTaskUpdate itemFinished(qint64 index, ExistingFolderFilePolicy policy, qint64 bytes, FolderTally tally);
FolderTaskUpdate itemBytes(qint64 index, qint64 received, qint64 total, qint64 aggregate);
FolderTaskUpdate itemCompleted(qint64 index, bool succeeded, double averageSpeed, std::optional<QString> message,
                               qint64 bytes, FolderTally tally);
// An item that cannot be fetched at all (a Google item Drive does not export).
FolderTaskUpdate itemLeftOut(qint64 index, QString message, FolderTally tally);

}
