/*
 * Keeps the list of downloads and drives each one from enqueueing to its end, mirroring its state
 * in the pending-transfer store so it can be restored later. Adding, resuming and retrying all
 * build a launch that goes through startLaunch into the launchSequence coroutine, which waits for
 * any earlier run, takes a semaphore permit and then runs the file or folder work. Pausing and
 * cancelling only ask a run to stop, so later steps wait for its finished future before reusing
 * what it held. Changes to the list reach the model and listeners through publish.
 */
#include "downloads/manager/DownloadManager.h"

#include "accounts/AuthManager.h"
#include "conflicts/ConflictChecker.h"
#include "conflicts/ConflictCoordinator.h"
#include "downloads/engine/FilePlacement.h"
#include "downloads/engine/RunAfterTask.h"
#include "downloads/engine/SegmentManifest.h"
#include "downloads/folder/FolderDownload.h"
#include "foundation/AppFolders.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/CrashReporter.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/HistoryStore.h"
#include "foundation/NotificationManager.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/CrashReporter.h"
#include "foundation/UserDefaults.h"
#include "links/LocalNames.h"
#include "platform/http/HttpSession.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>

// Binds the manager's dependencies to the application's shared objects. The manager reaches these
// through the services struct, so another struct passed to the constructor changes its behaviour.
// The downloadFolder hook is not set here, and runFolder falls back to downloadDriveFolder when it
// is empty.
DownloadManagerServices DownloadManagerServices::standard()
{
    DownloadManagerServices services;
    services.defaults = &UserDefaults::shared();
    services.store = &TransferPersistenceStore::shared();
    services.history = &HistoryStore::shared();
    services.tokens = &AuthManager::shared();
    services.accountEmails = [] {
        QStringList emails;
        for (const Account &account : AuthManager::shared().accounts())
            emails.append(account.email);
        return emails;
    };
    // Gives an empty string when no account is current, which enqueue treats as having no account.
    services.currentAccountEmail = [] {
        const std::optional<Account> &account = AuthManager::shared().currentAccount();
        return account ? account->email : QString();
    };
    services.notifyCompleted = [](const QString &name, const QString &detail) {
        NotificationManager::shared().notifyDownloadCompleted(name, detail);
    };
    services.notifyFailed = [](const QString &name, const QString &message) {
        NotificationManager::shared().notifyDownloadFailed(name, message);
    };
    services.reportError = [](const PlatformError &error, const QVariantMap &context, const QString &key) {
        HandledErrorReporter::report(error, context, ReportLevel::error, key, HandledErrorReporter::defaultDedupeInterval);
    };
    services.breadcrumb = [](const QString &message) {
        CrashBreadcrumb crumb;
        crumb.level = ReportLevel::info;
        crumb.category = QStringLiteral("download");
        // The message is redacted before it is stored in the breadcrumb, so the raw text does not
        // reach the crash reporter.
        crumb.message = HandledErrorReporter::redact(message);
        crumb.timestamp = QDateTime::currentDateTimeUtc();
        CrashReporter::shared().addBreadcrumb(crumb);
    };
    services.checkDownloadConflict = [](DriveFile file, QString folder, QString name) {
        return ConflictChecker::shared().checkDownloadConflict(std::move(file), std::move(folder), std::move(name));
    };
    services.conflicts = &ConflictCoordinator::shared();
    services.destinations = &DownloadDestinationRegistry::shared();
    services.opener = DownloadOpener::system();
    services.driveListing = sessionTransport(HttpSession::shared());
    return services;
}

