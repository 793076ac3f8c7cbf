// A small file in one multipart request under a Drive id chosen in advance, and the
// completion of such an upload.
#include "uploads/protocol/DriveUploadProtocol.h"

#include "foundation/ByteCountText.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/TransferPersistenceStore.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"
#include "foundation/ByteCountText.h"
#include "platform/SystemUptime.h"
#include "uploads/protocol/LocalFileIdentityReader.h"
#include "uploads/protocol/UploadIdentifiers.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

using ResumableProtocol::UploadCompletionResponse;

namespace {

constexpr auto kMultipartIdleTimeout = std::chrono::seconds(60);

// The `fields` list asks Drive for the three members that decodeCompletionResponse reads.
QUrl multipartUploadUrl()
{
    QUrl url = GoogleEndpoints::current().upload(QStringLiteral("files"));
    url.setQuery(QStringLiteral("uploadType=multipart&supportsAllDrives=true&fields=id,name,webViewLink"));
    return url;
}

// Gives a file found in Drive the shape of an upload reply, so that finishMultipartUpload treats
// both alike.
UploadCompletionResponse replyOf(const DriveFileChecks::MultipartFileVerification &file)
{
    return {file.id, file.name, file.webViewLink};
}

// A file that cannot be examined counts as changed, since nothing proves it is still the same.
bool sameIdentity(const UploadOutcome<LocalFileIdentity> &current, const LocalFileIdentity &expected)
{
    return current.ok() && current.value() == expected;
}

}

// Tells a pause from a cancellation by the task's state, which must therefore be set before the
// request is stopped. A pause keeps the stored record, and with it the chosen Drive id for a later
// attempt; a cancellation removes the record.
QCoro::Task<bool> DriveUploadProtocol::handleMultipartCancellation(QUuid taskID, QString uploadName)
{
    const UploadTask *task = m_host.findTask(taskID);
    if (task && task->status.state == UploadTask::State::paused) {
        m_host.updateTask(taskID, [](UploadTask &paused) {
            paused.phaseMessage = QStringLiteral("Pausado");
            paused.speed = 0;
        });
        co_return true;
    }
    // Cancelled by the user, or no longer listed: the upload has ended. Whoever
    // cancelled it, it gets its "cancelled" history entry, as a resumable upload does.
    m_store.remove(taskID);
    m_host.updateTask(taskID, [](UploadTask &cancelled) {
        cancelled.status = UploadTask::Status{UploadTask::State::cancelled, {}};
        cancelled.phaseMessage.clear();
    });
    m_host.addHistoryEntry({uploadName, EntryStatus::cancelled, std::nullopt, std::nullopt, m_host.accountEmail(taskID)});
    co_return true;
}

