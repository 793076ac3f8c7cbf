/*
 * Keeps the list of uploads and steers each task between waiting, paused, cancelled and retried,
 * while the transfer itself is done by a file or folder runner held as a callable. Queued paths
 * become tasks in enqueueSources, a file also gets a record in the store, and launchTask starts a
 * coroutine that waits for a permit before it calls the runner. Pause and cancel set the state in
 * m_tasks, ask the work to stop and update the store; resume and retry wait for the earlier run to
 * end before they launch a new one. Coroutines hold a weak copy of m_alive and must test it after
 * a wait before they touch a member again.
 */
#include "uploads/manager/UploadManager.h"

#include "accounts/AccessTokenProvider.h"
#include "conflicts/ConflictCoordinator.h"
#include "foundation/PendingTransfer.h"
#include "foundation/TransferPersistenceStore.h"
#include "uploads/protocol/DriveInputRules.h"
#include "uploads/protocol/ResumableProtocol.h"

#include <QDateTime>
#include <QFileInfo>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace {

// These go into phaseMessage and say more than the state does: a file being resumed carries
// kFinishingPause while its state is still paused, and kResuming once continueResume has made it
// waiting.
const QString kPaused = QStringLiteral("Pausado");
const QString kFinishingPause = QStringLiteral("Finalizando pausa");
const QString kResuming = QStringLiteral("Retomando");
const QString kRetrying = QStringLiteral("Tentando novamente");

// A missing path gives false, so it is queued as a file of size 0 instead of as a folder. A link
// to a directory counts as a directory, because QFileInfo follows links here.
bool isDirectory(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

// The size of a file, 0 when it cannot be read.
qint64 fileSizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? info.size() : 0;
}

QString lastPathComponent(const QString &path)
{
    // QFileInfo::fileName() is empty for a path that ends in a slash, so "/home/docs/" is first
    // cut to "/home/docs" and gives "docs". The size test keeps a lone "/" as it is, and its name
    // stays empty.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return QFileInfo(trimmed).fileName();
}

// The fields that every pending record of an upload takes from its task.
PendingTransfer uploadRecordOf(const UploadTask &task)
{
    // Name, size, start time, byte count and status are left to writeFileRecord and
    // saveFolderRecord, which fill them differently.
    PendingTransfer record;
    record.id = task.id;
    record.type = PendingTransfer::TransferType::upload;
    record.localPath = task.filePath;
    record.driveFolderID = task.folderID;
    record.accountEmail = task.accountEmail;
    record.confirmedSource = task.confirmedSource;
    return record;
}

}

UploadManager::UploadManager(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

// m_alive is dropped before the works are cancelled, so a coroutine that wakes up because of the
// cancel finds its weak pointer expired and returns without using the manager.
UploadManager::~UploadManager()
{
    *m_alive = false;
    m_alive.reset();
    // This walks m_unfinishedWork and not m_work, because m_work holds just the newest handle of a
    // task and an older run may still be ending.
    for (UploadWork &work : m_unfinishedWork)
        work.cancel();
    // Views let go of the rows while the list still exists.
    if (!m_tasks.isEmpty()) {
        m_tasks.clear();
        Q_EMIT tasksChanged();
    }
}

// ---- The list ---------------------------------------------------------------------

UploadTask *UploadManager::findTask(const QUuid &taskID)
{
    // The pointer leads into m_tasks and is good only until the list grows, is reordered or loses
    // rows. Look the task up again after a co_await or a signal.
    const int index = indexOf(taskID);
    return index < 0 ? nullptr : &m_tasks[index];
}

const UploadTask *UploadManager::findTask(const QUuid &taskID) const
{
    const int index = indexOf(taskID);
    return index < 0 ? nullptr : &m_tasks[index];
}

int UploadManager::indexOf(const QUuid &taskID) const
{
    // Gives -1 for a task that was cleared, which callers must expect after a wait. An index goes
    // stale as soon as rows are moved or removed.
    for (int i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i].id == taskID)
            return i;
    }
    return -1;
}

