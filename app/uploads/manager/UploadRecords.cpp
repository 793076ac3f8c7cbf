// The pending records of the upload queue across launches: the safe restart of a
// changed file, the checkpoint at quit and the restore at the next launch.

#include "uploads/manager/UploadManager.h"

#include "foundation/TransferPersistenceStore.h"
#include "uploads/protocol/DriveInputRules.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace {

qint64 readableFileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

double cappedProgress(qint64 bytes, qint64 total)
{
    return total >= 1 ? std::min(0.99, static_cast<double>(bytes) / static_cast<double>(total)) : 0.0;
}

// A record read from disk names its destination; anything that is not a Drive
// folder id would become part of a query, so such a record is left alone.
bool isRestorable(const PendingTransfer &record)
{
    return record.type == PendingTransfer::TransferType::upload && record.driveFolderID
        && DriveInputRules::isValidFolderID(*record.driveFolderID);
}

}

void UploadManager::resetForSafeRestart(const QUuid &taskID, const LocalFileIdentity &identity)
{
    const int index = indexOf(taskID);
    if (index >= 0) {
        UploadTask &task = m_tasks[index];
        task.resolvedRemoteName.reset();
        task.pendingReplacementFileID.reset();
        task.bytesUploaded = 0;
        task.progress = 0;
        task.persistenceCheckpointBytes = 0;
        task.persistenceCheckpointAt.reset();
        task.phaseMessage = QStringLiteral("Arquivo alterado — reiniciando com segurança");
        Q_EMIT taskChanged(index);
    }
    if (std::optional<PendingTransfer> record = m_deps.store.find(taskID)) {
        record->localFileIdentity = identity;
        record->pendingReplacementFileID.reset();
        record->resumeUploadURI.reset();
        record->bytesTransferred = 0;
        m_deps.store.upsert(*record);
    }
}

void UploadManager::checkpointActiveTransfers()
{
    QHash<QUuid, qint64> bytesByID;
    for (const UploadTask &task : std::as_const(m_tasks)) {
        if (task.isActive())
            bytesByID.insert(task.id, task.bytesUploaded);
    }
    if (bytesByID.isEmpty())
        return;
    m_deps.store.markInterrupted(bytesByID.keys(), bytesByID);
}

std::optional<UploadTask> UploadManager::taskFromRecord(const PendingTransfer &record)
{
    if (!QFileInfo::exists(record.localPath)) {
        m_deps.store.remove(record.id);
        return std::nullopt;
    }
    UploadTask task;
    task.id = record.id;
    task.filePath = record.localPath;
    task.fileName = QFileInfo(record.localPath).fileName();
    task.folderID = *record.driveFolderID;
    task.accountEmail = record.accountEmail;
    // An upload the user confirmed is taken up only as that same item: its check
    // at each attempt holds after a restart too.
    if (record.confirmedSource)
        task.confirmedSource = ConfirmedSource{*record.confirmedSource};
    task.isFolderUpload = task.confirmedSource ? task.confirmedSource->isFolder : QFileInfo(record.localPath).isDir();
    task.pendingReplacementFileID = record.pendingReplacementFileID;
    if (!task.isFolderUpload) {
        const qint64 bytes = std::max<qint64>(0, record.bytesTransferred);
        task.bytesUploaded = bytes;
        task.bytesTotal = readableFileSize(record.localPath);
        task.progress = cappedProgress(bytes, task.bytesTotal);
        task.persistenceCheckpointBytes = bytes;
    }
    return task;
}

void UploadManager::rewriteRestoredFileRecord(const PendingTransfer &record, const UploadTask &task,
                                              PendingTransfer::PendingStatus status)
{
    PendingTransfer fresh;
    fresh.id = record.id;
    fresh.type = PendingTransfer::TransferType::upload;
    fresh.fileName = task.fileName;
    fresh.fileSize = task.bytesTotal;
    fresh.localPath = task.filePath;
    fresh.driveFolderID = record.driveFolderID;
    fresh.resumeUploadURI = record.resumeUploadURI;
    fresh.localFileIdentity = record.localFileIdentity;
    fresh.pendingReplacementFileID = record.pendingReplacementFileID;
    fresh.accountEmail = record.accountEmail;
    fresh.confirmedSource = record.confirmedSource;
    fresh.startedAt = QDateTime::currentDateTimeUtc();
    fresh.bytesTransferred = task.bytesUploaded;
    fresh.status = status;
    m_deps.store.upsert(fresh);
}

void UploadManager::appendTask(UploadTask task)
{
    m_tasks.append(std::move(task));
    Q_EMIT tasksChanged();
}

bool UploadManager::restorePending(const PendingTransfer &record)
{
    if (record.status == PendingTransfer::PendingStatus::paused)
        return restorePaused(record);
    if (m_deps.needsDriveAuthorizationUpgrade && m_deps.needsDriveAuthorizationUpgrade())
        return false;
    const QStringList emails = m_deps.signedInEmails ? m_deps.signedInEmails() : QStringList();
    const bool accountSignedIn = std::any_of(emails.begin(), emails.end(), [&](const QString &email) {
        return email.compare(record.accountEmail, Qt::CaseInsensitive) == 0;
    });
    if (!accountSignedIn || !isRestorable(record))
        return false;
    std::optional<UploadTask> task = taskFromRecord(record);
    if (!task)
        return true; // the local item is gone: the record was dropped
    if (task->isFolderUpload) {
        // A folder cut short (quit, crash) is taken up like a resumed one: what
        // Drive already holds byte for byte is not sent again, and the answer
        // about existing files, when one was given, stands.
        task->resumingFolder = true;
        task->folderConflictChoiceRaw = record.folderExistingPolicy;
    } else {
        rewriteRestoredFileRecord(record, *task, PendingTransfer::PendingStatus::waiting);
    }
    track(task->id, launchTask(*task, record.resumeUploadURI, record.bytesTransferred));
    appendTask(std::move(*task));
    return true;
}

bool UploadManager::restorePaused(const PendingTransfer &record)
{
    if (record.status != PendingTransfer::PendingStatus::paused || !isRestorable(record))
        return false;
    if (findTask(record.id))
        return false; // never restored twice
    std::optional<UploadTask> task = taskFromRecord(record);
    if (!task)
        return true;
    task->status = {UploadTask::State::paused, {}};
    task->phaseMessage = QStringLiteral("Pausado");
    task->resumingFolder = task->isFolderUpload;
    task->folderConflictChoiceRaw = record.folderExistingPolicy;
    if (task->isFolderUpload) {
        task->bytesUploaded = record.bytesTransferred;
        task->bytesTotal = record.fileSize;
        task->progress = record.fileSize > 0 ? cappedProgress(record.bytesTransferred, record.fileSize) : 0.0;
        savePausedFolderRecord(*task);
    } else {
        rewriteRestoredFileRecord(record, *task, PendingTransfer::PendingStatus::paused);
    }
    appendTask(std::move(*task));
    return true;
}