// Settles the Drive id first, stores it, reads the file into memory, checks that the file is still
// the expected one, and only then sends. An attempt whose file turns out to exist in Drive already
// skips to finishMultipartUpload. After a dropped connection or an unclear status it looks the
// file up by its id before it reports a failure, because the request may have succeeded.
QCoro::Task<bool> DriveUploadProtocol::uploadFileMultipart(MultipartAttempt attempt, std::stop_token stop)
{
    const QUuid taskID = attempt.taskID;
    const QString mime = UploadIdentifiers::mimeType(attempt.filePath);
    // The same key serves the lookup, the body's appProperties and the later verification, which
    // is how a file from an earlier attempt is recognized.
    const QString uploadKey =
        UploadIdentifiers::makeUploadKey(taskID, UploadIdentifiers::singleFileScope, attempt.expected);
    const auto fail = [&](const UploadFailure &error, qint64 fileSize) {
        return m_host.failTask(error, taskID, attempt.uploadName, fileSize, attempt.attempt,
                               attempt.attempts);
    };

    // The Drive id: never one of Drive's choosing, so that a retry cannot make a copy.
    std::optional<DriveFileChecks::MultipartFileVerification> found;
    QString fileID;
    // With a known id there is no lookup and the request is sent again under that id. If an
    // earlier attempt made the file, the conflict reply leads to the read-back below.
    if (!attempt.knownFileID) {
        auto lookup = co_await DriveFileChecks::findCreatedFileByUploadKey(*m_sessions.upload, uploadKey,
                                                                          attempt.folderID, attempt.token, stop);
        // A failed lookup ends the attempt. Going on with a new id could make a second copy of a
        // file that is already there.
        if (!lookup)
            co_return co_await fail(lookup.failure(), 0);
        found = lookup.value();
    }
    if (found) {
        m_multipartCreateIDs.insert(uploadKey, found->id);
        fileID = found->id;
    } else {
        auto generated = co_await generateDriveFileID(uploadKey, attempt.token, attempt.knownFileID, stop);
        if (!generated)
            co_return co_await fail(generated.failure(), 0);
        fileID = generated.value();
    }

    // The id reaches the disk before any byte of the file is read or sent, so that
    // a later attempt, or a later launch after a crash, sends the same id again.
    m_store.updateResumeUploadURI(
        taskID, UploadIdentifiers::MultipartResumeMarker{fileID, attempt.uploadName, attempt.expected}.encode());
    co_await persistRecordsNow();

    const QString filePath = attempt.filePath;
    const QString uploadName = attempt.uploadName;
    const QString folderID = attempt.folderID;
    // The measured size is the read limit, so a file grown by one byte fails during the read. One
    // that shrank passes the read and is caught by the identity comparison that follows.
    const qint64 limit = attempt.expected.size;
    // Arguments of co_await expressions are named values throughout: g++ 12 destroys
    // temporary lambdas, braced values and conditional results there twice.
    std::optional<QString> foundID;
    if (found)
        foundID = found->id;
    auto build = [=] {
        return MultipartBody::buildMultipartBody(filePath, fileID, uploadName, folderID, uploadKey, mime, limit);
    };
    auto built = co_await Async::runOnWorker(std::move(build));
    // A changed file takes the discard path; other read failures, and a worker that gave no
    // result, are reported as localReadFailed.
    if (!built || !*built) {
        if (built && built->failure().is(UploadError::Case::localFileChanged))
            co_return co_await m_host.discardChangedUpload(taskID, filePath, uploadName, foundID, attempt.attempt,
                                                           attempt.attempts);
        const UploadFailure unreadable = UploadError::make(UploadError::Case::localReadFailed);
        co_return co_await fail(unreadable, 0);
    }
    MultipartUploadPayload payload = built->take();

    // Compared after the bytes are in memory and before they are sent. A check before the read
    // would let a change during the read go unnoticed.
    const auto current = co_await LocalFileIdentityReader::localFileIdentity(filePath);
    if (!sameIdentity(current, attempt.expected))
        co_return co_await m_host.discardChangedUpload(taskID, filePath, uploadName, foundID, attempt.attempt,
                                                       attempt.attempts);

    MultipartCompletion completion;
    completion.taskID = taskID;
    completion.uploadName = uploadName;
    completion.fileSize = payload.fileSize;
    completion.uploadKey = uploadKey;
    completion.filePath = filePath;
    completion.expected = attempt.expected;
    completion.attempt = attempt.attempt;
    completion.attempts = attempt.attempts;

    if (found) {
        // An earlier attempt made the file: complete without a request.
        completion.reply = replyOf(*found);
        // No request is sent on this path, so the elapsed time covers little more than the last
        // identity check.
        completion.requestStartUptime = systemUptime();
        co_return co_await finishMultipartUpload(std::move(completion), stop);
    }

    m_host.updateTask(taskID, [&](UploadTask &task) {
        task.status = UploadTask::Status{UploadTask::State::uploading, {}};
        task.phaseMessage = QStringLiteral("Enviando");
        task.bytesUploaded = 0;
        task.bytesTotal = payload.fileSize;
        task.startedAt = QDateTime::currentDateTime();
    });

    // The loop repeats only after a 401 that brought a different token, and at most once; every
    // other outcome leaves the function.
    QString token = attempt.token;
    bool mayRefresh = true;
    const double requestStart = systemUptime();
    completion.requestStartUptime = requestStart;
    for (;;) {
        HttpRequest request;
        request.method = "POST";
        request.url = multipartUploadUrl();
        request.headers.set("Authorization", "Bearer " + token.toUtf8());
        request.headers.set("Content-Type", payload.contentType());
        // Copied, not moved: the body is needed again if the request is repeated with a new token.
        request.body = payload.body;
        request.idleTimeout = kMultipartIdleTimeout;
        request.maxMemoryBodyBytes = 1024 * 1024;
        const HttpResult result = co_await m_sessions.upload->send(std::move(request), stop);

        if (result.error) {
            // Tested before the verification, which uses the same stop token. A stop counts as a
            // cancellation even when the request ended with some other error.
            if (result.error->isCancellation() || stop.stop_requested())
                co_return co_await handleMultipartCancellation(taskID, uploadName);
            // A dropped connection may have come after Drive made the file.
            const auto verified = co_await DriveFileChecks::fetchMultipartVerification(
                *m_sessions.upload, fileID, uploadKey, folderID, token, stop);
            // Without a verified file the original network error is reported, not the outcome of
            // this lookup.
            if (verified) {
                completion.reply = replyOf(*verified);
                co_return co_await finishMultipartUpload(std::move(completion), stop);
            }
            const UploadFailure failure = UploadFailure::fromHttp(*result.error);
            co_return co_await fail(failure, payload.fileSize);
        }

        const double elapsed = systemUptime() - requestStart;
        const int status = result.response.status;
        if (status == 0) {
            const UploadFailure failure = UploadFailure::badServerResponse();
            co_return co_await fail(failure, payload.fileSize);
        }
        // When no token comes back, or the same one, the 401 falls through to the plain failure at
        // the end of the loop. So does a second 401 after a renewal.
        if (status == 401 && mayRefresh) {
            const std::optional<QString> renewed = co_await m_host.accessToken(taskID, true);
            if (renewed && *renewed != token) {
                mayRefresh = false;
                token = *renewed;
                continue;
            }
        }
        if (status == 409 || status == 408 || status == 429 || (status >= 500 && status <= 599)) {
            // Unclear: 409 is also Drive's answer when the id is taken by the file
            // an earlier attempt made. Read it back before counting anything.
            const auto verified = co_await DriveFileChecks::fetchMultipartVerification(
                *m_sessions.upload, fileID, uploadKey, folderID, token, stop);
            if (verified) {
                completion.reply = replyOf(*verified);
                co_return co_await finishMultipartUpload(std::move(completion), stop);
            }
            const UploadFailure failure = UploadError::httpErrorOfReply(status, result.response.body);
            co_return co_await fail(failure, payload.fileSize);
        }
        if (status >= 200 && status <= 299) {
            const auto decoded = ResumableProtocol::decodeCompletionResponse(result.response.body);
            // A 2xx whose body cannot be decoded still means the file was made, and its id is
            // known because this side chose it.
            completion.reply = decoded ? *decoded : UploadCompletionResponse{fileID, uploadName, std::nullopt};
            completion.duration = elapsed;
            co_return co_await finishMultipartUpload(std::move(completion), stop);
        }
        const UploadFailure failure = UploadError::httpErrorOfReply(status, result.response.body);
        co_return co_await fail(failure, payload.fileSize);
    }
}

