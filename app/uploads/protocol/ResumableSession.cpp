// The resumable-upload protocol of Drive: opening a session, sending chunks,
// asking a session how much it holds.
#include "uploads/protocol/DriveUploadProtocol.h"

#include "drive/DriveErrorBody.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/concurrency/Sleeper.h"
#include "platform/SystemUptime.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"
#include "platform/http/RetryAfter.h"
#include "uploads/protocol/ChunkProgressRelay.h"
#include "uploads/protocol/DriveInputRules.h"
#include "uploads/protocol/LocalFileIdentityReader.h"
#include "uploads/protocol/SessionUriPolicy.h"
#include "uploads/protocol/UploadFailureTexts.h"

#include <QMetaObject>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

using ResumableProtocol::ReplyClass;
using ResumableProtocol::UploadCompletionResponse;

namespace {

constexpr auto kResumableRequestIdleTimeout = std::chrono::seconds(60);
// Replies of the session (a file resource, an error page) are small.
constexpr qint64 kResumableReplyLimit = 1024 * 1024;

// Rounds to the nearest nanosecond, so 1.5 gives 1,500,000,000 and a product just under a whole
// number is not cut down by one.
std::chrono::nanoseconds secondsToDuration(double seconds)
{
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

}

// Posts the metadata and takes the session's URL from the Location header. The result holds either
// that URL or a text for the user, with a flag for a refusal that is final. Network errors and
// unusable replies are not final; for a refused status the flag comes from the text's own
// classification.
QCoro::Task<DriveUploadProtocol::SessionStart>
DriveUploadProtocol::startResumableSession(QUuid taskID, QString token, QString fileName, QString mimeType,
                                           qint64 fileSize, QString parentID, std::stop_token stop)
{
    if (!DriveInputRules::isValidFolderID(parentID)) {
        // Refused before any request, as Drive refuses a folder it does not have.
        const auto text = UploadFailureTexts::userMessageForUploadHttpStatus(404, std::nullopt, std::nullopt);
        co_return SessionStart{std::nullopt, text.text, text.isFinal};
    }
    QUrl url = GoogleEndpoints::current().upload(QStringLiteral("files"));
    // The fields asked for here shape the reply that ends the session, where uploadChunks needs
    // the new file's id.
    url.setQuery(QStringLiteral("uploadType=resumable&supportsAllDrives=true&fields=id,name,webViewLink"));
    const nlohmann::json metadata = {{"name", fileName.toStdString()},
                                     {"parents", nlohmann::json::array({parentID.toStdString()})}};
    const QByteArray body = QByteArray::fromStdString(metadata.dump());

    bool refreshed = false;
    for (;;) {
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers.set("Authorization", "Bearer " + token.toUtf8());
        request.headers.set("Content-Type", "application/json; charset=UTF-8");
        request.headers.set("X-Upload-Content-Type", mimeType.toUtf8());
        request.headers.set("X-Upload-Content-Length", QByteArray::number(fileSize));
        request.body = body;
        request.idleTimeout = kResumableRequestIdleTimeout;
        request.maxMemoryBodyBytes = kResumableReplyLimit;
        const HttpResult result = co_await m_sessions.upload->send(std::move(request), stop);
        if (result.error)
            co_return SessionStart{std::nullopt, QStringLiteral("Erro de rede: ") + result.error->message, false};
        const int status = result.response.status;
        if (status == 0)
            co_return SessionStart{std::nullopt, QStringLiteral("Resposta inválida do servidor"), false};
        // The flag is set before the token is requested, so there is one renewal at most. If none
        // comes back, this same 401 goes on to the error text below.
        if (status == 401 && !refreshed) {
            refreshed = true;
            const std::optional<QString> renewed = co_await m_host.accessToken(taskID, true);
            if (renewed) {
                token = *renewed;
                continue;
            }
        }
        if (status < 200 || status > 299) {
            const auto text = UploadFailureTexts::userMessageForUploadHttpStatus(
                status, DriveErrorBody::driveErrorReason(result.response.body),
                DriveErrorBody::driveErrorMessage(result.response.body));
            co_return SessionStart{std::nullopt, text.text, text.isFinal};
        }
        // Without a Location header the URL stays empty and therefore invalid. Strict parsing also
        // turns a malformed one into an invalid URL, so all these cases end in the same refusal.
        const auto location = result.response.headers.value("Location");
        const QUrl sessionURL = location ? QUrl::fromEncoded(*location, QUrl::StrictMode) : QUrl();
        if (!sessionURL.isValid() || sessionURL.isRelative() || !SessionUriPolicy::isAcceptableSessionUri(sessionURL))
            co_return SessionStart{std::nullopt, QStringLiteral("Servidor não retornou URL de upload"), false};
        co_return SessionStart{sessionURL, std::nullopt, false};
    }
}

QCoro::Task<UploadOutcome<DriveUploadProtocol::StatusReply>>
DriveUploadProtocol::statusQuery(QUrl sessionURL, qint64 total, std::stop_token stop)
{
    if (!SessionUriPolicy::isAcceptableSessionUri(sessionURL))
        co_return UploadError::make(UploadError::Case::expiredResumableSession);
    HttpRequest request;
    request.method = "PUT";
    request.url = sessionURL;
    request.headers.set("Content-Range", "bytes */" + QByteArray::number(total));
    request.body = QByteArray(); // "Content-Length: 0"
    request.idleTimeout = kResumableRequestIdleTimeout;
    request.maxMemoryBodyBytes = kResumableReplyLimit;
    const HttpResult result = co_await m_sessions.upload->send(std::move(request), stop);
    if (result.error)
        co_return UploadFailure::fromHttp(*result.error);
    if (result.response.status == 0)
        co_return UploadFailure::badServerResponse();
    StatusReply reply;
    reply.status = result.response.status;
    reply.body = result.response.body;
    reply.range = result.response.headers.value("Range");
    // The reason in the body is needed because a 403 can mean full storage or a limit worth
    // waiting for.
    reply.replyClass = ResumableProtocol::classifyResumableResponse(reply.status,
                                                                    DriveErrorBody::driveErrorReason(reply.body));
    co_return reply;
}

// Reduces a status query to the offset from which to go on. A finished session gives `total`, and
// uploadChunks, started there, asks the session again before it sends anything, which is how it
// learns the new file's id.
QCoro::Task<UploadOutcome<qint64>> DriveUploadProtocol::queryResumableOffset(QUrl sessionURL, qint64 total,
                                                                            std::stop_token stop)
{
    auto queried = co_await statusQuery(sessionURL, total, stop);
    if (!queried)
        co_return queried.failure();
    const StatusReply &reply = queried.value();
    switch (reply.replyClass) {
    case ReplyClass::done:
        co_return total;
    case ReplyClass::resumeIncomplete: {
        const qint64 held = reply.heldBytes();
        // A server that claims more bytes than the file has is not to be believed.
        if (held > total)
            co_return UploadError::make(UploadError::Case::invalidResumeResponse);
        co_return held;
    }
    case ReplyClass::sessionExpired:
        co_return UploadError::make(UploadError::Case::expiredResumableSession);
    case ReplyClass::storageFull:
        co_return UploadError::make(UploadError::Case::driveStorageFull);
    // Classes without an offset or an error of their own are reported with the status and body as
    // received; nothing is retried here.
    case ReplyClass::retry:
    case ReplyClass::refreshAuthorization:
    case ReplyClass::fatal:
        break;
    }
    co_return UploadError::httpErrorOfReply(reply.status, reply.body);
}

// The last step of each successful route through uploadChunks. The source is examined again
// because it may have changed after its last chunk was checked. On a mismatch the failure carries
// the new file's id, since Drive already has that file. The tracker is a plain pointer, so the
// caller must keep it alive until this returns.
QCoro::Task<UploadOutcome<UploadCompletionResponse>>
DriveUploadProtocol::confirmCompletion(QUuid taskID, UploadCompletionResponse reply, QString filePath, qint64 total,
                                       LocalFileIdentity expected, double startUptime,
                                       std::optional<int> subFileIndex, UploadAggregateProgressTracker *tracker)
{
    // A file that cannot be examined any more counts as changed: what was sent can
    // no longer be vouched for.
    const auto identity = co_await LocalFileIdentityReader::localFileIdentity(filePath);
    if (!identity || !(identity.value() == expected))
        co_return UploadError::localFileChangedAfterCompletion(reply.id);
    publishProgress(taskID, total, total, startUptime, subFileIndex, tracker);
    co_return reply;
}

// Sends the file chunk by chunk until Drive names the file it made. Each pass either asks the
// session for its state, when confirmationNeeded is set, or sends one chunk from `offset`. What
// the server says it holds decides the next offset, not what was sent. Unclear replies lead to a
// status query and a resend, within a bounded number of attempts. Each success goes through
// confirmCompletion.
QCoro::Task<UploadOutcome<UploadCompletionResponse>>
DriveUploadProtocol::uploadChunks(QUuid taskID, QUrl sessionURL, QString filePath, qint64 total, QString mimeType,
                                  qint64 startOffset, LocalFileIdentity expected, std::optional<int> subFileIndex,
                                  std::shared_ptr<UploadAggregateProgressTracker> tracker, std::stop_token stop)
{
    const double t0 = systemUptime();
    // Keeps the start within 0 and `total`. An offset beyond the end becomes `total`, which leads
    // to a status query instead of a chunk of negative length.
    qint64 offset = std::min(total, std::max<qint64>(0, startOffset));
    // Read once, so a changed setting takes effect with the next call. At least one byte per chunk
    // keeps the loop moving.
    const qint64 chunk = std::max<qint64>(1, chunkSize());
    publishProgress(taskID, offset, total, t0, subFileIndex, tracker.get());
    if (!SessionUriPolicy::isAcceptableSessionUri(sessionURL))
        co_return UploadError::make(UploadError::Case::expiredResumableSession);

    // Once the session may hold every byte, only a 2xx reply with the new file's id
    // settles it: a 308 at the total means Drive has not made the file.
    bool confirmationNeeded = offset >= total;
    // Counts over the whole call and is not reset by a chunk that succeeds, so the retries are
    // bounded for the file, not for each chunk.
    int attempts = 0;
    const auto invalidResume = [] { return UploadError::make(UploadError::Case::invalidResumeResponse); };

    for (;;) {
        if (stop.stop_requested())
            co_return UploadFailure::cancellation();

        // An empty file comes here on its first pass, since offset and total are both 0; a chunk
        // for it would have no last byte to name. The flag is cleared first, so that a session
        // found to lack bytes goes back to sending.
        if (confirmationNeeded) {
            confirmationNeeded = false;
            auto queried = co_await statusQuery(sessionURL, total, stop);
            if (!queried)
                co_return queried.failure();
            const StatusReply &reply = queried.value();
            if (reply.replyClass == ReplyClass::done) {
                // A finished session that does not name its file is an invalid reply, not a
                // success: the new id is what the completion rests on.
                const auto made = reply.madeFile();
                if (!made)
                    co_return invalidResume();
                co_return co_await confirmCompletion(taskID, *made, filePath, total, expected, t0, subFileIndex,
                                                     tracker.get());
            }
            if (reply.replyClass == ReplyClass::sessionExpired)
                co_return UploadError::make(UploadError::Case::expiredResumableSession);
            if (reply.replyClass == ReplyClass::storageFull)
                co_return UploadError::make(UploadError::Case::driveStorageFull);
            if (reply.replyClass != ReplyClass::resumeIncomplete)
                co_return UploadError::httpErrorOfReply(reply.status, reply.body);
            const qint64 held = reply.heldBytes();
            // The attempt is counted only when bytes are lacking, because the first test ends the
            // call by itself. The count stops a session that keeps losing bytes from being
            // refilled forever.
            if (held >= total || ++attempts > maxChunkLoopRetries)
                co_return invalidResume();
            offset = held; // the session lacks bytes after all: send them again
            publishProgress(taskID, offset, total, t0, subFileIndex, tracker.get());
            continue;
        }

        // At this point offset is below total, so at least one byte is sent. With a total of 20
        // MiB, chunks of 8 MiB and an offset of 16 MiB, 4 MiB remain and the header reads "bytes
        // 16777216-20971519/20971520"; the last position is inclusive.
        const qint64 sent = std::min(total - offset, chunk);

        HttpRequest request;
        request.method = "PUT";
        request.url = sessionURL;
        request.headers.set("Content-Type", mimeType.toUtf8());
        request.headers.set("Content-Range", "bytes " + QByteArray::number(offset) + '-'
                                                 + QByteArray::number(offset + sent - 1) + '/'
                                                 + QByteArray::number(total));
        // The network thread reads the chunk's bytes from the file as it sends them,
        // into the HTTP layer's one upload buffer: each byte is read once, nothing
        // waits for a whole chunk to be read first, and no chunk sits in memory.
        request.body = HttpFileRange{filePath, offset, sent};
        // The file must still be the one the upload began with before a byte of
        // this chunk goes, so Drive never makes a file of mixed bytes from a file
        // that changed under the upload. The network thread checks it when it
        // starts reading the chunk: the connection never waits for a hop to a
        // worker and back between two chunks.
        const auto refusal = std::make_shared<std::optional<UploadFailure>>();
        // Runs on the network thread, so it captures copies and leaves its verdict in the shared
        // `refusal`, which this coroutine reads once send has returned. Returning false stops the
        // chunk before its bytes are read for sending.
        request.beforeFileBody = [refusal, filePath, expected] {
            const UploadOutcome<LocalFileIdentity> identity = LocalFileIdentityReader::computeQuickFingerprint(filePath);
            if (!identity)
                *refusal = identity.failure();
            else if (!(identity.value() == expected))
                *refusal = UploadFailure(UploadError::make(UploadError::Case::localFileChanged));
            return !refusal->has_value();
        };
        request.idleTimeout = kResumableRequestIdleTimeout;
        request.maxMemoryBodyBytes = kResumableReplyLimit;
        // A fixed copy for the callbacks: they add the bytes of this chunk to where it began,
        // whatever `offset` becomes later.
        const qint64 chunkStart = offset;
        const auto relay = std::make_shared<ChunkProgressRelay>(
            m_progressContext.get(), [this, taskID, chunkStart, total, t0, subFileIndex, tracker](qint64 sent) {
                return publishBytesInFlight(taskID, chunkStart + sent, total, t0, subFileIndex, tracker.get());
            });
        // With a total of 100 and a chunk that starts at 60, 39 bytes done are reported and 40 are
        // not.
        request.onSendProgress = [relay, chunkStart, total](std::int64_t done, std::int64_t) {
            // The file's last byte handed over is no end: its end is published
            // once Drive confirmed it.
            if (done > 0 && chunkStart + done < total)
                relay->report(done);
        };
        const HttpResult result = co_await m_sessions.upload->send(std::move(request), stop);
        // Comes before the result is judged: the code below may publish a lower offset, and
        // progress of this chunk has no place after that.
        relay->stop();
        // Must be tested before result.error. A refused body also ends the request, and the
        // general error would hide why.
        if (refusal->has_value())
            co_return **refusal;
        // A network error ends the call with no retry here, unlike an unclear HTTP status. A new
        // call can go on from the offset that queryResumableOffset gives.
        if (result.error) {
            // The file ended before the chunk did.
            if (result.error->code == UrlErrorCode::requestBodyStreamExhausted && result.error->posixErrno == 0)
                co_return UploadError::make(UploadError::Case::localReadFailed);
            co_return UploadFailure::fromHttp(*result.error);
        }
        const int status = result.response.status;
        if (status == 0)
            co_return UploadFailure::badServerResponse();

        if (status >= 200 && status <= 299) {
            const auto decoded = ResumableProtocol::decodeCompletionResponse(result.response.body);
            // The id is required, not just a readable body; without it the reply is treated like
            // one that could not be decoded.
            if (decoded && decoded->id)
                co_return co_await confirmCompletion(taskID, *decoded, filePath, total, expected, t0, subFileIndex,
                                                     tracker.get());
            // Drive made the file but the reply does not name it: ask the session.
            confirmationNeeded = true;
            // Counted so that a session which keeps answering 2xx without naming a file cannot
            // hold the loop forever.
            if (++attempts > maxChunkLoopRetries)
                co_return invalidResume();
            continue;
        }

        const ReplyClass replyClass =
            ResumableProtocol::classifyResumableResponse(status, DriveErrorBody::driveErrorReason(result.response.body));
        bool askOffset = false;
        switch (replyClass) {
        case ReplyClass::retry:
        case ReplyClass::refreshAuthorization: {
            // Tested before the wait, so that the user does not sit through a delay after which
            // nothing more would be tried.
            if (attempts >= maxChunkLoopRetries)
                co_return UploadError::httpErrorOfReply(status, result.response.body);
            if (replyClass == ReplyClass::refreshAuthorization) {
                // The renewed token is not used in this loop, as the chunk requests carry no
                // Authorization header. The session is asked for its offset next, as after a wait.
                co_await m_host.accessToken(taskID, true);
            } else {
                // A delay given by the server takes precedence. Otherwise it doubles with the
                // attempts made so far: 2, 4, 8 and 16 seconds, then 30, where the power would
                // give 32. The count is raised after the wait, so the first delay is 2 seconds.
                const double wait = RetryAfter::retryAfterDelay(result.response.headers.value("Retry-After"))
                                        .value_or(std::min(30.0, std::pow(2.0, attempts + 1)));
                setPhaseMessage(taskID, QStringLiteral("Limite do Drive — aguardando %1s")
                                            .arg(static_cast<qint64>(std::trunc(wait))));
                // A wait cut short by the stop token ends as a cancellation, not as an upload
                // error.
                const bool waited = co_await Async::sleepFor(secondsToDuration(wait), stop);
                if (!waited)
                    co_return UploadFailure::cancellation();
            }
            askOffset = true;
            break;
        }
        case ReplyClass::sessionExpired:
            co_return UploadError::make(UploadError::Case::expiredResumableSession);
        case ReplyClass::storageFull:
            co_return UploadError::make(UploadError::Case::driveStorageFull);
        case ReplyClass::fatal:
        // A 2xx has been dealt with above, so `done` does not arrive here; it is listed to keep
        // the switch complete.
        case ReplyClass::done:
            co_return UploadError::httpErrorOfReply(status, result.response.body);
        case ReplyClass::resumeIncomplete:
            break;
        }

        if (askOffset) {
            // Each round of waiting and asking costs one attempt, whatever the query answers. This
            // is what bounds the resends that follow an unusable answer.
            ++attempts;
            auto queried = co_await statusQuery(sessionURL, total, stop);
            if (!queried) {
                // Only a cancellation ends the call here. Other failures are tolerated, because
                // sending again from the old offset shows whether the session still works.
                if (queried.failure().isCancellation())
                    co_return queried.failure();
                continue; // resend from the offset the loop had
            }
            const StatusReply &reply = queried.value();
            // The chunk may have arrived in full although its reply said otherwise, in which case
            // the session already has its file.
            if (reply.replyClass == ReplyClass::done) {
                const auto made = reply.madeFile();
                if (!made)
                    co_return invalidResume();
                co_return co_await confirmCompletion(taskID, *made, filePath, total, expected, t0, subFileIndex,
                                                     tracker.get());
            }
            if (reply.replyClass != ReplyClass::resumeIncomplete)
                continue; // as a failed query: resend from the offset the loop had
            const qint64 held = reply.heldBytes();
            if (held >= total)
                co_return invalidResume();
            // The offset may move forward or back here, since the server may hold part of the
            // chunk or less than before. Going back cannot loop forever, because this path has
            // used an attempt.
            offset = std::clamp<qint64>(held, 0, total);
            publishProgress(taskID, offset, total, t0, subFileIndex, tracker.get());
            continue;
        }

        // 308 after a chunk.
        std::optional<qint64> held = ResumableProtocol::parseUploadRangeHeader(result.response.headers.value("Range"));
        // The reply does not say how much was stored, so the session is asked. This path counts no
        // attempt, which is why a failed or unclear answer ends the call instead of leading to a
        // resend.
        if (!held) {
            auto queried = co_await statusQuery(sessionURL, total, stop);
            if (!queried) {
                if (queried.failure().isCancellation())
                    co_return queried.failure();
                co_return invalidResume();
            }
            const StatusReply &reply = queried.value();
            if (reply.replyClass == ReplyClass::done) {
                const auto made = reply.madeFile();
                if (!made)
                    co_return invalidResume();
                co_return co_await confirmCompletion(taskID, *made, filePath, total, expected, t0, subFileIndex,
                                                     tracker.get());
            }
            if (reply.replyClass != ReplyClass::resumeIncomplete)
                co_return invalidResume();
            const qint64 queriedHeld = reply.heldBytes();
            if (queriedHeld >= total)
                co_return invalidResume(); // a status query's 308 at the total: Drive made no file
            held = queriedHeld;
        }
        // Demands real progress, because nothing else bounds this path: a server that stays at 8
        // MiB would be sent the same chunk without end. Less than the whole chunk is accepted, so
        // after sending 8 to 16 MiB a reply of 10 MiB continues from 10.
        if (*held > total || *held <= offset)
            co_return invalidResume();
        publishProgress(taskID, *held, total, t0, subFileIndex, tracker.get());
        offset = *held;
        // All bytes are held but no file has been named yet, so the next pass asks the session
        // instead of sending.
        if (offset >= total)
            confirmationNeeded = true;
    }
}
