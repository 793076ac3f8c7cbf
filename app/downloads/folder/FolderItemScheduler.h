#pragma once

#include "downloads/engine/DownloadHolders.h"
#include "downloads/folder/ExistingFolderPolicy.h"
#include "downloads/folder/FolderListing.h"
#include "downloads/folder/FolderProgress.h"
#include "foundation/TransferUIBatcher.h"

#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <memory>
#include <stop_token>
#include <vector>

class DownloadManager;

// Runs the files of one folder download: in listing order, several at once within
// a connection budget (a plain file takes one connection, a file of 64 MiB or
// more up to its parallel parts), settling at once the files the policy leaves
// alone, retrying each failed file on its own with growing waits (1, 2, 4, 8, 16,
// then 30 s) and a fresh token per attempt. One failed file never stops the
// others. A stop cancels every running file and waits for them.
//
// Coroutine on the main thread; the files' bytes move on worker threads and
// report through the run's byte tracker and batcher.
struct FolderItemSchedule {
    QPointer<DownloadManager> manager;
    QUuid taskID;
    QString email;
    QString targetFolder;
    std::shared_ptr<const std::vector<FolderListing::Entry>> items;
    ExistingFolderFilePolicy policy = ExistingFolderFilePolicy::download;
    bool skipComplete = false;
    qint64 budget = 1;
    qint64 retries = 3; // attempts per file; below 1 counts as 3
    std::shared_ptr<AggregateBytesTracker> tracker;
    std::shared_ptr<TransferUIBatcher<FolderTaskUpdate>> batcher;
};

struct FolderScheduleOutcome {
    qint64 failureCount = 0;
    QStringList failureLines; // "<name>: <message>", at most 5, in arrival order
    std::vector<bool> succeeded; // per item: in place (fetched or left as it was)
};

QCoro::Task<FolderScheduleOutcome> scheduleFolderItems(FolderItemSchedule schedule, std::stop_token stop);

// The connections a file takes: 1 below 64 MiB or for a Google document, else
// its parts, bounded by the budget, the preset's parts per file and its ranges.
qint64 folderItemConnectionShare(const DriveFile &file, qint64 budget, qint64 segmentsPerFile);

// The wait before retry number `attempt` + 1: 1, 2, 4, 8, 16, then 30 s.
int folderItemRetryDelaySeconds(int attempt);
