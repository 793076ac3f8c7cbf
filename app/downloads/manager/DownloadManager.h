#pragma once

#include "downloads/engine/DownloadDestinationRegistry.h"
#include "downloads/manager/DownloadManagerServices.h"
#include "downloads/manager/DownloadTask.h"
#include "downloads/manager/DownloadTaskListModel.h"
#include "foundation/AsyncSemaphore.h"
#include "foundation/PendingTransfer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// The one queue of downloads: Drive files and folders, and files of Dropbox,
// OneDrive and public Drive links. It runs at most `kovi.maxConcurrent` tasks at
// once (read again at every start), keeps a pending record of every task until it
// ends so that a restart can offer it again, and publishes its list to the views
// through `taskModel`.
//
// What callers may rely on:
//   - every operation is synchronous, on the main thread, and ignores ids it
//     does not list (several tasks with one id: the first is used);
//   - one task never has two runs at once: resume and retry wait for the run
//     they replace to end;
//   - a pause or cancel wins wherever it finds the run (waiting for a permit, a
//     conflict check, a token, a probe, a retry wait, the bytes): the run ends
//     and leaves the task as the control set it, so a paused task stays paused
//     and resumable and no task shows a state with no run behind it;
//   - a permit of the queue is given back exactly once, however a run ends;
//   - a file is put at its destination over an existing file only when the user
//     (or the stored answer) said replace; a file that appeared meanwhile is
//     asked about again;
//   - progress reaches the list at most once per 0.25 s for all downloads.
//
// The queue lives as long as the process; a test destroys one only after every
// run has ended (isIdle()).
class TransferPersistenceStore;

class DownloadManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *taskModel READ taskModel CONSTANT)
public:
    struct PendingProgress {
        qint64 received = 0;
        qint64 total = 0;
        double speed = 0;
        double eta = 0;
    };

    // What one attempt of a file tells the runner.
    enum class FileStep {
        finished,         // done, cancelled, paused, no sign-in or a final failure
        anotherAttempt,   // a failure that another attempt may mend
        destinationTaken, // a file appeared at the destination that nobody agreed to replace
    };

    // The outcome of one attempt: the installed file, or the failure and, when a
    // stopped stream can be continued, where it stopped.
    struct AttemptOutcome {
        std::optional<QString> installedPath;
        std::optional<PlatformError> error;
        std::optional<DownloadResumeRecord> resume;
    };

    static constexpr qint64 checkpointStep = 268'435'456;
    static constexpr qint64 segmentedThreshold = 67'108'864;

    static DownloadManager &shared();

    // Whether a pending download record of `store` works in `workingFolder` (its
    // parts folder): such folders outlive the purge of old parts, so a download
    // paused for days still resumes where it stopped.
    static bool pendingRecordKeepsPartsFolder(const TransferPersistenceStore &store, const QString &workingFolder);

    explicit DownloadManager(DownloadManagerServices services, QObject *parent = nullptr);
    ~DownloadManager() override;

    const QList<DownloadTask> &tasks() const { return m_tasks; }
    DownloadTaskListModel *taskModel() { return &m_model; }
    std::optional<DownloadTask> task(const QUuid &id) const;

    // Adding work.
    void enqueueFile(const DriveFile &file, const QString &destinationFolder,
                     const std::optional<QString> &accountEmail = std::nullopt,
                     const std::optional<PendingTransfer> &record = std::nullopt);
    void enqueueFolder(const DriveFile &folder, const QString &destinationFolder,
                       const std::optional<QString> &accountEmail = std::nullopt,
                       const std::optional<PendingTransfer> &record = std::nullopt);

    // Controls.
    void pause(const QUuid &id);
    QList<QUuid> pauseAll();
    void resume(const QUuid &id);
    QList<QUuid> resumeAll();
    void resumeFolder(qsizetype index);
    void retry(const QUuid &id);
    void prioritize(const QUuid &id);
    void cancel(const QUuid &id);
    void cancelAll();
    void clearFinished();

    // The same controls for the views, with the id as text.
    Q_INVOKABLE void pause(const QString &id) { pause(QUuid::fromString(id)); }
    Q_INVOKABLE void resume(const QString &id) { resume(QUuid::fromString(id)); }
    Q_INVOKABLE void retry(const QString &id) { retry(QUuid::fromString(id)); }
    Q_INVOKABLE void prioritize(const QString &id) { prioritize(QUuid::fromString(id)); }
    Q_INVOKABLE void cancel(const QString &id) { cancel(QUuid::fromString(id)); }
    Q_INVOKABLE void pauseAllForViews() { pauseAll(); }
    Q_INVOKABLE void resumeAllForViews() { resumeAll(); }
    Q_INVOKABLE void cancelAllForViews() { cancelAll(); }
    Q_INVOKABLE void clearFinishedForViews() { clearFinished(); }

    // Progress, quit and launch.
    void queueProgress(const QUuid &id, qint64 received, qint64 total, double speed, double eta);
    void flushProgress();
    void checkpointActiveTransfers();
    bool restorePending(const PendingTransfer &record);

    // `kovi.maxConcurrent`: below 1 or missing gives 4, above 10 gives 10.
    qint64 concurrencyLimit() const;
    // `kovi.maxDownloadRetries`: below 1 or missing gives 3; no upper bound.
    qint64 maxDownloadAttempts() const;

    // The work of a task (the runner, one attempt and its bookkeeping).
    QCoro::Task<void> runTask(QUuid id, DriveFile file, QString destinationFolder, QString email,
                              std::optional<DownloadResumeRecord> resumeData, std::stop_token stop);
    void finishRun(const QUuid &id, const DownloadDestinationReservation &reservation);
    QCoro::Task<FileStep> downloadFile(QUuid id, DriveFile file, QString destinationFolder, int attempt,
                                       int maxAttempts, QString email, std::optional<DownloadResumeRecord> resumeData,
                                       bool replaceGranted, std::stop_token stop);
    QCoro::Task<AttemptOutcome> downloadAttempt(DriveFile file, std::optional<QString> accessToken, QString email,
                                                QString destinationFolder, std::optional<QString> localName,
                                                std::optional<DownloadResumeRecord> resumeData, QUuid taskID,
                                                qint64 expectedBytes, bool replaceGranted,
                                                std::function<void(const QString &)> onPhase,
                                                std::function<void(qint64, qint64)> onProgress, std::stop_token stop);

    // Observation.
    const QHash<QUuid, DownloadDestinationReservation> &destinationReservations() const
    {
        return m_destinationReservations;
    }
    const QSet<QUuid> &activeDownloadTasks() const { return m_activeDownloadTasks; }
    const QSet<QUuid> &checksumRetryGranted() const { return m_checksumRetryGranted; }
    AsyncSemaphore &downloadSemaphore() { return *m_downloadSemaphore; }
    // No run of any task is waiting or working.
    bool isIdle() const;
    // Times the list was published.
    qint64 publishCount() const { return m_publishCount; }
    const DownloadManagerServices &services() const { return m_services; }
    // Set where the application is assembled: how the address of a share-link
    // file is worked out before each attempt (see DownloadManagerServices).
    void setResolveOneDriveLink(decltype(DownloadManagerServices::resolveOneDriveLink) resolve)
    {
        m_services.resolveOneDriveLink = std::move(resolve);
    }

    // The folder download writes its task through these (main thread).
    DownloadTask *findTask(const QUuid &id);
    void publish();

