#pragma once

#include "foundation/HistoryEntry.h"
#include "uploads/protocol/UploadError.h"
#include "uploads/protocol/UploadTask.h"

#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

// A history entry of an upload ("driveUpload"; no size text, no local path).
struct UploadHistoryRecord {
    QString name;
    EntryStatus status = EntryStatus::completed;
    std::optional<double> duration;
    std::optional<qint64> averageSpeedBPS;
    QString accountEmail;
};

// What the upload protocols need of the upload queue that drives them: its task
// list, the token of a task's account, the failure and restart decisions of a
// single-file upload, the replacement of an original, and the notices, history and
// folder reload that end an upload. The upload manager implements it; tests and
// the drive_upload tool give their own. Every call is made on the thread that owns
// the queue (the main thread), between suspensions.
class UploadHost
{
public:
    virtual ~UploadHost() = default;

    // The task with this id, or null when it is no longer listed. The pointer is
    // valid until the caller's next suspension only.
    virtual UploadTask *findTask(const QUuid &taskID) = 0;
    // Publishes one change of a task that was changed in place.
    virtual void taskChanged(const QUuid &taskID) = 0;

    // The bearer token of the task's own account (never another account's), or none.
    virtual QCoro::Task<std::optional<QString>> accessToken(QUuid taskID, bool forceRefresh) = 0;

    // The failure handler of a single-file upload: true when the run is finished,
    // false when the runner is to try again.
    virtual QCoro::Task<bool> failTask(UploadFailure error, QUuid taskID, QString uploadName, qint64 fileSize,
                                       qint64 attempt, qint64 attempts) = 0;
    // The local file changed at the end of an upload: trashes `newFileID` (when
    // given) and restarts safely, or fails keeping the copy's link.
    virtual QCoro::Task<bool> discardChangedUpload(QUuid taskID, QString filePath, QString uploadName,
                                                   std::optional<QString> newFileID, qint64 attempt,
                                                   qint64 attempts) = 0;
    // Trashes the original a confirmed upload replaces, when there is one; a
    // warning text when that failed.
    virtual QCoro::Task<std::optional<QString>> replaceOriginal(QUuid taskID, std::optional<QString> newFileID) = 0;

    virtual void notifyUploadCompleted(const QString &name, const QString &detail) = 0;
    virtual void notifyUploadFailed(const QString &name, const QString &message) = 0;
    virtual void addHistoryEntry(const UploadHistoryRecord &record) = 0;
    virtual QCoro::Task<void> reloadCurrentFolder() = 0;

    // Conveniences over findTask.
    QString accountEmail(const QUuid &taskID)
    {
        const UploadTask *task = findTask(taskID);
        return task ? task->accountEmail : QString();
    }
    // True also for a task that is no longer listed: it counts as stopped.
    bool isPausedOrCancelled(const QUuid &taskID)
    {
        const UploadTask *task = findTask(taskID);
        return !task || task->isPausedOrCancelled();
    }
    // Changes the task in place and publishes the change; false when not listed.
    template <typename Change>
    bool updateTask(const QUuid &taskID, Change change)
    {
        UploadTask *task = findTask(taskID);
        if (!task)
            return false;
        change(*task);
        taskChanged(taskID);
        return true;
    }
};
