/*
 * Carries one file to Drive through a loop of attempts. Each attempt reads the file's identity,
 * decides whether stored resume state still fits it, and then settles the remote name and sends
 * the bytes, either as one multipart request or through a resumable session. The steps of an
 * attempt return a bool: true means the task has reached its resting state, false asks the loop
 * for another attempt. Progress lives in the task held by the manager and in the stored transfer
 * record, which must be kept in step so that a later run can continue. Pauses and cancels are
 * noticed after waits, by looking at the stop token or the task again.
 */
#include "uploads/manager/SingleFileUploadRunner.h"

#include "conflicts/ConflictCoordinator.h"
#include "foundation/ByteCountText.h"
#include "foundation/concurrency/Sleeper.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "platform/SystemUptime.h"
#include "uploads/manager/UploadManager.h"
#include "uploads/manager/UploadQueueHost.h"
#include "uploads/manager/UploadServices.h"
#include "uploads/protocol/LocalFileIdentityReader.h"
#include "uploads/protocol/SessionUriPolicy.h"
#include "uploads/protocol/UploadIdentifiers.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace {

const QString kChecking = QStringLiteral("Verificando arquivo");
const QString kCheckingSpace = QStringLiteral("Verificando espaço no Drive");
const QString kCheckingConflict = QStringLiteral("Verificando conflito");
const QString kSkipped = QStringLiteral("Ignorado");
const QString kQueryingResume = QStringLiteral("Consultando retomada");
const QString kStarting = QStringLiteral("Iniciando upload");
const QString kRestarting = QStringLiteral("Reiniciando upload");
const QString kStartFailed = QStringLiteral("Falha ao iniciar upload");
const QString kRunnerPaused = QStringLiteral("Pausado");

