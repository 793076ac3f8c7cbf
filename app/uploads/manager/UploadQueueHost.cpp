/*
 * Stands between the upload runs and the manager: it passes task lookups, changes and tokens
 * through, and settles what follows when an attempt fails, the local file changes or a replaced
 * original has to go. The outcome methods that return a bool answer true when the run is over and
 * false when another attempt should follow. Since tasks can vanish during a suspension, changes go
 * by task id rather than through a kept pointer.
 */
#include "uploads/manager/UploadQueueHost.h"

#include "foundation/HandledErrorReporter.h"
#include "foundation/TransferPersistenceStore.h"
#include "uploads/manager/UploadManager.h"
#include "uploads/manager/UploadServices.h"
#include "uploads/protocol/DriveFileChecks.h"
#include "uploads/protocol/LocalFileIdentityReader.h"
#include "uploads/protocol/OriginalReplacement.h"
#include "uploads/protocol/UploadFailureTexts.h"

#include <QVariantMap>

UploadQueueHost::UploadQueueHost(UploadManager &manager, TransferPersistenceStore &store, UploadServices &services,
                                 HttpSession &api)
    : m_manager(manager), m_store(store), m_services(services), m_api(api)
{
}

UploadTask *UploadQueueHost::findTask(const QUuid &taskID)
{
    return m_manager.findTask(taskID);
}

void UploadQueueHost::taskChanged(const QUuid &taskID)
{
    m_manager.taskChangedInPlace(taskID);
}

// No stop token is passed on, so a stop request for the run does not interrupt this fetch.
QCoro::Task<std::optional<QString>> UploadQueueHost::accessToken(QUuid taskID, bool forceRefresh)
{
    return m_manager.accessToken(taskID, forceRefresh);
}

QCoro::Task<bool> UploadQueueHost::failTask(UploadFailure error, QUuid taskID, QString uploadName, qint64 fileSize,
                                            qint64 attempt, qint64 attempts)
{
    // A paused, cancelled or removed task ends the run here, before its row, its record or the
    // history is touched.
    if (isPausedOrCancelled(taskID))
        co_return true;
    // This happens before the retry decision, so the last attempt also clears the stored session
    // address and byte count.
    if (error.is(UploadError::Case::expiredResumableSession)) {
        // The next attempt opens a new session from the first byte.
        m_store.updateResumeUploadURI(taskID, std::nullopt);
        m_store.updateBytesTransferred(taskID, 0);
    }
    // What the user confirmed and is gone for good is no attempt's to bring back.
    const bool retried = attempt < attempts && !error.is(UploadError::Case::confirmedSourceChanged);
    // Attempts count up to and including attempts: with 3, a failure on attempt 2 gives 2 < 3 and
    // retries, while attempt 3 is final. Between attempts the row shows a failed state with the
    // retrying text, but the record stays and no notification or history entry is made.
    if (retried) {
        updateTask(taskID, [](UploadTask &task) {
            task.status = UploadTask::Status::failed(retryingText);
            task.phaseMessage = QStringLiteral("Tentando novamente");
        });
        co_return false;
    }
    QVariantMap context{{QStringLiteral("fileSize"), fileSize}, {QStringLiteral("attempt"), attempt}};
    if (const UploadError *upload = error.uploadError(); upload && upload->kind == UploadError::Case::httpError)
        context.insert(QStringLiteral("status"), upload->status);
    HandledErrorReporter::report(error.toPlatformError(), context, ReportLevel::error, std::nullopt,
                                 HandledErrorReporter::defaultDedupeInterval);
    m_manager.removeRecordKeepingResume(taskID);
    const QString text = UploadFailureTexts::userMessageForNetworkError(error);
    updateTask(taskID, [&](UploadTask &task) {
        task.status = UploadTask::Status::failed(text);
        task.phaseMessage.clear();
    });
    notifyUploadFailed(uploadName, text);
    addHistoryEntry({uploadName, EntryStatus::failed, std::nullopt, std::nullopt, accountEmail(taskID)});
    co_return true;
}