// The common end of a direct reply, a verified file and a file found before sending. The source is
// checked once more, then the original is replaced, and only then is the stored record removed, so
// an interruption during the replacement leaves the record for a later launch.
QCoro::Task<bool> DriveUploadProtocol::finishMultipartUpload(MultipartCompletion completion, std::stop_token stop)
{
    (void)stop; // the completion runs to its end: the file is already in Drive
    const QUuid taskID = completion.taskID;
    const std::optional<QString> newFileID = completion.reply ? completion.reply->id : std::nullopt;
    const auto current = co_await LocalFileIdentityReader::localFileIdentity(completion.filePath);
    // The new file's id goes along because the upload has already made a file in Drive from the
    // earlier contents.
    if (!sameIdentity(current, completion.expected)) {
        m_multipartCreateIDs.remove(completion.uploadKey);
        co_return co_await m_host.discardChangedUpload(taskID, completion.filePath, completion.uploadName, newFileID,
                                                       completion.attempt, completion.attempts);
    }
    // The direct 2xx path supplies a duration; the others are timed up to this point. The floor
    // keeps the divisions below finite: 5,000,000 bytes in 2.5 s give 2,000,000 bytes per second,
    // and a duration of 0 counts as 0.001 s.
    const double elapsed = std::max(0.001, completion.duration.value_or(systemUptime() - completion.requestStartUptime));
    m_multipartCreateIDs.remove(completion.uploadKey);

    // A problem with the original does not fail the upload. The task still becomes done, with the
    // warning as its phase message and in a notification of its own.
    const std::optional<QString> warning = co_await m_host.replaceOriginal(taskID, newFileID);
    m_store.remove(taskID);
    const qint64 fileSize = completion.fileSize;
    m_host.updateTask(taskID, [&](UploadTask &task) {
        task.status = UploadTask::Status{UploadTask::State::done, {}};
        task.progress = 1.0;
        task.speed = static_cast<double>(fileSize) / elapsed;
        task.bytesUploaded = fileSize;
        task.bytesTotal = fileSize;
        task.phaseMessage = warning.value_or(QString());
        if (newFileID) {
            task.remoteFileID = *newFileID;
            // The reply can be dereferenced here because newFileID is set only when there is one.
            task.remoteLink = completion.reply->webViewLink.value_or(driveWebFileLink(*newFileID));
        }
    });
    // An empty file is announced with no size text at all.
    const QString sizeText = fileSize >= 1 ? ByteCountText::fileStyle(fileSize) : QString();
    m_host.notifyUploadCompleted(completion.uploadName, sizeText);
    if (warning)
        m_host.notifyUploadFailed(completion.uploadName, *warning);
    m_host.addHistoryEntry({completion.uploadName, EntryStatus::completed, elapsed,
                            static_cast<qint64>(static_cast<double>(fileSize) / elapsed),
                            m_host.accountEmail(taskID)});
    co_await m_host.reloadCurrentFolder();
    co_return true;
}
