/*
 * Uploads one local file into one Drive folder, serving as the host object that the upload
 * protocol calls back. run() finds or creates a persisted record, then repeats attemptOnce(),
 * which continues a session, opens a new one or sends a multipart request. The steps below it
 * return true when no further attempt should follow; success is a set m_createdFileID, and a final
 * failure leaves its text in m_failureText. The stored record ties runs together: it is kept after
 * success until forgetUpload(), which must be called only once the id has been output.
 */
#include "DriveUploadTool.h"

#include "foundation/Preferences.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/concurrency/Sleeper.h"
#include "uploads/protocol/DriveFileChecks.h"
#include "uploads/protocol/LocalFileIdentityReader.h"
#include "uploads/protocol/UploadFailureTexts.h"
#include "uploads/protocol/UploadIdentifiers.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Final message for a copy made from changed content that could not be trashed and so remains on
// Drive.
const QString kChangedCopyKept = QStringLiteral(
    "O arquivo mudou durante o envio. A nova cópia não pôde ser descartada; o original foi preservado.");

}

// The protocol receives this object and the same store, so record changes made by either side meet
// in one place. The chunk size is set here, before any upload can start.
DriveUploadTool::DriveUploadTool(Options options, TransferPersistenceStore &store)
    : m_options(std::move(options))
    , m_store(store)
    , m_protocol(*this, store)
{
    m_protocol.setChunkSizeOverride(m_options.chunkSize);
}

// There is a single task, so any other id gives null. The pointer leads to the member itself: what
// is written through it is what attemptOnce() later reads from m_task.
UploadTask *DriveUploadTool::findTask(const QUuid &taskID)
{
    return taskID == m_task.id ? &m_task : nullptr;
}

QCoro::Task<std::optional<QString>> DriveUploadTool::accessToken(QUuid, bool)
{
    // One token for the whole run: a refresh gives the same one back, which the
    // protocols take as "no new token".
    // A copy: co_return of a member would move out of it.
    const QString token = m_options.token;
    co_return token;
}

// There is no folder view to refresh, so this completes at once.
QCoro::Task<void> DriveUploadTool::reloadCurrentFolder()
{
    co_return;
}

// Replaces nothing. The call only serves to capture the marker's createID, which becomes the
// result when the task ends as done without a remoteFileID. If the record is gone or holds no
// marker, m_markerFileID stays as it was.
QCoro::Task<std::optional<QString>> DriveUploadTool::replaceOriginal(QUuid taskID, std::optional<QString>)
{
    // The file was made under the id of the marker in the record: keep it in case
    // Drive's reply did not name it.
    if (const auto record = m_store.find(taskID)) {
        if (const auto marker = UploadIdentifiers::MultipartResumeMarker::parse(record->resumeUploadURI))
            m_markerFileID = marker->createID;
    }
    co_return std::nullopt;
}

// Flushes synchronously so the removal is written before the caller goes on, possibly to end the
// process.
void DriveUploadTool::forgetUpload()
{
    m_store.remove(m_task.id);
    m_store.flushSynchronously();
}

// Returns the first stored upload with the same path text and folder, or creates and stores one.
// Whether the file's content still matches is not checked here; attemptOnce() does that. A record
// without isFolderUpload counts as a single-file upload.
PendingTransfer DriveUploadTool::recordForThisFile()
{
    for (const PendingTransfer &record : m_store.allTransfers()) {
        if (record.type == PendingTransfer::TransferType::upload && record.localPath == m_options.filePath
            && record.driveFolderID == m_options.folderID && !record.isFolderUpload.value_or(false))
            return record;
    }
    // The newline in the hashed name keeps path and folder apart: without it, path /a/b with
    // folder c and path /a/ with folder bc would give the same id.
    PendingTransfer record;
    // The same file into the same folder is always the same upload: its upload key,
    // on the file a multipart request makes, lets a run whose record went with the
    // finished upload, before the id reached the output, find that file again.
    record.id = QUuid::createUuidV5(QUuid(QStringLiteral("{6f1f2c8e-4b9e-4d1a-9a57-2f0e5a8c3b21}")),
                                    m_options.filePath + QLatin1Char('\n') + m_options.folderID);
    record.type = PendingTransfer::TransferType::upload;
    record.fileName = QFileInfo(m_options.filePath).fileName();
    record.fileSize = QFileInfo(m_options.filePath).size();
    record.localPath = m_options.filePath;
    record.driveFolderID = m_options.folderID;
    record.startedAt = QDateTime::currentDateTimeUtc();
    record.status = PendingTransfer::PendingStatus::waiting;
    // The record has no localFileIdentity yet; the first attempt fills it in.
    m_store.upsert(record);
    return record;
}