// The static initializer runs its setup once, on the first call. The instance is allocated with
// new and not deleted here, so its destructor does not run at exit and the store pointer captured
// below does not depend on the manager's lifetime.
DownloadManager &DownloadManager::shared()
{
    static DownloadManager *instance = [] {
        auto *manager = new DownloadManager(DownloadManagerServices::standard());
        TransferPersistenceStore *store = manager->m_services.store;
        setPartsFolderKeeper([store](const QString &workingFolder) {
            return pendingRecordKeepsPartsFolder(*store, workingFolder);
        });
        // Replacement folders of folder downloads that no pending record owns are
        // left from a crash: they go, in every folder a pending download uses and
        // in the downloads folder.
        QSet<QString> folders{AppFolders::downloadsRoot()};
        QSet<QUuid> keep;
        for (const PendingTransfer &record : store->allTransfers()) {
            if (record.type != PendingTransfer::TransferType::download || record.localPath.isEmpty())
                continue;
            folders.insert(record.localPath);
            keep.insert(record.id);
        }
        // The sets are captured by value, so the worker thread reads its own snapshot and touches
        // neither the store nor the manager.
        auto sweep = [folders, keep] {
            for (const QString &folder : folders)
                sweepOrphanFolderReplacements(folder, keep);
        };
        Async::runOnWorker(std::move(sweep));
        return manager;
    }();
    return *instance;
}

// Tells whether a pending file download still needs a parts folder, by rebuilding the folder path
// each record would use and comparing it with the given one. Folder records, records without a
// local path and records that no longer yield a file are skipped, so they keep nothing.
bool DownloadManager::pendingRecordKeepsPartsFolder(const TransferPersistenceStore &store,
                                                    const QString &workingFolder)
{
    // Both sides go through cleanPath, so that "/d//x/" and "/d/x" count as the same folder.
    const QString wanted = QDir::cleanPath(workingFolder);
    for (const PendingTransfer &record : store.allTransfers()) {
        if (record.type != PendingTransfer::TransferType::download || record.localPath.isEmpty())
            continue;
        const std::optional<DriveFile> file = DriveFile::fromPendingRecord(record);
        if (!file || file->isFolder())
            continue;
        // The resolved name wins over the one derived from the file, because the parts folder name
        // is computed from the full destination path. With localPath "/d" and resolved name "a
        // (1).bin", the path used is "/d/a (1).bin".
        const QString destination =
            record.localPath + QLatin1Char('/') + record.resolvedLocalName.value_or(localFileName(*file));
        const QString folder =
            QDir::cleanPath(record.localPath + QStringLiteral("/.kovi_parts/") + partsDirectoryName(destination));
        if (folder == wanted)
            return true;
    }
    return false;
}

DownloadManager::DownloadManager(DownloadManagerServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_downloadSemaphore(std::make_shared<AsyncSemaphore>(4))
{
}

DownloadManager::~DownloadManager()
{
    // Runs hold the queue weakly between their steps; stopping them here lets a
    // run that is still waiting for a permit leave without touching the queue.
    for (const DownloadTaskRun &run : std::as_const(m_runs))
        run.cancel();
}

// Returns a copy, so the caller holds nothing that a later change to the list could invalidate.
std::optional<DownloadTask> DownloadManager::task(const QUuid &id) const
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    return m_tasks.at(index);
}

qsizetype DownloadManager::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks.at(i).id == id)
            return i;
    }
    return -1;
}

// The pointer points into m_tasks and is good only until the list is changed. Look the task up
// again after any step that may add, remove or move tasks.
DownloadTask *DownloadManager::findTask(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    return index < 0 ? nullptr : &m_tasks[index];
}

// The model is updated before the signal goes out, so a slot that reads the model sees the new
// list.
void DownloadManager::publish()
{
    ++m_publishCount;
    m_model.publish(m_tasks);
    Q_EMIT tasksChanged();
}

// Judged by runs and not by task states: a paused or cancelled task whose run is still winding
// down keeps the manager busy. With no runs at all the answer is true.
bool DownloadManager::isIdle() const
{
    return std::all_of(m_runs.cbegin(), m_runs.cend(), [](const DownloadTaskRun &run) { return run.isFinished(); });
}

// Called at the start of each launch, so ended runs may stay in the list until the next one
// starts.
void DownloadManager::removeStaleRuns()
{
    m_runs.removeIf([](const DownloadTaskRun &run) { return run.isFinished(); });
}

// A missing setting or one below 1 gives 4, and larger values are capped at 10: 0 becomes 4, 7
// stays 7 and 25 becomes 10.
qint64 DownloadManager::concurrencyLimit() const
{
    const std::optional<qint64> stored = m_services.defaults->integer(SettingKeys::maxConcurrent);
    if (!stored || *stored < 1)
        return 4;
    return std::min<qint64>(*stored, 10);
}