Q_SIGNALS:
    void tasksChanged();

private:
    enum class LaunchKind { file, folder };
    // What a start waits for first: nothing, or the run it replaces (resume, retry).
    enum class LaunchAfter { none, resume, retry };
    struct Launch {
        LaunchKind kind = LaunchKind::file;
        LaunchAfter after = LaunchAfter::none;
        QUuid id;
        DriveFile file;
        QString destinationFolder;
        QString email;
        std::optional<DownloadResumeRecord> resumeData;
    };

    void enqueue(const DriveFile &file, const QString &destinationFolder, const std::optional<QString> &accountEmail,
                 const std::optional<PendingTransfer> &record, bool folder);
    // Starts the launch sequence of `launch` (after `previous` has ended, when
    // given) and stores its handle in the task.
    DownloadTaskRun startLaunch(Launch launch, std::optional<QFuture<void>> previous = std::nullopt);
    static QCoro::Task<void> launchSequence(QPointer<DownloadManager> self, std::shared_ptr<AsyncSemaphore> semaphore,
                                            qint64 limit, Launch launch, DownloadTaskRun run,
                                            std::optional<QFuture<void>> previous);
    QCoro::Task<void> runFolder(QUuid id, DriveFile file, QString destinationFolder, QString email,
                                std::stop_token stop);
    bool pauseTask(DownloadTask &task);
    void cancelTask(DownloadTask &task);
    qsizetype indexOf(const QUuid &id) const;
    QString destinationFolderOf(const DownloadTask &task) const;
    PendingTransfer pendingRecordFor(const DownloadTask &task) const;

    // The conflict step of a run: ask, then keep, rename or skip.
    enum class ConflictStep { proceed, proceedReplacing, skipped, stopped };
    QCoro::Task<ConflictStep> resolveDestinationConflict(QUuid id, DriveFile file, QString destinationFolder,
                                                         bool afterRefusedInstall, std::stop_token stop);
    // Whether a control landed on the run of `id` while it waited: its stop was
    // asked, or the task is gone, paused or cancelled. The run then ends and
    // leaves the task as the control set it.
    bool controlLanded(const QUuid &id, const std::stop_token &stop);
    // A failure that ends the run: the record goes, the task shows `message`, the
    // user is told and the history keeps it.
    void settleFailed(const QUuid &id, const DriveFile &file, const QString &email, const QString &message);
    void recordReservation(const QUuid &id, const DownloadDestinationReservation &reservation);

    void addHistory(const DriveFile &file, EntryStatus status, const QString &email,
                    const std::optional<QString> &size = std::nullopt,
                    const std::optional<QString> &localPath = std::nullopt,
                    const std::optional<double> &duration = std::nullopt,
                    const std::optional<qint64> &averageSpeed = std::nullopt);
    void removeStaleRuns();

    DownloadManagerServices m_services;
    QList<DownloadTask> m_tasks;
    DownloadTaskListModel m_model;
    QSet<QUuid> m_checksumRetryGranted;
    std::shared_ptr<AsyncSemaphore> m_downloadSemaphore;
    QSet<QUuid> m_activeDownloadTasks;
    QHash<QUuid, DownloadDestinationReservation> m_destinationReservations;
    QHash<QUuid, PendingProgress> m_pendingProgress;
    bool m_progressFlushScheduled = false;
    QList<DownloadTaskRun> m_runs;
    qint64 m_publishCount = 0;
};