// Clears the resume address and byte count and stores the new identity in a single upsert, then
// waits for persistence, so no saved state pairs old progress with new content. Callers holding
// copies of the old resume values must drop them themselves.
QCoro::Task<void> DriveUploadTool::restartSafely(LocalFileIdentity identity)
{
    if (auto record = m_store.find(m_task.id)) {
        record->resumeUploadURI.reset();
        record->bytesTransferred = 0;
        record->localFileIdentity = identity;
        record->fileSize = identity.size;
        m_store.upsert(*record);
    }
    co_await m_protocol.persistRecordsNow();
}

// Returns 0 with m_createdFileID set, or 1 with m_failureText set.
QCoro::Task<int> DriveUploadTool::run()
{
    const PendingTransfer record = recordForThisFile();
    // Persisted before any network request, so an interrupted run leaves a record to continue
    // from.
    co_await m_protocol.persistRecordsNow();
    m_task.id = record.id;
    m_task.fileName = record.fileName;
    m_task.filePath = m_options.filePath;
    m_task.folderID = m_options.folderID;
    m_task.accountEmail = record.accountEmail;
    m_task.status = UploadTask::Status{UploadTask::State::uploading, {}};

    const qint64 attempts = Preferences::integerWithoutUpperBound(SettingKeys::maxUploadRetries);
    for (qint64 attempt = 1; attempt <= attempts; ++attempt) {
        // Read again for each attempt, so a change made during the wait is noticed. An unreadable
        // file ends the run without a retry.
        const auto identity = co_await LocalFileIdentityReader::localFileIdentity(m_options.filePath);
        if (!identity) {
            m_failureText = UploadFailureTexts::userMessageForNetworkError(identity.failure());
            co_return 1;
        }
        const bool finished = co_await attemptOnce(attempt, attempts, identity.value());
        if (m_createdFileID)
            co_return 0; // the record goes once the id is out (forgetUpload)
        if (finished || attempt == attempts)
            break;
        // Overwrites the failed or retrying status of this attempt. The last attempt leaves the
        // loop earlier, so its status is still available to the fallback text below.
        m_task.status = UploadTask::Status{UploadTask::State::waiting, {}};
        // The wait doubles from 1 s: 1, 2, 4, 8, 16, then 2^5 = 32 capped at 30 for the sixth and
        // later attempts. Capping the exponent also keeps the power small for large attempt
        // numbers.
        const double wait = std::min(30.0, std::pow(2.0, std::min<qint64>(attempt - 1, 5)));
        co_await Async::sleepFor(std::chrono::milliseconds(static_cast<qint64>(wait * 1000)));
    }
    // Multipart failures set no m_failureText here, so their message is taken from the task
    // status. The generic text covers the rest, including a run with no attempts.
    if (m_failureText.isEmpty())
        m_failureText = m_task.status.state == UploadTask::State::failed && !m_task.status.failureMessage.isEmpty()
                            ? m_task.status.failureMessage
                            : QStringLiteral("O envio não terminou.");
    co_return 1;
}