// A missing setting or one below 1 gives 3. Unlike the concurrency limit, this value has no upper
// cap.
qint64 DownloadManager::maxDownloadAttempts() const
{
    const std::optional<qint64> stored = m_services.defaults->integer(SettingKeys::maxDownloadRetries);
    if (!stored || *stored < 1)
        return 3;
    return *stored;
}

QString DownloadManager::destinationFolderOf(const DownloadTask &task) const
{
    return task.destinationFolder.value_or(AppFolders::downloadsRoot());
}

// ---------------------------------------------------------------- adding work

void DownloadManager::enqueueFile(const DriveFile &file, const QString &destinationFolder,
                                  const std::optional<QString> &accountEmail,
                                  const std::optional<PendingTransfer> &record)
{
    enqueue(file, destinationFolder, accountEmail, record, false);
}

void DownloadManager::enqueueFolder(const DriveFile &folder, const QString &destinationFolder,
                                    const std::optional<QString> &accountEmail,
                                    const std::optional<PendingTransfer> &record)
{
    enqueue(folder, destinationFolder, accountEmail, record, true);
}

// Common path for new and restored downloads. A record means a restore: its id, account, start
// time, byte count and resolved name are carried over, and a paused record comes back paused
// without being launched.
void DownloadManager::enqueue(const DriveFile &file, const QString &destinationFolder,
                              const std::optional<QString> &accountEmail, const std::optional<PendingTransfer> &record,
                              bool folder)
{
    const bool restoredPaused = record && record->status == PendingTransfer::PendingStatus::paused;
    QString email;
    // The record's account is used even when it is empty; the argument and the current account are
    // consulted only when there is no record.
    if (record)
        email = record->accountEmail;
    else if (accountEmail)
        email = *accountEmail;
    else if (m_services.currentAccountEmail)
        email = m_services.currentAccountEmail();
    // Without an account, only a file with a direct URL can be fetched. Anything else is dropped
    // here, before a task or a stored record exists.
    if (email.isEmpty() && (folder || !file.directDownloadURL))
        return;

    DownloadTask task;
    task.id = record ? record->id : QUuid::createUuid();
    task.file = file;
    task.accountEmail = email;
    task.destinationFolder = destinationFolder;
    const qint64 expected = expectedDownloadBytes(file);
    if (!folder) {
        // The size stated by the file comes first and the record's size fills in when that is
        // below 1: an expected size of 0 with a recorded 500 gives 500.
        task.totalBytes = expected;
        if (task.totalBytes < 1 && record && record->fileSize > 0)
            task.totalBytes = record->fileSize;
    }
    task.bytesReceived = record ? record->bytesTransferred : 0;
    task.persistenceCheckpointBytes = task.bytesReceived;
    task.resolvedLocalName = record ? record->resolvedLocalName : std::nullopt;
    if (folder)
        task.folderExistingPolicyRaw = record ? record->folderExistingPolicy : std::nullopt;
    if (restoredPaused) {
        task.status.state = DownloadTask::State::paused;
        task.phaseMessage = QStringLiteral("Pausado");
        // A folder is only marked as resuming, while a file gets its progress back from the saved
        // counts. The cap keeps a paused file below complete: 50 of 200 bytes gives 0.25, and 200
        // of 200 gives 0.99 instead of 1.
        if (folder)
            task.resumingFolder = true;
        else if (task.totalBytes > 0)
            task.progress = std::min(0.99, double(task.bytesReceived) / double(task.totalBytes));
    }
    m_tasks.append(task);

    PendingTransfer pending;
    pending.id = task.id;
    pending.type = PendingTransfer::TransferType::download;
    file.copyIntoPendingRecord(pending);
    // A real folder is stored with size 0. For a file the larger of the expected and recorded
    // sizes is kept, so an unknown expected size does not erase one saved earlier, and a negative
    // one without a record becomes 0.
    if (file.isFolder())
        pending.fileSize = 0;
    else if (folder)
        pending.fileSize = std::max<qint64>(0, expected);
    else
        pending.fileSize = std::max(expected, record ? record->fileSize : 0);
    pending.resolvedLocalName = record ? record->resolvedLocalName : std::nullopt;
    pending.localPath = destinationFolder;
    pending.accountEmail = email;
    pending.startedAt = record ? record->startedAt : QDateTime::currentDateTimeUtc();
    pending.bytesTransferred = record ? std::max<qint64>(0, record->bytesTransferred) : 0;
    pending.status = restoredPaused ? PendingTransfer::PendingStatus::paused : PendingTransfer::PendingStatus::waiting;
    m_services.store->upsert(pending);
    // The record built above does not set the folder policy, so it is written separately once the
    // record is in the store.
    if (folder && record && record->folderExistingPolicy)
        m_services.store->updateFolderExistingPolicy(task.id, record->folderExistingPolicy);

    // No run is created for a restored pause, so asyncTask stays empty and a later resume has
    // nothing to wait for.
    if (restoredPaused) {
        publish();
        return;
    }
    Launch launch;
    launch.kind = folder ? LaunchKind::folder : LaunchKind::file;
    launch.id = task.id;
    launch.file = file;
    launch.destinationFolder = destinationFolder;
    launch.email = email;
    // Launching comes before publishing, so the published task already carries its run.
    startLaunch(std::move(launch));
    publish();
}