// Starts the upload over with the file's present identity. If the file cannot be read, failTask
// decides instead, so that case may still be retried.
QCoro::Task<bool> UploadQueueHost::restartAfterLocalChange(QUuid taskID, QString filePath, QString uploadName,
                                                           qint64 attempt, qint64 attempts)
{
    auto identity = co_await LocalFileIdentityReader::localFileIdentity(filePath);
    if (!identity)
        co_return co_await failTask(UploadError::make(UploadError::Case::localReadFailed), taskID, uploadName, 0,
                                    attempt, attempts);
    // The reset comes before the attempt check, so even a final failure leaves the task with the
    // new identity and no progress from the old content.
    m_manager.resetForSafeRestart(taskID, identity.value());
    if (attempt < attempts) {
        updateTask(taskID, [](UploadTask &task) {
            task.status = {UploadTask::State::waiting, {}};
            task.phaseMessage = QStringLiteral("Arquivo alterado — reiniciando");
        });
        co_return false;
    }
    const QString text = UploadError::make(UploadError::Case::localFileChanged).errorDescription();
    updateTask(taskID, [&](UploadTask &task) {
        task.status = UploadTask::Status::failed(text);
        task.phaseMessage.clear();
    });
    notifyUploadFailed(uploadName, text);
    co_return true;
}

// Used when the local file changed although Drive may already hold a copy. Restarting is allowed
// only once that copy is gone, otherwise the next attempt would leave two files in Drive.
QCoro::Task<bool> UploadQueueHost::discardChangedUpload(QUuid taskID, QString filePath, QString uploadName,
                                                        std::optional<QString> newFileID, qint64 attempt,
                                                        qint64 attempts)
{
    // Without an id there is nothing to remove, which counts as discarded. With one, this stays
    // false unless a token was obtained and Drive accepted the trashing.
    bool discarded = !newFileID;
    if (newFileID) {
        const std::optional<QString> token = co_await accessToken(taskID, false);
        if (token)
            discarded = co_await DriveFileChecks::trashDriveFile(m_api, *newFileID, *token);
    }
    if (discarded)
        co_return co_await restartAfterLocalChange(taskID, filePath, uploadName, attempt, attempts);
    // The copy stays in Drive: the task points at it so that the user can find it.
    m_store.remove(taskID);
    // newFileID has a value here, because a missing one set discarded to true and returned above.
    updateTask(taskID, [&](UploadTask &task) {
        task.status = UploadTask::Status::failed(copyKeptText);
        task.phaseMessage = copyKeptText;
        task.remoteFileID = newFileID;
        task.remoteLink = driveWebFileLink(*newFileID);
    });
    notifyUploadFailed(uploadName, copyKeptText);
    co_return true;
}

// Trashes the file that the upload replaces, once the new one exists. An empty answer means there
// was nothing to replace or it is done; a text is the warning for a replacement that did not
// finish, already reported by warn.
QCoro::Task<std::optional<QString>> UploadQueueHost::replaceOriginal(QUuid taskID, std::optional<QString> newFileID)
{
    const UploadTask *task = findTask(taskID);
    if (!task || !task->pendingReplacementFileID)
        co_return std::nullopt;
    // Copied out because the task pointer may no longer be valid after the suspensions below.
    const QString original = *task->pendingReplacementFileID;
    auto warn = [](const QString &text) {
        HandledErrorReporter::captureMessage(text, ReportLevel::warning);
        return std::optional<QString>(text);
    };
    // Nothing is trashed unless Drive named the new file and it is not the original.
    if (!OriginalReplacement::mayTrash(original, newFileID))
        co_return warn(originalUnidentifiedText);
    const std::optional<QString> token = co_await accessToken(taskID, false);
    if (!token)
        co_return warn(originalKeptText);
    const bool trashed = co_await DriveFileChecks::trashDriveFile(m_api, original, *token);
    if (!trashed)
        co_return warn(originalKeptText);
    // Cleared only after the trashing succeeded, so every warning path leaves the pending id on
    // the task.
    updateTask(taskID, [](UploadTask &listed) { listed.pendingReplacementFileID.reset(); });
    co_return std::nullopt;
}

// The outside services are optional: here and in the methods below, one that is not set is skipped
// silently.
void UploadQueueHost::notifyUploadCompleted(const QString &name, const QString &detail)
{
    if (m_services.notifyUploadCompleted)
        m_services.notifyUploadCompleted(name, detail);
}

void UploadQueueHost::notifyUploadFailed(const QString &name, const QString &message)
{
    if (m_services.notifyUploadFailed)
        m_services.notifyUploadFailed(name, message);
}

void UploadQueueHost::addHistoryEntry(const UploadHistoryRecord &record)
{
    if (m_services.addHistoryEntry)
        m_services.addHistoryEntry(record);
}

// The reload is awaited, so the caller continues only after it ends, or straight away when none is
// set.
QCoro::Task<void> UploadQueueHost::reloadCurrentFolder()
{
    if (m_services.reloadCurrentFolder)
        co_await m_services.reloadCurrentFolder();
}