// Makes one attempt. True means stop, whether by success or final failure; false asks run() to try
// again.
QCoro::Task<bool> DriveUploadTool::attemptOnce(qint64 attempt, qint64 attempts, LocalFileIdentity identity)
{
    // Continue a partial upload only when its record was written for the file as
    // it is now; anything else starts over from zero.
    std::optional<PendingTransfer> record = m_store.find(m_task.id);
    std::optional<QString> resumeText = record ? record->resumeUploadURI : std::nullopt;
    const qint64 resumeCount = record ? record->bytesTransferred : 0;
    // resumeUploadURI holds one of two things: a multipart marker, recognised by its prefix, or
    // the address of a resumable session. Parsing yields a value only for the former.
    auto marker = UploadIdentifiers::MultipartResumeMarker::parse(resumeText);
    const bool hasResumeState = resumeText.has_value() || resumeCount > 0;
    // No text, or a session address, passes trivially. Text with the marker prefix must parse and
    // carry the present identity.
    const bool markerAgrees = !resumeText || !resumeText->startsWith(UploadIdentifiers::markerPrefix)
                              || (marker && marker->localFileIdentity == identity);
    const bool recordAgrees = record && record->localFileIdentity && *record->localFileIdentity == identity;
    // Progress without a stored identity is not enough to continue: a record with 5 MB sent but no
    // localFileIdentity restarts. A fresh record with neither falls through to the next branch and
    // merely gains its identity.
    if ((record && record->localFileIdentity && !(*record->localFileIdentity == identity))
        || (hasResumeState && !(markerAgrees && recordAgrees))) {
        co_await restartSafely(identity);
        // restartSafely() changes only the store. Without these resets the stale address or marker
        // would still be used below.
        resumeText.reset();
        marker.reset();
    } else if (record) {
        record->localFileIdentity = identity;
        record->fileSize = identity.size;
        m_store.upsert(*record);
    }

    m_task.status = UploadTask::Status{UploadTask::State::uploading, {}};
    const qint64 size = identity.size;
    const QString mime = UploadIdentifiers::mimeType(m_options.filePath);
    // A retry keeps the name recorded in the marker, even if it differs from the local file name.
    const QString remoteName = marker ? marker->fileName : QFileInfo(m_options.filePath).fileName();
    std::optional<QUrl> sessionURL;
    // Text left without a parsed marker is a session address here, since an unparsable marker was
    // reset above.
    if (!marker && resumeText)
        sessionURL = QUrl(*resumeText);

    // A file of exactly the limit still goes as multipart. An existing session is continued even
    // for a small file.
    if (size <= DriveUploadProtocol::multipartLimit && !sessionURL) {
        DriveUploadProtocol::MultipartAttempt multipart;
        multipart.taskID = m_task.id;
        multipart.filePath = m_options.filePath;
        multipart.uploadName = remoteName;
        multipart.folderID = m_options.folderID;
        multipart.token = m_options.token;
        multipart.attempt = attempt;
        multipart.attempts = attempts;
        // Passes on the id from the earlier request, so the retry refers to the same file rather
        // than a new one.
        multipart.knownFileID = marker ? std::optional<QString>(marker->createID) : std::nullopt;
        multipart.expected = identity;
        const bool finished = co_await m_protocol.uploadFileMultipart(multipart);
        if (m_task.status.state == UploadTask::State::done)
            m_createdFileID = m_task.remoteFileID ? m_task.remoteFileID : m_markerFileID;
        co_return finished;
    }
    if (sessionURL) {
        // The server's offset takes precedence over the record's byte count, which may be out of
        // step after an interruption.
        auto offset = co_await m_protocol.queryResumableOffset(*sessionURL, size);
        if (!offset) {
            // Only an expired session is replaced at once, within the same attempt. Other failures
            // keep the address, so a later attempt can query it again.
            if (!offset.failure().is(UploadError::Case::expiredResumableSession))
                co_return co_await failTask(offset.failure(), m_task.id, remoteName, size, attempt, attempts);
            m_store.updateResumeUploadURI(m_task.id, std::nullopt);
            auto start = co_await m_protocol.startResumableSession(m_task.id, m_options.token, remoteName, mime, size,
                                                                   m_options.folderID);
            co_return co_await handleSessionStart(std::move(start), size, mime, remoteName, attempt, attempts, identity);
        }
        m_store.updateBytesTransferred(m_task.id, offset.value());
        co_return co_await sendThroughSession(*sessionURL, offset.value(), size, mime, remoteName, attempt, attempts,
                                              identity);
    }
    auto start = co_await m_protocol.startResumableSession(m_task.id, m_options.token, remoteName, mime, size,
                                                           m_options.folderID);
    co_return co_await handleSessionStart(std::move(start), size, mime, remoteName, attempt, attempts, identity);
}

// Acts on the result of opening a session: sends from byte 0, falls back to multipart, asks for a
// retry, or gives up with the failure text.
QCoro::Task<bool> DriveUploadTool::handleSessionStart(DriveUploadProtocol::SessionStart start, qint64 size,
                                                      QString mime, QString remoteName, qint64 attempt,
                                                      qint64 attempts, LocalFileIdentity identity)
{
    if (start.sessionURL) {
        // The session's address is on disk before its first byte goes out: a second
        // run continues this session rather than opening another.
        m_store.updateResumeUploadURI(m_task.id, start.sessionURL->toString(QUrl::FullyEncoded));
        co_await m_protocol.persistRecordsNow();
        co_return co_await sendThroughSession(*start.sessionURL, 0, size, mime, remoteName, attempt, attempts,
                                              identity);
    }
    const QString text = start.failureText.value_or(QStringLiteral("Falha ao iniciar upload"));
    // A small file gets here only after its earlier session expired, because without a session
    // attemptOnce() would have sent it as multipart already.
    if (!start.isFinal && size <= DriveUploadProtocol::multipartLimit) {
        DriveUploadProtocol::MultipartAttempt multipart{m_task.id, m_options.filePath, remoteName, m_options.folderID,
                                                        m_options.token, attempt, attempts, std::nullopt, identity};
        const bool finished = co_await m_protocol.uploadFileMultipart(multipart);
        if (m_task.status.state == UploadTask::State::done)
            m_createdFileID = m_task.remoteFileID ? m_task.remoteFileID : m_markerFileID;
        co_return finished;
    }
    if (!start.isFinal && attempt < attempts) {
        m_task.markRetrying(attempt, attempts, text);
        co_return false;
    }
    m_failureText = text;
    co_return true;
}