// ---------------------------------------------------------------- launch sequence

DownloadTaskRun DownloadManager::startLaunch(Launch launch, std::optional<QFuture<void>> previous)
{
    removeStaleRuns();
    DownloadTaskRun run = DownloadTaskRun::start();
    // The run is registered in m_runs and on the task before the coroutine is called. A QCoro task
    // starts executing at once, and from then on the destructor, pause and cancel must be able to
    // reach the run.
    m_runs.append(run);
    if (DownloadTask *task = findTask(launch.id))
        task->asyncTask = run;
    // Read when the task is started; a waiting task keeps the value it read.
    const qint64 limit = concurrencyLimit();
    // The guarded pointer becomes null if the manager is destroyed, while the shared semaphore
    // stays alive for runs still waiting on it.
    launchSequence(QPointer<DownloadManager>(this), m_downloadSemaphore, limit, std::move(launch), run,
                   std::move(previous));
    return run;
}

QCoro::Task<void> DownloadManager::launchSequence(QPointer<DownloadManager> self,
                                                  std::shared_ptr<AsyncSemaphore> semaphore, qint64 limit,
                                                  Launch launch, DownloadTaskRun run,
                                                  std::optional<QFuture<void>> previous)
{
    // Declared first so that it is destroyed last: on every exit the permit, declared later, has
    // already been given back when the finisher goes.
    DownloadTaskRunFinisher finisher(run);
    if (launch.after != LaunchAfter::none) {
        // A resumed or retried task: the run it replaces ends first, then a step
        // on the main thread decides whether the task still wants to run.
        auto proceed = std::make_shared<bool>(false);
        // Capturing launch by reference works because it is a parameter kept in the coroutine
        // frame, which stays suspended until the step has been awaited.
        auto step = [self, proceed, &launch] {
            if (!self)
                return;
            DownloadTask *task = self->findTask(launch.id);
            if (!task)
                return;
            // retry() has already set the state to waiting, so any other state means the task was
            // paused or cancelled in the meantime and must not start.
            if (launch.after == LaunchAfter::retry) {
                *proceed = task->status.state == DownloadTask::State::waiting;
                return;
            }
            if (task->status.state != DownloadTask::State::paused)
                return;
            if (launch.kind == LaunchKind::file) {
                // The resume data is taken only now, because the run being stopped may still be
                // storing its stopping point when resume() is called. It is moved off the task so
                // that this run alone uses it.
                launch.resumeData = task->resumeData;
                task->resumeData.reset();
            }
            task->status.state = DownloadTask::State::waiting;
            task->phaseMessage = QStringLiteral("Retomando");
            *proceed = true;
            self->publish();
        };
        auto waiting = runAfterTask(std::move(previous), step, run.token());
        const bool ran = co_await waiting;
        // Ends without asking for a permit if the wait was stopped, the task no longer wants to
        // run, or the manager is gone.
        if (!ran || !*proceed || !self)
            co_return;
        // Waiting for the earlier run can take a while, so the setting is read afresh.
        limit = self->concurrencyLimit();
    }
    // The limit belongs to the shared semaphore, so a changed setting takes effect for all
    // downloads when the next launch reaches this line.
    semaphore->setLimit(std::max<qint64>(1, limit));
    // The wait is registered under the task id, which is how prioritize() names it.
    auto acquiring = semaphore->acquire(launch.id, run.token());
    AsyncSemaphore::Permit permit = co_await acquiring;
    if (!permit)
        co_return;
    // Checked again after the suspension, since the run may have been cancelled or the manager
    // destroyed while the permit was on its way.
    if (run.isCancelled() || !self)
        co_return;
    if (launch.kind == LaunchKind::folder) {
        auto work = self->runFolder(launch.id, launch.file, launch.destinationFolder, launch.email, run.token());
        co_await work;
    } else {
        auto work = self->runTask(launch.id, launch.file, launch.destinationFolder, launch.email,
                                  std::move(launch.resumeData), run.token());
        co_await work;
    }
    // The permit goes back here, once, however the work ended.
}

