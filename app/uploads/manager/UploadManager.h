#pragma once

#include "foundation/AsyncSemaphore.h"
#include "foundation/PendingTransfer.h"
#include "uploads/manager/UploadWork.h"
#include "uploads/protocol/UploadTask.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class AccessTokenProvider;
class ConflictCoordinator;
class TransferPersistenceStore;
class UserDefaults;

// The one queue of uploads to Drive, on the main thread for the life of the
// process. It owns the list of UploadTask rows that the transfers panel, the
// problem report and the control socket read, starts each upload under the
// concurrency limit of kovi.maxConcurrentUploads (files take a permit; a folder
// takes none, its files take theirs), gives every request of an upload the token
// of the upload's own account, and carries the queue controls (prioritise,
// pause, resume, cancel, retry, clear) with the pending records kept in step.
//
// What callers may rely on:
// - Every change of the list is one tasksChanged() (whole list) or one
//   taskChanged(row) (one row in place); operations that change many tasks
//   (enqueue, pause all, cancel all, clear finished) announce once.
// - A run of an upload never overlaps another run of the same upload: a resume
//   waits for the paused run to wind down ("Finalizando pausa") before it queues.
// - A permit taken for a file is given back exactly once, however the run ends; a
//   file cancelled while it waits for a permit never runs and takes none.
// - Only unfinished uploads (waiting, uploading, paused) can be cancelled: a
//   finished upload keeps its state, its file stays where Drive has it.
// - A retried file first asks the session (or sends the id) its failed run left,
//   so a copy Drive made without the reply saying so is finished, not doubled.
// - A destination folder id that is not a Drive id (or "root") queues nothing and
//   reaches no request.
//
// The work of one upload (the single-file runner and the folder upload) is given
// to the manager as two functions; every change they make goes through findTask
// and taskChanged, looked up again after each suspension.
class UploadManager : public QObject
{
    Q_OBJECT
public:
    struct Dependencies {
        TransferPersistenceStore &store;
        AccessTokenProvider &tokens;
        ConflictCoordinator &conflicts;
        UserDefaults &defaults;
        // Drive access not granted yet: nothing may be queued, resumed or retried.
        std::function<bool()> needsDriveAuthorizationUpgrade;
        // The signed-in account's e-mail, empty while nobody is signed in.
        std::function<QString()> currentAccountEmail;
        // The e-mails of every signed-in account: a restored upload runs only
        // for its own account.
        std::function<QStringList()> signedInEmails;
    };

    // The whole upload of one file with its retries: task id, local path, Drive
    // folder id, the session address or multipart marker to continue from (none for
    // a fresh start) and the bytes already confirmed.
    using FileRunner = std::function<QCoro::Task<void>(QUuid taskID, QString filePath, QString folderID,
                                                       std::optional<QString> resumeText, qint64 resumeCount,
                                                       std::stop_token stop)>;
    // The whole upload of one folder.
    using FolderRunner =
        std::function<QCoro::Task<void>(QUuid taskID, QString folderPath, QString folderID, std::stop_token stop)>;

    explicit UploadManager(Dependencies dependencies, QObject *parent = nullptr);
    ~UploadManager() override;

    void setFileRunner(FileRunner runner) { m_fileRunner = std::move(runner); }
    void setFolderRunner(FolderRunner runner) { m_folderRunner = std::move(runner); }

    // ---- The list -----------------------------------------------------------------

    const QList<UploadTask> &tasks() const { return m_tasks; }
    // The first task with this id, or null. Valid until the caller's next suspension.
    UploadTask *findTask(const QUuid &taskID);
    const UploadTask *findTask(const QUuid &taskID) const;
    int indexOf(const QUuid &taskID) const;
    // Announces one change of a task changed in place.
    void taskChangedInPlace(const QUuid &taskID);

    std::optional<QString> resolvedRemoteName(const QUuid &taskID) const;
    QString accountEmail(const QUuid &taskID) const;
    // True also for an id no task has: a task gone from the list counts as stopped.
    bool isPausedOrCancelled(const QUuid &taskID) const;

    // The token of the task's own account; none for a task without one (never the
    // current account's instead).
    QCoro::Task<std::optional<QString>> accessToken(QUuid taskID, bool forceRefresh, std::stop_token stop = {});

    // ---- Permits ------------------------------------------------------------------

    AsyncSemaphore &uploadSemaphore();
    // The listings of remote folders in flight, process-wide: at most 4.
    static AsyncSemaphore &folderListingSemaphore();
    // Whether a launch or a resume of the upload is still working or winding down.
    bool hasRunningWork(const QUuid &taskID) const;

    // ---- Entering the queue -------------------------------------------------------