// Sends the rest of the file from offset, which is 0 for a new session or the position the server
// reported. A successful reply supplies the file id directly.
QCoro::Task<bool> DriveUploadTool::sendThroughSession(QUrl sessionURL, qint64 offset, qint64 size, QString mime,
                                                      QString remoteName, qint64 attempt, qint64 attempts,
                                                      LocalFileIdentity identity)
{
    auto sent = co_await m_protocol.uploadChunks(m_task.id, sessionURL, m_options.filePath, size, mime, offset,
                                                 identity);
    if (sent) {
        m_createdFileID = sent.value().id;
        co_return true;
    }
    const UploadFailure &failure = sent.failure();
    // In this case the upload completed before the change was noticed, so a file may exist on
    // Drive and has to be trashed before starting over.
    if (const UploadError *error = failure.uploadError();
        error && error->kind == UploadError::Case::localFileChangedAfterCompletion)
        co_return co_await discardChangedUpload(m_task.id, m_options.filePath, remoteName, error->createdFileID,
                                                attempt, attempts);
    if (failure.is(UploadError::Case::localFileChanged)) {
        const auto current = co_await LocalFileIdentityReader::localFileIdentity(m_options.filePath);
        if (!current) {
            const UploadFailure unreadable = UploadError::make(UploadError::Case::localReadFailed);
            co_return co_await failTask(unreadable, m_task.id, remoteName, 0, attempt, attempts);
        }
        // Reset even when no attempt is left, so that a later run starts from zero with the
        // current identity.
        co_await restartSafely(current.value());
        if (attempt < attempts)
            co_return false;
        m_failureText = failure.localizedDescription();
        co_return true;
    }
    co_return co_await failTask(failure, m_task.id, remoteName, size, attempt, attempts);
}

// Decides between retry and final failure. The unnamed parameters are ignored, since m_task is the
// only task. An expired session is erased from the record first, so the next attempt opens a new
// one.
QCoro::Task<bool> DriveUploadTool::failTask(UploadFailure error, QUuid, QString, qint64, qint64 attempt,
                                            qint64 attempts)
{
    if (error.is(UploadError::Case::expiredResumableSession)) {
        m_store.updateResumeUploadURI(m_task.id, std::nullopt);
        m_store.updateBytesTransferred(m_task.id, 0);
        co_await m_protocol.persistRecordsNow();
    }
    const QString text = UploadFailureTexts::userMessageForNetworkError(error);
    if (attempt < attempts) {
        // Intermediate failures show only this text; the specific message is kept for the last
        // attempt.
        m_task.status = UploadTask::Status::failed(QStringLiteral("Upload interrompido — tentando novamente…"));
        co_return false;
    }
    // The record stays: a second run continues from it rather than risk a copy.
    m_failureText = text;
    co_return true;
}

// Trashes the file created from changed content, then prepares a restart with the file as it is
// now. Without a newFileID there is nothing to trash.
QCoro::Task<bool> DriveUploadTool::discardChangedUpload(QUuid, QString filePath, QString, std::optional<QString> newFileID,
                                                        qint64 attempt, qint64 attempts)
{
    if (newFileID) {
        const bool trashed = co_await DriveFileChecks::trashDriveFile(*m_protocol.sessions().api, *newFileID,
                                                                      m_options.token);
        // Final even with attempts left, since another upload would add a second copy beside the
        // one that could not be removed.
        if (!trashed) {
            m_failureText = kChangedCopyKept;
            m_store.remove(m_task.id);
            co_await m_protocol.persistRecordsNow();
            co_return true;
        }
    }
    const auto current = co_await LocalFileIdentityReader::localFileIdentity(filePath);
    if (!current) {
        m_failureText = UploadError::make(UploadError::Case::localReadFailed).errorDescription();
        co_return true;
    }
    co_await restartSafely(current.value());
    if (attempt < attempts)
        co_return false;
    m_failureText = UploadError::make(UploadError::Case::localFileChanged).errorDescription();
    co_return true;
}