void UploadManager::taskChangedInPlace(const QUuid &taskID)
{
    // For code that has already altered the task: the row is looked up at the moment of the signal
    // because prioritize and clearFinished shift rows, and a cleared task signals nothing.
    const int index = indexOf(taskID);
    if (index >= 0)
        Q_EMIT taskChanged(index);
}

std::optional<QString> UploadManager::resolvedRemoteName(const QUuid &taskID) const
{
    // An empty result covers two cases, a task with no settled name and a task that is no longer
    // in the list.
    const UploadTask *task = findTask(taskID);
    return task ? task->resolvedRemoteName : std::nullopt;
}

QString UploadManager::accountEmail(const QUuid &taskID) const
{
    const UploadTask *task = findTask(taskID);
    return task ? task->accountEmail : QString();
}

bool UploadManager::isPausedOrCancelled(const QUuid &taskID) const
{
    // A task that is gone counts as cancelled, so a run whose row was cleared stops like one that
    // the user cancelled.
    const UploadTask *task = findTask(taskID);
    return !task || task->isPausedOrCancelled();
}

QCoro::Task<std::optional<QString>> UploadManager::accessToken(QUuid taskID, bool forceRefresh, std::stop_token stop)
{
    // The account is the one stored in the task when it was queued, so switching accounts later
    // does not send a waiting upload to another Drive. A missing task or an empty address ends
    // here without a token.
    const QString email = accountEmail(taskID);
    if (email.isEmpty())
        co_return std::nullopt;
    // The provider outlives the manager (it is the account service), so no look-up
    // of this object follows the wait.
    AccessTokenProvider &tokens = m_deps.tokens;
    co_return co_await tokens.validAccessToken(email, forceRefresh, stop);
}

// ---- Permits ----------------------------------------------------------------------

AsyncSemaphore &UploadManager::uploadSemaphore()
{
    // Built on first use with the limit set at that time; launchTask adjusts the limit afterwards.
    if (!m_uploadSemaphore)
        m_uploadSemaphore = std::make_unique<AsyncSemaphore>(ResumableProtocol::uploadConcurrencyLimit(m_deps.defaults));
    return *m_uploadSemaphore;
}

AsyncSemaphore &UploadManager::folderListingSemaphore()
{
    // Being static, this semaphore is shared by the whole process and not owned by one manager;
    // its limit is 4 and does not follow the setting for uploads.
    static AsyncSemaphore semaphore(4);
    return semaphore;
}

bool UploadManager::hasRunningWork(const QUuid &taskID) const
{
    // Looks only at the newest handle of the task; an older run that track has replaced is not
    // seen here.
    const auto it = m_work.constFind(taskID);
    return it != m_work.cend() && !it->isFinished();
}

// ---- Entering the queue -------------------------------------------------------------

bool UploadManager::enqueue(const QStringList &localPaths, const QString &folderID,
                            const std::optional<QString> &destinationFolderName)
{
    // No source is confirmed on this path, so enqueueSources reads from the disk whether each path
    // is a folder.
    QList<Source> sources;
    sources.reserve(localPaths.size());
    for (const QString &path : localPaths)
        sources.append({path, std::nullopt});
    return enqueueSources(sources, folderID, destinationFolderName);
}

bool UploadManager::enqueueConfirmed(const QList<ConfirmedSource> &confirmed, const QString &folderID,
                                     const std::optional<QString> &destinationFolderName)
{
    // The confirmation travels with its path into the task and from there into each pending
    // record, and it also decides whether the source is treated as a folder.
    QList<Source> sources;
    sources.reserve(confirmed.size());
    for (const ConfirmedSource &source : confirmed)
        sources.append({source.path, source});
    return enqueueSources(sources, folderID, destinationFolderName);
}