QCoro::Task<void> DownloadManager::runFolder(QUuid id, DriveFile file, QString destinationFolder, QString email,
                                             std::stop_token stop)
{
    // When the hook is set it replaces the built-in folder download entirely.
    if (m_services.downloadFolder) {
        auto work = m_services.downloadFolder(*this, id, std::move(file), std::move(destinationFolder),
                                              std::move(email), stop);
        co_await work;
        co_return;
    }
    auto work = downloadDriveFolder(*this, id, std::move(file), std::move(destinationFolder), std::move(email), stop);
    co_await work;
}

// ---------------------------------------------------------------- controls

bool DownloadManager::pauseTask(DownloadTask &task)
{
    // Returns false and changes nothing for a task that is not active. It does not publish, so
    // that pauseAll can pause many tasks and publish once.
    if (!task.status.isActive())
        return false;
    // A running whole-file stream ends with the run: the run hands back where
    // it stopped and the one-file download keeps it for the resume.
    if (task.asyncTask)
        task.asyncTask->cancel();
    task.status.state = DownloadTask::State::paused;
    task.phaseMessage = QStringLiteral("Pausado");
    task.isEnumerating = false;
    task.showFilesStopped();
    // The byte count is saved so that a restored task can show its progress. A folder passes no
    // total.
    m_services.store->updateStatus(task.id, PendingTransfer::PendingStatus::paused,
                                   std::max<qint64>(0, task.bytesReceived),
                                   task.isFolder() ? std::nullopt : std::optional<qint64>(task.totalBytes));
    return true;
}

void DownloadManager::pause(const QUuid &id)
{
    DownloadTask *task = findTask(id);
    if (!task)
        return;
    DownloadTask copy = *task;
    if (!pauseTask(copy))
        return;
    *task = copy;
    publish();
}

QList<QUuid> DownloadManager::pauseAll()
{
    // Collects only the tasks paused by this call, not those that were paused before.
    QList<QUuid> paused;
    for (DownloadTask &task : m_tasks) {
        if (pauseTask(task))
            paused.append(task.id);
    }
    if (!paused.isEmpty())
        publish();
    return paused;
}

void DownloadManager::resume(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0 || m_tasks.at(index).status.state != DownloadTask::State::paused)
        return;
    // A paused task's run was stopped by the pause; a run that is neither stopped
    // nor ended is a resume already on its way, and a second one would leave it
    // out of the controls' reach.
    const std::optional<DownloadTaskRun> &current = m_tasks.at(index).asyncTask;
    if (current && !current->isCancelled() && !current->isFinished())
        return;
    // The store says waiting right away, but the task itself stays paused until the step in
    // launchSequence runs. That step relies on the paused state to tell that nothing else happened
    // in between.
    m_services.store->updateStatus(id, PendingTransfer::PendingStatus::waiting);
    if (m_tasks.at(index).isFolder()) {
        resumeFolder(index);
        return;
    }
    DownloadTask &task = m_tasks[index];
    task.phaseMessage = QStringLiteral("Finalizando pausa");
    // The future must be taken before startLaunch, which overwrites asyncTask with the new run. It
    // stays empty for a task restored from a record, which never had a run.
    std::optional<QFuture<void>> previous;
    if (task.asyncTask)
        previous = task.asyncTask->finished();
    Launch launch;
    launch.kind = LaunchKind::file;
    launch.id = id;
    launch.file = task.file;
    launch.destinationFolder = destinationFolderOf(task);
    launch.email = task.accountEmail;
    launch.after = LaunchAfter::resume;
    startLaunch(std::move(launch), std::move(previous));
    publish();
}