    // Queues local files and folders for the Drive folder `folderID`. Answers false
    // (and queues nothing) when Drive access is not granted or the folder id is
    // not a Drive id.
    bool enqueue(const QStringList &localPaths, const QString &folderID,
                 const std::optional<QString> &destinationFolderName = std::nullopt);
    // The same for what the user confirmed in the window's question about an
    // upload asked from outside: each upload carries its ConfirmedSource and sends
    // only that item, unchanged.
    bool enqueueConfirmed(const QList<ConfirmedSource> &sources, const QString &folderID,
                          const std::optional<QString> &destinationFolderName = std::nullopt);

    // ---- Controls -----------------------------------------------------------------

    void prioritize(const QUuid &taskID);
    void cancel(const QUuid &taskID);
    void pause(const QUuid &taskID);
    QList<QUuid> pauseAll();
    void resume(const QUuid &taskID);
    QList<QUuid> resumeAll();
    void cancelAll();
    void retry(const QUuid &taskID);
    void retryAllFailed();
    void clearFinished();

    // A file upload failed for good: its record goes, but the session address or
    // multipart marker in it stays with the task (with the identity it was made
    // for), so that a retry asks that session, or sends that id, before anything
    // new: Drive may have made the file without the reply saying so.
    void removeRecordKeepingResume(const QUuid &taskID);

    // Writes the paused pending record of a folder upload.
    void savePausedFolderRecord(const UploadTask &task);
    // Writes the record of a folder upload in `status`: a running folder has one
    // too, so that a crash or a kill leaves it to be taken up at the next launch.
    void saveFolderRecord(const UploadTask &task, PendingTransfer::PendingStatus status);

    // ---- Records across launches ---------------------------------------------------

    // The local file changed under the upload: it starts again from the beginning
    // with `identity`, its session, marker and replacement target forgotten.
    void resetForSafeRestart(const QUuid &taskID, const LocalFileIdentity &identity);
    // At quit: the records of waiting and uploading tasks become interrupted with
    // the bytes sent, written before this returns.
    void checkpointActiveTransfers();
    // At launch: one record back into the queue, started (or paused, for a paused
    // record). True when the record was dealt with: restored, or dropped because
    // its local item is gone; false leaves it for a later launch.
    bool restorePending(const PendingTransfer &record);
    bool restorePaused(const PendingTransfer &record);

Q_SIGNALS:
    // The list as a whole changed (rows added, removed or moved, or many changed).
    void tasksChanged();
    // One row changed in place.
    void taskChanged(int row);

private:
    struct Source {
        QString path;
        std::optional<ConfirmedSource> confirmed;
    };
    bool enqueueSources(const QList<Source> &sources, const QString &folderID,
                        const std::optional<QString> &destinationFolderName);
    UploadWork launchTask(const UploadTask &task, std::optional<QString> resumeText, qint64 resumeCount);
    QCoro::Task<void> runLaunch(QUuid taskID, QString path, QString folderID, bool isFolder,
                                std::optional<QString> resumeText, qint64 resumeCount, std::stop_token stop);
    QCoro::Task<void> resumeAfterPrevious(QUuid taskID, std::optional<QFuture<void>> previous, bool isFolder,
                                          std::stop_token stop);
    void continueResume(const QUuid &taskID, bool isFolder);
    QCoro::Task<void> retryAfterPrevious(QUuid taskID, std::optional<QFuture<void>> previous, std::stop_token stop);
    bool markPaused(UploadTask &task);
    void cancelWork(const QUuid &taskID);
    void resumeFolder(int index);
    struct KeptResume {
        QString resumeUploadURI;
        LocalFileIdentity identity;
    };
    void writeFileRecord(const UploadTask &task, qint64 fileSize, const std::optional<KeptResume> &resume = std::nullopt);
    std::optional<KeptResume> resumeForRetry(const QUuid &taskID);
    std::optional<UploadTask> taskFromRecord(const PendingTransfer &record);
    void rewriteRestoredFileRecord(const PendingTransfer &record, const UploadTask &task,
                                   PendingTransfer::PendingStatus status);
    void appendTask(UploadTask task);

    Dependencies m_deps;
    FileRunner m_fileRunner;
    FolderRunner m_folderRunner;
    QList<UploadTask> m_tasks;
    void track(const QUuid &taskID, UploadWork work);

    QHash<QUuid, UploadWork> m_work; // the newest work of each upload
    QHash<QUuid, KeptResume> m_keptResume; // of failed file uploads, for their retry
    QList<UploadWork> m_unfinishedWork; // every work that may still run, cancelled when the queue goes
    std::unique_ptr<AsyncSemaphore> m_uploadSemaphore;
    // Lets a suspended coroutine learn that the manager went away.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