bool UploadManager::enqueueSources(const QList<Source> &sources, const QString &folderID,
                                   const std::optional<QString> &destinationFolderName)
{
    // A false result means that nothing was queued. True says only that the request was accepted:
    // an empty list also gives true, and so does a path that does not exist.
    if (m_deps.needsDriveAuthorizationUpgrade && m_deps.needsDriveAuthorizationUpgrade())
        return false;
    // An answer applied to all conflicts of an earlier operation must not decide
    // the conflicts of these uploads.
    m_deps.conflicts.setSessionDefault(std::nullopt);
    // The folder id may come from a peer of the control socket; it becomes part of
    // queries and request bodies, so anything that is not an id stops here.
    if (!DriveInputRules::isValidFolderID(folderID))
        return false;

    // Read once, so all tasks of one call belong to the same account. Without the callback the
    // address is empty and accessToken will give these tasks no token.
    const QString email = m_deps.currentAccountEmail ? m_deps.currentAccountEmail() : QString();
    QList<UploadTask> added;
    added.reserve(sources.size());
    for (const auto &[path, confirmed] : sources) {
        UploadTask task;
        task.id = QUuid::createUuid();
        task.fileName = lastPathComponent(path);
        task.filePath = path;
        task.folderID = folderID;
        task.accountEmail = email;
        task.destinationFolderName = destinationFolderName;
        task.confirmedSource = confirmed;
        // What was confirmed wins over what the path is now; the disk is asked only for
        // unconfirmed sources.
        task.isFolderUpload = confirmed ? confirmed->isFolder : isDirectory(path);
        // A file has its waiting record in the store before its work is started. A folder gets
        // none here; saveFolderRecord writes one, for example when the folder is paused.
        if (!task.isFolderUpload) {
            const qint64 size = fileSizeOf(path);
            task.bytesTotal = size;
            writeFileRecord(task, size);
        }
        track(task.id, launchTask(task, std::nullopt, 0));
        added.append(std::move(task));
    }
    if (!added.isEmpty()) {
        // Appended in one step, so views get a single tasksChanged for the whole batch.
        m_tasks.append(added);
        Q_EMIT tasksChanged();
    }
    return true;
}

void UploadManager::writeFileRecord(const UploadTask &task, qint64 fileSize, const std::optional<KeptResume> &resume)
{
    PendingTransfer record = uploadRecordOf(task);
    record.fileName = lastPathComponent(task.filePath);
    record.fileSize = fileSize;
    // The session text and the file identity are stored as a pair, because the session may be
    // continued only for the file it was made from.
    if (resume) {
        record.resumeUploadURI = resume->resumeUploadURI;
        record.localFileIdentity = resume->identity;
    }
    record.pendingReplacementFileID = task.pendingReplacementFileID;
    record.startedAt = QDateTime::currentDateTimeUtc();
    // Stays 0 even when a resume state is carried over: the record then says which session to
    // continue, not how far it got.
    record.bytesTransferred = 0;
    record.status = PendingTransfer::PendingStatus::waiting;
    m_deps.store.upsert(record);
}

void UploadManager::removeRecordKeepingResume(const QUuid &taskID)
{
    // The resume state moves to memory before the record goes, so that a later retry can still
    // pick it up. A record that has only one of the two parts is removed with nothing kept.
    if (const std::optional<PendingTransfer> record = m_deps.store.find(taskID);
        record && record->resumeUploadURI && record->localFileIdentity)
        m_keptResume.insert(taskID, {*record->resumeUploadURI, *record->localFileIdentity});
    m_deps.store.remove(taskID);
}

std::optional<UploadManager::KeptResume> UploadManager::resumeForRetry(const QUuid &taskID)
{
    // The state set aside by removeRecordKeepingResume comes before the store and is handed out
    // once. It is copied first, since erasing the entry invalidates the iterator.
    if (const auto kept = m_keptResume.constFind(taskID); kept != m_keptResume.cend()) {
        const KeptResume resume = *kept;
        m_keptResume.erase(kept);
        return resume;
    }
    // A run that ended without removing its record (no token, a full Drive) left
    // its resume state there.
    if (const std::optional<PendingTransfer> record = m_deps.store.find(taskID);
        record && record->resumeUploadURI && record->localFileIdentity)
        return KeptResume{*record->resumeUploadURI, *record->localFileIdentity};
    return std::nullopt;
}