// Folder half of resume(), which has already checked the state and updated the store; only the
// index is checked here. The launch carries no resume data, and resumingFolder marks the task
// instead.
void DownloadManager::resumeFolder(qsizetype index)
{
    if (index < 0 || index >= m_tasks.size())
        return;
    DownloadTask &task = m_tasks[index];
    task.resumingFolder = true;
    task.phaseMessage = QStringLiteral("Finalizando pausa");
    std::optional<QFuture<void>> previous;
    if (task.asyncTask)
        previous = task.asyncTask->finished();
    Launch launch;
    launch.kind = LaunchKind::folder;
    launch.id = task.id;
    launch.file = task.file;
    launch.destinationFolder = destinationFolderOf(task);
    launch.email = task.accountEmail;
    launch.after = LaunchAfter::resume;
    startLaunch(std::move(launch), std::move(previous));
    publish();
}

QList<QUuid> DownloadManager::resumeAll()
{
    // The ids are gathered first because resume() starts coroutines and publishes, either of which
    // could change the list during a loop over it. The result lists the paused tasks found,
    // including any that resume() skips because a resume is already under way.
    QList<QUuid> ids;
    for (const DownloadTask &task : std::as_const(m_tasks)) {
        if (task.status.state == DownloadTask::State::paused)
            ids.append(task.id);
    }
    for (const QUuid &id : std::as_const(ids))
        resume(id);
    return ids;
}

// Builds a record for starting over: zero bytes transferred, a new start time and the waiting
// status.
PendingTransfer DownloadManager::pendingRecordFor(const DownloadTask &task) const
{
    PendingTransfer pending;
    pending.id = task.id;
    pending.type = PendingTransfer::TransferType::download;
    task.file.copyIntoPendingRecord(pending);
    pending.fileSize = task.isFolder() ? 0 : std::max<qint64>(0, expectedDownloadBytes(task.file));
    pending.localPath = destinationFolderOf(task);
    pending.accountEmail = task.accountEmail;
    pending.startedAt = QDateTime::currentDateTimeUtc();
    pending.bytesTransferred = 0;
    pending.status = PendingTransfer::PendingStatus::waiting;
    return pending;
}

void DownloadManager::retry(const QUuid &id)
{
    DownloadTask *task = findTask(id);
    if (!task || task->status.state != DownloadTask::State::failed)
        return;
    task->status.state = DownloadTask::State::waiting;
    task->progress = 0;
    task->bytesReceived = 0;
    // The total goes back to the size stated by the file, dropping whatever the failed attempt had
    // set.
    task->totalBytes = expectedDownloadBytes(task->file);
    task->speed = 0;
    task->eta = 0;
    task->subFiles.clear();
    // A full record is written instead of a status change, so the retry starts from zero whether
    // or not the store still has one for this id.
    m_services.store->upsert(pendingRecordFor(*task));
    // A failure shown between two attempts belongs to a run that is still
    // alive (it waits before its next attempt): stop it and start the new run
    // only once it has ended, so the task never has two runs.
    std::optional<QFuture<void>> previous;
    if (task->asyncTask && !task->asyncTask->isFinished()) {
        task->asyncTask->cancel();
        previous = task->asyncTask->finished();
    }
    Launch launch;
    launch.kind = task->isFolder() ? LaunchKind::folder : LaunchKind::file;
    launch.id = id;
    launch.file = task->file;
    launch.destinationFolder = destinationFolderOf(*task);
    launch.email = task->accountEmail;
    launch.after = LaunchAfter::retry;
    startLaunch(std::move(launch), std::move(previous));
    publish();
}