QString fileNameOfPath(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Coroutines below never build a class temporary inside ?: (g++ 12 destroys such
// a temporary a second time when the frame goes); these helpers do it for them.
QString completionSizeText(qint64 size)
{
    return size > 0 ? ByteCountText::fileStyle(size) : QString();
}

// A marker wins because it belongs to a multipart upload already begun under its name. Next comes
// a name settled earlier, and the local file name is used only when nothing has been decided.
QString remoteNameFor(const std::optional<UploadIdentifiers::MultipartResumeMarker> &marker,
                      const std::optional<QString> &resolved, const QString &filePath)
{
    if (marker)
        return marker->fileName;
    if (resolved)
        return *resolved;
    return fileNameOfPath(filePath);
}

// A warning does not undo the completion: the task is done and the warning stays visible as its
// phase text. Without an id in the response, the remote id and link keep their former values.
void markCompleted(UploadTask &task, const std::optional<QString> &warning,
                   const ResumableProtocol::UploadCompletionResponse &response)
{
    task.status = {UploadTask::State::done, {}};
    task.progress = 1.0;
    task.phaseMessage = warning.value_or(QString());
    if (response.id) {
        task.remoteFileID = response.id;
        task.remoteLink = response.webViewLink ? *response.webViewLink : driveWebFileLink(*response.id);
    }
}

}

SingleFileUploadRunner::SingleFileUploadRunner(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

// A missing, zero or negative setting gives 3 attempts, so the loop in runTask runs at least once.
qint64 SingleFileUploadRunner::maxAttempts(const UserDefaults &defaults)
{
    const qint64 stored = defaults.integer(SettingKeys::maxUploadRetries).value_or(0);
    return stored >= 1 ? stored : 3;
}

// The wait doubles from one second: attempts 1, 2, 3, 4 and 5 give 1, 2, 4, 8 and 16 seconds. From
// attempt 6 the exponent stays at 5, and the resulting 32 is cut to 30. Clamping the exponent also
// keeps the shift within range for any attempt number.
double SingleFileUploadRunner::retryWaitSeconds(qint64 attempt)
{
    const qint64 exponent = std::min<qint64>(std::max<qint64>(attempt - 1, 0), 5);
    return std::min(30.0, static_cast<double>(qint64(1) << exponent));
}

// The margin is one percent of what is left to send, at most 10 MiB: 100 MiB left gives 1 MiB, and
// 2 GiB left gives the full 10 MiB. Below 100 bytes it is 0, which also covers a negative
// remainder when more bytes are counted as sent than the file has.
qint64 SingleFileUploadRunner::quotaMargin(qint64 remaining)
{
    if (remaining < 100)
        return 0;
    return std::min<qint64>(remaining / 100, 10LL * 1024 * 1024);
}

void SingleFileUploadRunner::setPhase(const QUuid &taskID, const QString &text)
{
    m_deps.host.updateTask(taskID, [&](UploadTask &task) { task.phaseMessage = text; });
}

// ---- The run ----------------------------------------------------------------------

QCoro::Task<void> SingleFileUploadRunner::runTask(QUuid taskID, QString filePath, QString folderID,
                                                  std::optional<QString> resumeText, qint64 resumeCount,
                                                  std::stop_token stop)
{
    if (stop.stop_requested())
        co_return;
    if (m_deps.needsDriveAuthorizationUpgrade && m_deps.needsDriveAuthorizationUpgrade())
        co_return;
    const UploadTask *task = m_deps.manager.findTask(taskID);
    if (!task || task->isPausedOrCancelled())
        co_return;
    // A name settled by an earlier run (before a pause or a relaunch) is this
    // upload's again while it runs.
    if (task->resolvedRemoteName)
        m_names.reserve(task->accountEmail, folderID, *task->resolvedRemoteName, taskID);
    // Copied out before the first co_await, and the task pointer is not used after it, since the
    // manager's tasks may change while this coroutine is suspended.
    const std::optional<ConfirmedSource> confirmed = task->confirmedSource;
    const qint64 attempts = maxAttempts(m_deps.defaults);
    // Attempts count from 1. The identity is read anew in each one, so an edit made to the file
    // during the wait is noticed before any resume state is used.
    for (qint64 attempt = 1; attempt <= attempts; ++attempt) {
        auto identity = co_await LocalFileIdentityReader::localFileIdentity(filePath, confirmed);
        bool finished = false;
        if (!identity) {
            // An unreadable file before the last attempt shows "tentando novamente":
            // the next attempt follows, so the task never rests in that state.
            finished = co_await m_deps.host.failTask(identity.failure(), taskID, fileNameOfPath(filePath), 0, attempt,
                                                     attempts);
        } else {
            const AttemptResume resume = settleResumeState(taskID, attempt, resumeText, resumeCount, identity.value());
            finished = co_await uploadFile(taskID, filePath, folderID, attempt, attempts, resume.text, resume.count,
                                           identity.value(), stop);
        }
        // The last attempt leaves here too, so it is followed by neither a waiting status nor a
        // pointless delay.
        if (finished || m_deps.manager.isPausedOrCancelled(taskID) || attempt == attempts)
            break;
        m_deps.host.updateTask(taskID, [](UploadTask &waiting) { waiting.status = {UploadTask::State::waiting, {}}; });
        const auto wait = std::chrono::duration<double>(retryWaitSeconds(attempt));
        co_await Async::sleepFor(std::chrono::duration_cast<std::chrono::nanoseconds>(wait), stop);
        // A stop can end the sleep early, and starting another attempt then would overwrite the
        // status that the pause or cancel has set.
        if (stop.stop_requested())
            break;
    }
    // Every way out of the loop passes here, and the early returns above happen before a name is
    // held. The settled name stays in the task, so a later run can reserve it again.
    m_names.release(taskID);
}

// Decides whether this attempt may continue earlier work. Resume state is used only when the
// file's present identity equals the one stored in the record, and also the one in the marker if
// there is one. Otherwise the transfer is reset and an empty result makes the attempt start from
// nothing, because joining bytes of two versions would produce a corrupt file.
SingleFileUploadRunner::AttemptResume SingleFileUploadRunner::settleResumeState(const QUuid &taskID, qint64 attempt,
                                                                                const std::optional<QString> &runText,
                                                                                qint64 runCount,
                                                                                const LocalFileIdentity &identity)
{
    const std::optional<PendingTransfer> record = m_deps.store.find(taskID);
    AttemptResume resume;
    // The stored address is the most recent one. The text given to the run serves only the first
    // attempt, since later ones would otherwise revive an address that an earlier attempt had
    // dropped.
    if (record && record->resumeUploadURI)
        resume.text = record->resumeUploadURI;
    else if (attempt == 1)
        resume.text = runText;
    resume.count = record ? record->bytesTransferred : (attempt == 1 ? runCount : 0);

    // A pending replacement counts as resume state even with no bytes sent, because the user's
    // answer was given for a particular version of the file.
    const bool hasResumeState = resume.text || resume.count > 0 || (record && record->pendingReplacementFileID);
    const bool isMarker = resume.text && resume.text->startsWith(UploadIdentifiers::markerPrefix);
    const auto marker = UploadIdentifiers::MultipartResumeMarker::parse(resume.text);
    // A session address carries no identity and passes here, leaving the decision to the record.
    // Text with the marker prefix that fails to parse counts as a disagreement.
    const bool markerAgrees = !isMarker || (marker && marker->localFileIdentity == identity);
    const bool recordAgrees = record && record->localFileIdentity && *record->localFileIdentity == identity;
    const bool recordDiffers = record && record->localFileIdentity && !(*record->localFileIdentity == identity);
    // A record with a different identity resets in any case. A record without an identity but with
    // 5000 bytes transferred resets too, because nothing proves which file those bytes came from.
    // The same record with no bytes, no address and no replacement goes on and receives its
    // identity below.
    if (recordDiffers || (hasResumeState && !(markerAgrees && recordAgrees))) {
        m_deps.manager.resetForSafeRestart(taskID, identity);
        return {};
    }
    refreshRecord(taskID, identity);
    return resume;
}

// Only an existing record is updated; none is created here. It is read again from the store so
// that its other fields survive the write, and the replacement id is taken from the live task,
// which makes the user's answer last beyond this run.
void SingleFileUploadRunner::refreshRecord(const QUuid &taskID, const LocalFileIdentity &identity)
{
    std::optional<PendingTransfer> record = m_deps.store.find(taskID);
    if (!record)
        return;
    record->localFileIdentity = identity;
    const UploadTask *task = m_deps.manager.findTask(taskID);
    record->pendingReplacementFileID = task ? task->pendingReplacementFileID : std::nullopt;
    m_deps.store.upsert(*record);
}

// Returns true so that callers can end the attempt with its result: these failures are not
// retried. It writes no history entry and does not touch the stored record.
bool SingleFileUploadRunner::failTerminally(const QUuid &taskID, const QString &filePath, const QString &message)
{
    m_deps.host.updateTask(taskID, [&](UploadTask &task) {
        task.status = UploadTask::Status::failed(message);
        task.phaseMessage.clear();
    });
    m_deps.host.notifyUploadFailed(fileNameOfPath(filePath), message);
    return true;
}

// ---- One attempt --------------------------------------------------------------------

QCoro::Task<bool> SingleFileUploadRunner::uploadFile(QUuid taskID, QString filePath, QString folderID, qint64 attempt,
                                                     qint64 attempts, std::optional<QString> resumeText,
                                                     qint64 resumeCount, LocalFileIdentity identity,
                                                     std::stop_token stop)
{
    m_deps.host.updateTask(taskID, [](UploadTask &task) {
        task.status = {UploadTask::State::uploading, {}};
        task.phaseMessage = kChecking;
    });
    // The token is requested in each attempt, so a retry does not depend on one obtained before
    // the wait.
    const std::optional<QString> token = co_await m_deps.host.accessToken(taskID, false);
    if (!token)
        co_return failTerminally(taskID, filePath, QStringLiteral("Sessão expirada"));
    const auto attributes = LocalFileIdentityReader::localFileAttributes(filePath);
    if (!attributes) {
        if (attributes.failure().is(UploadError::Case::localReadFailed))
            co_return failTerminally(taskID, filePath, QStringLiteral("Arquivo inacessível"));
        co_return failTerminally(taskID, filePath,
                                 QStringLiteral("Arquivo não encontrado: ") + attributes.failure().localizedDescription());
    }
    const qint64 fileSize = attributes.value().size;
    const bool hasRoom = co_await hasRoomInDrive(taskID, fileSize, resumeCount);
    if (!hasRoom)
        co_return failTerminally(taskID, filePath, driveFullText);

    const QString mimeType = UploadIdentifiers::mimeType(filePath);
    // The resume text has two forms, a multipart marker or a session address, and whatever does
    // not parse as a marker is treated as an address. A broken marker does not get this far,
    // because settleResumeState has already discarded it.
    const auto marker = UploadIdentifiers::MultipartResumeMarker::parse(resumeText);
    const std::optional<QString> resolved = m_deps.manager.resolvedRemoteName(taskID);
    QString remoteName = remoteNameFor(marker, resolved, filePath);
    std::optional<QUrl> sessionURL;
    if (!marker && resumeText) {
        const QUrl url(*resumeText, QUrl::StrictMode);
        // A session address is a capability for the file's bytes: one read from
        // the record that does not point at the Drive upload host is dropped, and
        // the upload opens a session of its own.
        if (url.isValid() && SessionUriPolicy::isAcceptableSessionUri(url)) {
            sessionURL = url;
        } else {
            // The address and the byte count are cleared together, since the count means nothing
            // without the session that holds those bytes.
            m_deps.store.updateResumeUploadURI(taskID, std::nullopt);
            m_deps.store.updateBytesTransferred(taskID, 0);
        }
    }

    // Drive is searched for a conflict only when nothing has fixed the name yet. With a session, a
    // marker or a settled name, asking again could question the user twice about the same upload.
    if (!sessionURL && !marker && !resolved) {
        const NameDecision decision = co_await settleRemoteName(taskID, filePath, folderID, remoteName, *token,
                                                                fileSize, attempt, attempts, identity, stop);
        if (decision.finished)
            co_return *decision.finished;
        remoteName = decision.name;
    }

    // A small file that already has a session stays with it, so the bytes Drive holds are not sent
    // again.
    if (fileSize <= DriveUploadProtocol::multipartLimit && !sessionURL) {
        DriveUploadProtocol::MultipartAttempt multipart;
        multipart.taskID = taskID;
        multipart.filePath = filePath;
        multipart.uploadName = remoteName;
        multipart.folderID = folderID;
        multipart.token = *token;
        multipart.attempt = attempt;
        multipart.attempts = attempts;
        // Hands over the id recorded in the marker, so the protocol can relate this attempt to the
        // earlier one.
        if (marker)
            multipart.knownFileID = marker->createID;
        multipart.expected = identity;
        co_return co_await m_deps.protocol.uploadFileMultipart(std::move(multipart), stop);
    }
    if (sessionURL) {
        setPhase(taskID, kQueryingResume);
        // Drive's own answer sets the position to continue from. The local count may lag behind or
        // run ahead of what actually arrived.
        auto offset = co_await m_deps.protocol.queryResumableOffset(*sessionURL, fileSize, stop);
        // All failures of the query go this way, not just expiry; restartExpiredSession tells them
        // apart.
        if (!offset)
            co_return co_await restartExpiredSession(offset.failure(), taskID, remoteName, *token, fileSize, mimeType,
                                                     folderID, filePath, attempt, attempts, identity, stop);
        m_deps.store.updateBytesTransferred(taskID, offset.value());
        m_deps.store.updateResumeUploadURI(taskID, sessionURL->toString(QUrl::FullyEncoded));
        const QDateTime start = QDateTime::currentDateTimeUtc();
        // The same offset becomes the task's starting progress and the first byte to send, so the
        // display and the transfer agree.
        const qint64 held = offset.value();
        m_deps.host.updateTask(taskID, [&](UploadTask &task) { task.markStarting(start, held, fileSize); });
        co_return co_await runResumableSession(taskID, filePath, remoteName, fileSize, mimeType, *sessionURL, held,
                                               start, attempt, attempts, identity, stop);
    }
    setPhase(taskID, kStarting);
    auto started = co_await m_deps.protocol.startResumableSession(taskID, *token, remoteName, mimeType, fileSize,
                                                                  folderID, stop);
    co_return co_await handleSessionStart(std::move(started), taskID, filePath, remoteName, folderID, *token, fileSize,
                                          mimeType, attempt, attempts, identity, false, stop);
}

// Answers yes whenever the quota cannot be judged: another account, no storage service, no
// figures, or a limit of zero or less. Only figures that show too little space, confirmed after a
// refresh, stop the upload.
QCoro::Task<bool> SingleFileUploadRunner::hasRoomInDrive(QUuid taskID, qint64 fileSize, qint64 resumeCount)
{
    // The quota on hand is the current account's only.
    const QString email = m_deps.manager.accountEmail(taskID);
    QString current;
    if (m_deps.currentAccountEmail)
        current = m_deps.currentAccountEmail();
    if (email.isEmpty() || email != current || !m_deps.services.storage)
        co_return true;
    std::optional<DriveStorageInfo> storage = m_deps.services.storage();
    if (!storage || storage->limit <= 0)
        co_return true;
    // Only the unsent part needs room. For a 200 MiB file with 100 MiB already sent, 100 MiB plus
    // a 1 MiB margin is required, and free space must exceed 101 MiB, not just equal it.
    const qint64 remaining = fileSize - resumeCount;
    const qint64 needed = std::max<qint64>(remaining, 0);
    const qint64 required = needed + quotaMargin(remaining);
    // The figures on hand are enough for a yes, which spares most uploads a request. A no may rest
    // on old numbers, so it leads to the refresh below.
    if (required < std::max<qint64>(storage->limit - storage->used, 0))
        co_return true;
    setPhase(taskID, kCheckingSpace);
    if (m_deps.services.refreshStorage)
        co_await m_deps.services.refreshStorage();
    // Read again because the earlier copy predates the refresh. If no usable figures remain, the
    // upload goes ahead.
    storage = m_deps.services.storage();
    const bool full = storage && storage->limit > 0 && required >= std::max<qint64>(storage->limit - storage->used, 0);
    co_return !full;
}

// Returns either a verdict that ends the attempt, passed on unchanged by uploadFile, or a name to
// upload under. In the second case the name has been stored in the task, so later attempts skip
// the search and the question.
QCoro::Task<SingleFileUploadRunner::NameDecision>
SingleFileUploadRunner::settleRemoteName(QUuid taskID, QString filePath, QString folderID, QString remoteName,
                                         QString token, qint64 fileSize, qint64 attempt, qint64 attempts,
                                         LocalFileIdentity identity, std::stop_token stop)
{
    setPhase(taskID, kCheckingConflict);
    const QString account = m_deps.manager.accountEmail(taskID);
    auto found = co_await SameNameFiles::findSameNameFile(m_deps.api, remoteName, folderID, token, stop);
    if (!found) {
        // A cancelled lookup is not reported as a failure; the attempt just ends and leaves the
        // task's status as the pause or cancel set it.
        if (found.failure().isCancellation())
            co_return NameDecision{true, {}};
        const bool finished = co_await m_deps.host.failTask(found.failure(), taskID, remoteName, fileSize, attempt,
                                                            attempts);
        co_return NameDecision{finished, {}};
    }
    if (!found.value()) {
        // The task is updated before the record is refreshed, in this branch and the ones below,
        // because refreshRecord copies the replacement id from the task.
        m_names.reserve(account, folderID, remoteName, taskID);
        m_deps.host.updateTask(taskID, [&](UploadTask &task) { task.resolvedRemoteName = remoteName; });
        refreshRecord(taskID, identity);
        co_return NameDecision{std::nullopt, remoteName};
    }
    const ExistingDriveFileInfo existing = *found.value();
    ConflictInfo info;
    if (m_deps.services.describeConflict)
        info = co_await m_deps.services.describeConflict(filePath, existing);
    // The run is suspended here until an answer arrives, so everything about the task must be
    // looked up again afterwards.
    const ConflictResolution answer = co_await m_deps.conflicts.requestResolution(info, taskID, stop);
    // A cancel or a pause releases the question with "ignore"; that is not the
    // user keeping the existing file, so the run ends here without a verdict.
    if (stop.stop_requested() || m_deps.manager.isPausedOrCancelled(taskID))
        co_return NameDecision{true, {}};
    switch (answer) {
    case ConflictResolution::replace:
        // The existing file is left alone for now. Its id is only noted, and completeUpload has
        // the host deal with it after the new copy has arrived, so a failed upload does not cost
        // the user the original.
        m_names.reserve(account, folderID, remoteName, taskID);
        m_deps.host.updateTask(taskID, [&](UploadTask &task) {
            task.pendingReplacementFileID = existing.id;
            task.resolvedRemoteName = remoteName;
        });
        refreshRecord(taskID, identity);
        co_return NameDecision{std::nullopt, remoteName};
    case ConflictResolution::rename: {
        QString candidate;
        // Numbers are always applied to the first name: "foto.jpg" leads to "foto (2).jpg", then
        // "foto (3).jpg", never "foto (2) (3).jpg". Each candidate must be free both among the
        // held names and in Drive. The table is asked first because that needs no request.
        for (qint64 n = 2;; ++n) {
            candidate = SameNameFiles::numberedName(remoteName, n);
            // A name another upload of this queue settled on is taken, even while
            // Drive does not show it yet.
            if (m_names.isHeldByOther(account, folderID, candidate, taskID))
                continue;
            auto probe = co_await SameNameFiles::findSameNameFile(m_deps.api, candidate, folderID, token, stop);
            if (!probe) {
                if (probe.failure().isCancellation())
                    co_return NameDecision{true, {}};
                const bool finished = co_await m_deps.host.failTask(probe.failure(), taskID, remoteName, fileSize,
                                                                    attempt, attempts);
                co_return NameDecision{finished, {}};
            }
            // The table is checked a second time because another upload may have taken the name
            // while the probe was waiting. From here to the reservation nothing suspends, so on
            // the main thread no other upload can get in between.
            if (!probe.value() && !m_names.isHeldByOther(account, folderID, candidate, taskID))
                break;
        }
        m_names.reserve(account, folderID, candidate, taskID);
        m_deps.host.updateTask(taskID, [&](UploadTask &task) {
            // Under a new name nothing is to be replaced, so an id left from an earlier answer
            // must not lead to the removal of the existing file.
            task.pendingReplacementFileID.reset();
            task.resolvedRemoteName = candidate;
        });
        refreshRecord(taskID, identity);
        co_return NameDecision{std::nullopt, candidate};
    }
    case ConflictResolution::ignore:
    case ConflictResolution::ask:
        break;
    }
    // An answer of "ask" that comes back undecided is handled like "ignore", so nothing is
    // uploaded without a clear choice. Removing the record keeps the skipped file from being
    // resumed later.
    m_deps.store.remove(taskID);
    m_deps.host.updateTask(taskID, [](UploadTask &task) {
        task.status = {UploadTask::State::skipped, {}};
        task.phaseMessage = kSkipped;
    });
    co_return NameDecision{true, {}};
}

// ---- Sessions -------------------------------------------------------------------------

QCoro::Task<bool> SingleFileUploadRunner::handleSessionStart(DriveUploadProtocol::SessionStart start, QUuid taskID,
                                                             QString filePath, QString uploadName, QString folderID,
                                                             QString token, qint64 fileSize, QString mimeType,
                                                             qint64 attempt, qint64 attempts,
                                                             LocalFileIdentity identity, bool afterExpiry,
                                                             std::stop_token stop)
{
    if (start.sessionURL) {
        const QUrl sessionURL = *start.sessionURL;
        // Stored before the first byte is sent, so an interruption at any later point leaves an
        // address to continue from.
        m_deps.store.updateResumeUploadURI(taskID, sessionURL.toString(QUrl::FullyEncoded));
        const QDateTime startedAt = QDateTime::currentDateTimeUtc();
        // A session just opened holds nothing: it is sent from its first byte.
        if (!afterExpiry)
            m_deps.host.updateTask(taskID, [&](UploadTask &task) { task.markStarting(startedAt, 0, fileSize); });
        co_return co_await runResumableSession(taskID, filePath, uploadName, fileSize, mimeType, sessionURL, 0,
                                               startedAt, attempt, attempts, identity, stop);
    }
    const QString text = start.failureText.value_or(kStartFailed);
    // If the task was paused or cancelled while the session was being opened, the failure is of no
    // interest, and reporting it would overwrite that status.
    if (m_deps.manager.isPausedOrCancelled(taskID))
        co_return true;
    // A failure that is not final has two ways on. A small file is sent as multipart within the
    // same attempt; it arrives here after its old session expired, since uploadFile otherwise
    // sends small files that way from the start. A larger file returns false while attempts
    // remain: with 3 allowed, attempts 1 and 2 retry and the third falls through to the failure
    // below.
    if (!start.isFinal) {
        if (fileSize <= DriveUploadProtocol::multipartLimit) {
            DriveUploadProtocol::MultipartAttempt multipart;
            multipart.taskID = taskID;
            multipart.filePath = filePath;
            multipart.uploadName = uploadName;
            multipart.folderID = folderID;
            multipart.token = token;
            multipart.attempt = attempt;
            multipart.attempts = attempts;
            multipart.expected = identity;
            co_return co_await m_deps.protocol.uploadFileMultipart(std::move(multipart), stop);
        }
        if (attempt < attempts) {
            m_deps.host.updateTask(taskID, [&](UploadTask &task) { task.markRetrying(attempt, attempts, text); });
            co_return false;
        }
    }
    // Reached for a final failure, or for a large file with no attempts left. Unlike
    // failTerminally, this ending also adds a history entry.
    m_deps.manager.removeRecordKeepingResume(taskID);
    m_deps.host.updateTask(taskID, [&](UploadTask &task) {
        task.status = UploadTask::Status::failed(text);
        task.phaseMessage.clear();
    });
    m_deps.host.notifyUploadFailed(uploadName, text);
    m_deps.host.addHistoryEntry(
        {uploadName, EntryStatus::failed, std::nullopt, std::nullopt, m_deps.manager.accountEmail(taskID)});
    co_return true;
}

// Only an expired session is replaced by a new one within the same attempt. Other failures go to
// the host, which decides between a retry and the end.
QCoro::Task<bool> SingleFileUploadRunner::restartExpiredSession(UploadFailure failure, QUuid taskID, QString uploadName,
                                                                QString token, qint64 fileSize, QString mimeType,
                                                                QString folderID, QString filePath, qint64 attempt,
                                                                qint64 attempts, LocalFileIdentity identity,
                                                                std::stop_token stop)
{
    if (!failure.is(UploadError::Case::expiredResumableSession))
        co_return co_await m_deps.host.failTask(failure, taskID, uploadName, fileSize, attempt, attempts);
    // The dead address is dropped before a new session is requested, so that if the request fails,
    // the next attempt does not find the old one in the record.
    m_deps.store.updateResumeUploadURI(taskID, std::nullopt);
    setPhase(taskID, kRestarting);
    auto started = co_await m_deps.protocol.startResumableSession(taskID, token, uploadName, mimeType, fileSize,
                                                                  folderID, stop);
    co_return co_await handleSessionStart(std::move(started), taskID, filePath, uploadName, folderID, token, fileSize,
                                          mimeType, attempt, attempts, identity, true, stop);
}

QCoro::Task<bool> SingleFileUploadRunner::runResumableSession(QUuid taskID, QString filePath, QString uploadName,
                                                              qint64 fileSize, QString mimeType, QUrl sessionURL,
                                                              qint64 startOffset, QDateTime start, qint64 attempt,
                                                              qint64 attempts, LocalFileIdentity identity,
                                                              std::stop_token stop)
{
    // A stop that came before any sending skips the transfer and goes straight to the pause or
    // cancel handling at the end.
    if (!stop.stop_requested()) {
        m_deps.host.updateTask(taskID, [&](UploadTask &task) {
            // The offset is held between 0 and the file size, so the checkpoint starts from a
            // possible position: -1 becomes 0, and an offset beyond the end becomes the size.
            task.persistenceCheckpointBytes = std::min(fileSize, std::max<qint64>(0, startOffset));
            task.persistenceCheckpointAt = systemUptime();
        });
        auto sent = co_await m_deps.protocol.uploadChunks(taskID, sessionURL, filePath, fileSize, mimeType,
                                                          startOffset, identity, std::nullopt, nullptr, stop);
        if (sent)
            co_return co_await completeUpload(taskID, uploadName, fileSize, startOffset, start, sent.take());
        const UploadFailure &failure = sent.failure();
        // In this case the upload had finished before the change was noticed, so a file exists in
        // Drive and its id is passed on to be dealt with. A change found earlier, handled below,
        // leads to a restart without such an id.
        if (failure.is(UploadError::Case::localFileChangedAfterCompletion))
            co_return co_await m_deps.host.discardChangedUpload(taskID, filePath, uploadName,
                                                                failure.uploadError()->createdFileID, attempt,
                                                                attempts);
        if (!failure.isCancellation()) {
            if (failure.is(UploadError::Case::localFileChanged))
                co_return co_await m_deps.host.restartAfterLocalChange(taskID, filePath, uploadName, attempt,
                                                                       attempts);
            co_return co_await m_deps.host.failTask(failure, taskID, uploadName, fileSize, attempt, attempts);
        }
    }
    // A pause and a cancel both arrive as a cancellation, and only the task's state tells them
    // apart. A pause keeps the record, address included, so the session can be continued. Any
    // other state, or a missing task, is closed as cancelled.
    const UploadTask *task = m_deps.manager.findTask(taskID);
    if (task && task->status.state == UploadTask::State::paused) {
        m_deps.host.updateTask(taskID, [](UploadTask &paused) {
            paused.phaseMessage = kRunnerPaused;
            paused.speed = 0;
        });
        co_return true;
    }
    // Without the record there is nothing to resume, which is what separates a cancel from the
    // pause above.
    m_deps.store.remove(taskID);
    m_deps.host.updateTask(taskID, [](UploadTask &cancelled) {
        cancelled.status = {UploadTask::State::cancelled, {}};
        cancelled.phaseMessage.clear();
    });
    m_deps.host.addHistoryEntry(
        {uploadName, EntryStatus::cancelled, std::nullopt, std::nullopt, m_deps.manager.accountEmail(taskID)});
    co_return true;
}

QCoro::Task<bool> SingleFileUploadRunner::completeUpload(QUuid taskID, QString uploadName, qint64 fileSize,
                                                         qint64 startOffset, QDateTime start,
                                                         ResumableProtocol::UploadCompletionResponse response)
{
    // Measured with the wall clock, so a clock set back can make it zero or negative. The average
    // speed is then left out, which also avoids a division by zero.
    const double duration = static_cast<double>(start.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    const UploadTask *task = m_deps.manager.findTask(taskID);
    // The speed of this run counts only the bytes this run sent, not what an
    // earlier run had already placed in the session.
    const qint64 bytes = task ? task->bytesUploaded : fileSize;
    // For a 100 MB file continued at 60 MB, 40 MB count; sent in 8 seconds, that is 5 MB per
    // second, not 12.5.
    const qint64 sentNow = std::max<qint64>(0, bytes - std::max<qint64>(0, startOffset));
    std::optional<qint64> averageSpeed;
    if (duration > 0)
        averageSpeed = static_cast<qint64>(static_cast<double>(sentNow) / duration);
    // Runs before the task is marked done because its warning becomes the final phase text. The
    // record is removed only afterwards, so the replacement id stays stored until the original has
    // been handled.
    const std::optional<QString> warning = co_await m_deps.host.replaceOriginal(taskID, response.id);
    m_deps.store.remove(taskID);
    m_deps.host.updateTask(taskID, [&](UploadTask &done) { markCompleted(done, warning, response); });
    const QString sizeText = completionSizeText(fileSize);
    m_deps.host.notifyUploadCompleted(uploadName, sizeText);
    // The user gets both notices when the upload succeeded but the original raised a warning. The
    // status and the history entry still say completed.
    if (warning)
        m_deps.host.notifyUploadFailed(uploadName, *warning);
    m_deps.host.addHistoryEntry({uploadName, EntryStatus::completed, duration, averageSpeed,
                                 m_deps.manager.accountEmail(taskID)});
    // The view is reloaded last, when the new file is in place and the original has been dealt
    // with, so one refresh shows both changes.
    co_await m_deps.host.reloadCurrentFolder();
    co_return true;
}