UploadWork UploadManager::launchTask(const UploadTask &task, std::optional<QString> resumeText, qint64 resumeCount)
{
    // The limit follows the setting at every launch, so a changed setting applies
    // to the next upload that starts.
    uploadSemaphore().setLimit(std::max<qint64>(1, ResumableProtocol::uploadConcurrencyLimit(m_deps.defaults)));
    // The work gets copies and not the task: enqueueSources moves its task away right after this
    // call, and rows in m_tasks can shift while the run waits. runLaunch takes its arguments by
    // value, so they live in its own frame.
    const QUuid id = task.id;
    const QString path = task.filePath;
    const QString folderID = task.folderID;
    const bool isFolder = task.isFolderUpload;
    return UploadWork::start([this, id, path, folderID, isFolder, resumeText, resumeCount](std::stop_token stop) {
        return runLaunch(id, path, folderID, isFolder, resumeText, resumeCount, stop);
    });
}

QCoro::Task<void> UploadManager::runLaunch(QUuid taskID, QString path, QString folderID, bool isFolder,
                                           std::optional<QString> resumeText, qint64 resumeCount,
                                           std::stop_token stop)
{
    // Taken before the first wait, while the manager surely exists; after a wait this is the only
    // way to tell whether members may be read.
    const std::weak_ptr<bool> alive = m_alive;
    if (isFolder) {
        // A folder takes no permit here: its files take theirs one by one.
        FolderRunner runner = m_folderRunner;
        if (runner && !stop.stop_requested() && !isPausedOrCancelled(taskID))
            co_await runner(taskID, path, folderID, stop);
        co_return;
    }
    AsyncSemaphore::Permit permit = co_await uploadSemaphore().acquire(taskID, stop);
    if (!permit)
        co_return; // cancelled while waiting: no permit was taken
    if (stop.stop_requested() || alive.expired())
        co_return; // the permit goes back as it leaves
    // Reads m_tasks, so it has to come after the test of alive.
    if (isPausedOrCancelled(taskID))
        co_return; // paused, cancelled or cleared while the permit came
    // The copy keeps the callable alive for the whole run, even if the member is replaced or
    // destroyed meanwhile. The permit is a local as well, so it is held until the runner returns
    // and the limit counts whole file uploads, retries and waits inside the runner included.
    FileRunner runner = m_fileRunner;
    if (runner)
        co_await runner(taskID, path, folderID, resumeText, resumeCount, stop);
}

// ---- Controls ---------------------------------------------------------------------

void UploadManager::track(const QUuid &taskID, UploadWork work)
{
    // m_work maps a task to its newest work, which cancelWork stops and a resume waits for.
    // Inserting there replaces the older handle, so m_unfinishedWork keeps it until it ends and
    // the destructor can still cancel it. Finished handles are dropped at each call, which keeps
    // that list short.
    m_unfinishedWork.removeIf([](const UploadWork &earlier) { return earlier.isFinished(); });
    m_unfinishedWork.append(work);
    m_work.insert(taskID, std::move(work));
}

void UploadManager::cancelWork(const QUuid &taskID)
{
    // This only asks the run to stop. The handle stays in m_work, so a resume can still wait for
    // the real end of the run.
    const auto it = m_work.find(taskID);
    if (it != m_work.end())
        it->cancel();
}

void UploadManager::prioritize(const QUuid &taskID)
{
    // Only a waiting task can be moved ahead. The row goes to the top of the list and the id is
    // promoted on the semaphore; both are needed, as the order of rows does not decide who gets
    // the next permit.
    const int index = indexOf(taskID);
    if (index < 0 || m_tasks[index].status.state != UploadTask::State::waiting)
        return;
    m_tasks.move(index, 0);
    Q_EMIT tasksChanged();
    // A folder is never queued on the semaphore; promoting an id that is not
    // queued changes nothing.
    uploadSemaphore().prioritize(taskID);
}