void DownloadManager::prioritize(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0 || m_tasks.at(index).status.state != DownloadTask::State::waiting)
        return;
    // The visible list and the permit queue are ordered separately, so both are changed.
    // Prioritizing C in A, B, C gives C, A, B.
    DownloadTask task = m_tasks.takeAt(index);
    m_tasks.prepend(task);
    m_downloadSemaphore->prioritize(id);
    publish();
}

// Changes the task it is given without publishing, so cancel() can work on a copy and cancelAll()
// can publish once.
void DownloadManager::cancelTask(DownloadTask &task)
{
    // The earlier state is kept because it is overwritten below, while the cleanup depends on
    // whether the task was paused.
    const DownloadTask::State noted = task.status.state;
    if (m_services.conflicts)
        m_services.conflicts->resolveConflict(task.id, ConflictResolution::ignore);
    std::optional<DownloadTaskRun> previousRun = task.asyncTask;
    if (task.asyncTask)
        task.asyncTask->cancel();
    m_services.store->remove(task.id);
    task.status.state = DownloadTask::State::cancelled;
    task.phaseMessage.clear();
    task.speed = 0;
    task.eta = 0;
    // Only a task that was paused has its destination reservation released here. The release comes
    // before the erase because it reads the entry through the iterator.
    if (noted == DownloadTask::State::paused) {
        const auto reservation = m_destinationReservations.find(task.id);
        if (reservation != m_destinationReservations.end()) {
            m_services.destinations->release(*reservation);
            m_destinationReservations.erase(reservation);
        }
    }
    const QString folder = destinationFolderOf(task);
    if (!task.isFolder()) {
        const QString localName = task.resolvedLocalName.value_or(localFileName(task.file));
        std::optional<DownloadResumeRecord> resume = task.resumeData;
        task.resumeData.reset();
        std::optional<QFuture<void>> previous;
        // A task that was not paused may have a run still writing, so its finished future is
        // passed on for the removal to wait for.
        if (noted != DownloadTask::State::paused && previousRun)
            previous = previousRun->finished();
        // Working files go only once the cancelled run has let go of them.
        auto removal = [folder, localName, resume] {
            // Deletion happens on a worker thread to keep disk work off the calling one.
            // Everything needed is captured by value, because the task may be gone from the list
            // by then.
            Async::runOnWorker([folder, localName, resume] {
                removePartsDirectory(folder, localName);
                if (resume)
                    removeItemQuietly(resume->partialPath);
            });
        };
        // An empty stop token is passed instead of the run's own, which has just been cancelled
        // and could stop the removal from happening.
        runAfterTask(std::move(previous), removal, {});
    } else if (noted == DownloadTask::State::paused) {
        // The replacement folder is named after the task id in upper case without braces, so an id
        // beginning "0a1b" gives a name beginning ".kovi-folder-replace-0A1B". For a folder that
        // was not paused, nothing is deleted here.
        const QString replacement =
            folder + QStringLiteral("/.kovi-folder-replace-") + task.id.toString(QUuid::WithoutBraces).toUpper();
        Async::runOnWorker([replacement] { removeItemQuietly(replacement); });
    }
}

// Has no state check, so a failed task can be cancelled too, which also removes its stored record.
void DownloadManager::cancel(const QUuid &id)
{
    DownloadTask *task = findTask(id);
    if (!task)
        return;
    DownloadTask copy = *task;
    cancelTask(copy);
    // The task is looked up again because cancelTask calls into other objects, and the list may
    // have changed since the first pointer was taken.
    if (DownloadTask *again = findTask(id))
        *again = copy;
    publish();
}

void DownloadManager::cancelAll()
{
    bool any = false;
    for (DownloadTask &task : m_tasks) {
        // Tasks that are neither active nor paused keep their state and their place in the list.
        if (task.status.isActive() || task.status.state == DownloadTask::State::paused) {
            cancelTask(task);
            any = true;
        }
    }
    if (any)
        publish();
}

void DownloadManager::clearFinished()
{
    const qsizetype before = m_tasks.size();
    // Only the visible list is trimmed; the store is not touched.
    m_tasks.removeIf([](const DownloadTask &task) { return task.status.isFinished(); });
    if (m_tasks.size() != before)
        publish();
}

#include "moc_DownloadManager.cpp"