void UploadManager::cancel(const QUuid &taskID)
{
    const int index = indexOf(taskID);
    // A finished upload stays as it ended: its file is in Drive and its history
    // says so; a failed one is retried or cleared, not cancelled.
    if (index < 0 || !m_tasks[index].isUnfinished())
        return;
    cancelWork(taskID);
    // The resume state goes with the record and is not set aside, because retry accepts failed
    // tasks only.
    m_deps.store.remove(taskID);
    UploadTask &task = m_tasks[index];
    // Set before the conflict is released below, so the upload that wakes up with "ignore" finds
    // itself cancelled and does not end as skipped.
    task.status = {UploadTask::State::cancelled, {}};
    task.phaseMessage.clear();
    task.speed = 0;
    // An upload that waits for the answer to a name conflict is released with
    // "ignore" instead of waiting for the user.
    m_deps.conflicts.resolveConflict(taskID, ConflictResolution::ignore);
    Q_EMIT taskChanged(index);
}

bool UploadManager::markPaused(UploadTask &task)
{
    // Gives true only when the task was changed. It emits nothing itself: pause signals one row,
    // pauseAll signals once for the list.
    if (!task.isActive())
        return false;
    // The state is set before the work is cancelled, so a run that notices the stop already reads
    // paused and can tell it from a cancel.
    task.status = {UploadTask::State::paused, {}};
    task.phaseMessage = kPaused;
    task.speed = 0;
    cancelWork(task.id);
    if (task.isFolderUpload) {
        for (SubFileProgress &row : task.subFiles) {
            // Only rows in transfer go back to waiting, since their run is being stopped; rows in
            // other states keep theirs.
            if (row.status == SubFileProgress::Status::uploading) {
                row.status = SubFileProgress::Status::waiting;
                row.speed = 0;
            }
        }
        savePausedFolderRecord(task);
    } else {
        // The record is updated and not written afresh, because continueResume later takes the
        // session from it.
        m_deps.store.updateStatus(task.id, PendingTransfer::PendingStatus::paused,
                                  std::max<qint64>(0, task.bytesUploaded));
    }
    return true;
}

void UploadManager::savePausedFolderRecord(const UploadTask &task)
{
    saveFolderRecord(task, PendingTransfer::PendingStatus::paused);
}

void UploadManager::saveFolderRecord(const UploadTask &task, PendingTransfer::PendingStatus status)
{
    PendingTransfer record = uploadRecordOf(task);
    record.fileName = task.fileName;
    record.fileSize = task.bytesTotal;
    record.folderExistingPolicy = task.folderConflictChoiceRaw;
    record.isFolderUpload = true;
    // Keeps the first start time over pauses; a folder that has not started yet gets the present
    // time.
    record.startedAt = task.startedAt.value_or(QDateTime::currentDateTimeUtc());
    record.bytesTransferred = task.bytesUploaded;
    record.status = status;
    m_deps.store.upsert(record);
}

void UploadManager::pause(const QUuid &taskID)
{
    const int index = indexOf(taskID);
    if (index < 0)
        return;
    if (markPaused(m_tasks[index]))
        Q_EMIT taskChanged(index);
}

QList<QUuid> UploadManager::pauseAll()
{
    // Holds just the tasks that this call paused. Those paused earlier are left out, so a caller
    // can later resume exactly this set.
    QList<QUuid> paused;
    for (UploadTask &task : m_tasks) {
        if (markPaused(task))
            paused.append(task.id);
    }
    if (!paused.isEmpty())
        Q_EMIT tasksChanged();
    return paused;
}

void UploadManager::resume(const QUuid &taskID)
{
    if (m_deps.needsDriveAuthorizationUpgrade && m_deps.needsDriveAuthorizationUpgrade())
        return;
    const int index = indexOf(taskID);
    if (index < 0 || m_tasks[index].status.state != UploadTask::State::paused)
        return;
    if (m_tasks[index].isFolderUpload) {
        resumeFolder(index);
        return;
    }
    // Only the record becomes waiting now. The task stays paused until continueResume, which drops
    // the resume if the state has changed by then, for instance through a cancel.
    m_deps.store.updateStatus(taskID, PendingTransfer::PendingStatus::waiting);
    m_tasks[index].phaseMessage = kFinishingPause;
    Q_EMIT taskChanged(index);
    // Must be read before track stores the resume's own work under the same id; read later, it
    // would make the resume wait for itself.
    std::optional<QFuture<void>> previous;
    if (const auto it = m_work.constFind(taskID); it != m_work.cend())
        previous = it->finished();
    track(taskID, UploadWork::start([this, taskID, previous](std::stop_token stop) {
        return resumeAfterPrevious(taskID, previous, false, stop);
    }));
}

void UploadManager::resumeFolder(int index)
{
    UploadTask &task = m_tasks[index];
    const QUuid taskID = task.id;
    // A folder upload that runs again has no record; pausing writes a new one.
    m_deps.store.remove(taskID);
    task.resumingFolder = true;
    task.phaseMessage = kFinishingPause;
    Q_EMIT taskChanged(index);
    std::optional<QFuture<void>> previous;
    if (const auto it = m_work.constFind(taskID); it != m_work.cend())
        previous = it->finished();
    // Passing true makes continueResume leave the store alone, as the record was removed above,
    // and use the byte count of the task.
    track(taskID, UploadWork::start([this, taskID, previous](std::stop_token stop) {
        return resumeAfterPrevious(taskID, previous, true, stop);
    }));
}

QCoro::Task<void> UploadManager::resumeAfterPrevious(QUuid taskID, std::optional<QFuture<void>> previous,
                                                     bool isFolder, std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    // Two runs of one task must not overlap. The stopped run may still be settling its record, and
    // continueResume reads the session and the count from there.
    if (previous) {
        QFuture<void> run = *previous;
        co_await run;
    }
    if (stop.stop_requested() || alive.expired())
        co_return;
    continueResume(taskID, isFolder);
}

void UploadManager::continueResume(const QUuid &taskID, bool isFolder)
{
    // The row is looked up afresh, since the list may have changed during the wait.
    const int index = indexOf(taskID);
    if (index < 0 || m_tasks[index].status.state != UploadTask::State::paused)
        return; // cancelled, paused again or cleared meanwhile
    UploadTask &task = m_tasks[index];
    std::optional<QString> resumeText;
    qint64 resumeCount = task.bytesUploaded;
    if (!isFolder) {
        // Session and count come from the same record so that they belong together: if the row
        // shows 8 MiB but the record holds 5 MiB, the launch gets 5 MiB. Without a record the
        // launch has no session and keeps the task's count.
        if (const std::optional<PendingTransfer> record = m_deps.store.find(taskID)) {
            resumeText = record->resumeUploadURI;
            resumeCount = record->bytesTransferred;
        }
    }
    // Has to happen before the launch, because runLaunch returns at once for a task that is still
    // paused.
    task.status = {UploadTask::State::waiting, {}};
    task.phaseMessage = kResuming;
    Q_EMIT taskChanged(index);
    // Replaces the resume's own work, which ends right after this call.
    track(taskID, launchTask(task, resumeText, resumeCount));
}

QList<QUuid> UploadManager::resumeAll()
{
    // The ids are collected first because resume emits signals, and a slot may change the list
    // while it is being walked.
    QList<QUuid> ids;
    for (const UploadTask &task : std::as_const(m_tasks)) {
        if (task.status.state == UploadTask::State::paused)
            ids.append(task.id);
    }
    for (const QUuid &id : std::as_const(ids))
        resume(id);
    return ids;
}

void UploadManager::cancelAll()
{
    QList<QUuid> cancelled;
    for (UploadTask &task : m_tasks) {
        if (!task.isUnfinished())
            continue;
        cancelWork(task.id);
        m_deps.store.remove(task.id);
        task.status = {UploadTask::State::cancelled, {}};
        task.phaseMessage.clear();
        task.speed = 0;
        cancelled.append(task.id);
    }
    if (cancelled.isEmpty())
        return;
    // Conflicts are released only after every row has its final state and the loop is over, so an
    // upload that wakes up sees itself cancelled and cannot disturb the walk through m_tasks.
    Q_EMIT tasksChanged();
    for (const QUuid &id : std::as_const(cancelled))
        m_deps.conflicts.resolveConflict(id, ConflictResolution::ignore);
}

void UploadManager::retry(const QUuid &taskID)
{
    if (m_deps.needsDriveAuthorizationUpgrade && m_deps.needsDriveAuthorizationUpgrade())
        return;
    const int index = indexOf(taskID);
    if (index < 0 || m_tasks[index].status.state != UploadTask::State::failed)
        return;
    UploadTask &task = m_tasks[index];
    // Decided again for an unconfirmed source, as the path may have become a folder or a file
    // since it was queued.
    task.isFolderUpload = task.confirmedSource ? task.confirmedSource->isFolder : isDirectory(task.filePath);
    task.status = {UploadTask::State::waiting, {}};
    task.progress = 0;
    task.speed = 0;
    task.bytesUploaded = 0;
    task.bytesTotal = 0;
    task.subFiles.clear();
    task.phaseMessage = kRetrying;
    // The checkpoint belongs to the byte count of the failed run and must go back to the start
    // together with bytesUploaded.
    task.persistenceCheckpointBytes = 0;
    task.persistenceCheckpointAt.reset();
    // The failed run's session, or multipart id, comes first: the promise that no
    // retry leaves a second copy holds over starting the file afresh. The runner
    // continues it only while the file keeps the identity it was made for.
    if (!task.isFolderUpload)
        writeFileRecord(task, fileSizeOf(task.filePath), resumeForRetry(taskID));
    Q_EMIT taskChanged(index);
    // A failed run has ended or is ending on its own; the new run must not start
    // beside it, so it waits for the old one like a resume does.
    std::optional<QFuture<void>> previous;
    // Only a run that has not ended is waited for; with a finished one, or none, the launch
    // follows at once.
    if (const auto it = m_work.constFind(taskID); it != m_work.cend() && !it->isFinished())
        previous = it->finished();
    if (!previous) {
        // No session is passed here: whatever can be continued is in the record written above,
        // where the new run finds it.
        track(taskID, launchTask(task, std::nullopt, 0));
        return;
    }
    track(taskID, UploadWork::start([this, taskID, previous](std::stop_token stop) {
        return retryAfterPrevious(taskID, previous, stop);
    }));
}

QCoro::Task<void> UploadManager::retryAfterPrevious(QUuid taskID, std::optional<QFuture<void>> previous,
                                                    std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    if (previous) {
        QFuture<void> run = *previous;
        co_await run;
    }
    if (stop.stop_requested() || alive.expired())
        co_return;
    // Looked up after the wait, as the row may be gone or moved. Only a task still in the waiting
    // state that retry gave it is launched, so a pause or cancel in between holds.
    const UploadTask *task = findTask(taskID);
    if (!task || task->status.state != UploadTask::State::waiting)
        co_return;
    track(taskID, launchTask(*task, std::nullopt, 0));
}

void UploadManager::retryAllFailed()
{
    // Collected first for the same reason as in resumeAll: retry signals changes while it works.
    QList<QUuid> ids;
    for (const UploadTask &task : std::as_const(m_tasks)) {
        if (task.status.state == UploadTask::State::failed)
            ids.append(task.id);
    }
    for (const QUuid &id : std::as_const(ids))
        retry(id);
}

void UploadManager::clearFinished()
{
    const qsizetype before = m_tasks.size();
    QList<QUuid> removed;
    m_tasks.removeIf([&](const UploadTask &task) {
        if (!task.isFinished())
            return false;
        removed.append(task.id);
        return true;
    });
    // Nothing was removed, so views are not told to rebuild.
    if (m_tasks.size() == before)
        return;
    // Their work has ended or was cancelled; a handle of a finished work is all
    // that is left of it.
    for (const QUuid &id : std::as_const(removed)) {
        // A cancelled run may still be ending, and its handle stays until then. That run no longer
        // finds its task, which isPausedOrCancelled reports as cancelled.
        if (!hasRunningWork(id))
            m_work.remove(id);
    }
    Q_EMIT tasksChanged();
}

#include "moc_UploadManager.cpp"
