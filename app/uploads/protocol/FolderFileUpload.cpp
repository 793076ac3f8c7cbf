// One attempt at one file of a folder upload.
#include "uploads/protocol/DriveUploadProtocol.h"

#include "foundation/HandledErrorReporter.h"
#include "foundation/concurrency/RunOn.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpResponse.h"
#include "platform/http/HttpSession.h"
#include "uploads/protocol/LocalFileIdentityReader.h"
#include "uploads/protocol/ResumableProtocol.h"
#include "uploads/protocol/UploadIdentifiers.h"

#include <QFileInfo>

#include <chrono>
#include <utility>

using ResumableProtocol::ReplyClass;

namespace {

constexpr auto kFolderFileIdleTimeout = std::chrono::seconds(60);

// What one trip to a worker learns of a folder's file before any request is sent
// for it: its identity and, for a small file, its bytes, read whole between two
// looks at the file that found the same identity. So the bytes are the file under
// that identity, whenever the id they go under arrives.
struct FolderFileReading {
    UploadOutcome<LocalFileIdentity> identity = UploadError::make(UploadError::Case::localReadFailed);
    std::optional<QByteArray> bytes; // none: a large file, or unreadable or changing while read
};

FolderFileReading readFolderFile(const QString &path, qint64 multipartLimit)
{
    FolderFileReading reading;
    reading.identity = LocalFileIdentityReader::computeQuickFingerprint(path);
    if (!reading.identity || reading.identity.value().size > multipartLimit)
        return reading;
    auto bytes = MultipartBody::readFileBytes(path, reading.identity.value().size);
    if (!bytes)
        return reading;
    const auto after = LocalFileIdentityReader::computeQuickFingerprint(path);
    if (after && after.value() == reading.identity.value())
        reading.bytes = bytes.take();
    return reading;
}

}

QCoro::Task<std::optional<QString>> DriveUploadProtocol::uploadFolderFile(FolderFile file, std::stop_token stop)
{
    const std::optional<QString> unconfirmed;
    const QString terminal = terminalKey(file.taskID, file.relativePath);
    if (m_terminalFolderUploadPaths.contains(terminal))
        co_return unconfirmed;
    // One trip to a worker for everything the file is asked before the requests.
    auto readOnWorker = [path = file.filePath] { return readFolderFile(path, multipartLimit); };
    auto read = co_await Async::runOnWorker(std::move(readOnWorker));
    if (!read || !read->identity)
        co_return unconfirmed;
    const LocalFileIdentity identity = read->identity.value();
    if (!co_await settleEarlierFolderFileAttempt(terminal, identity, file.folderID, file.token, stop))
        co_return unconfirmed;
    // The path and the total follow the file as it is now, not as the folder scan
    // saw it: a file that grew since would otherwise be sent cut to the old size
    // and pass every later check.
    const qint64 size = identity.size;
    const QString mime = UploadIdentifiers::mimeType(file.filePath);
    const QString name = QFileInfo(file.filePath).fileName();

    if (size > multipartLimit)
        co_return co_await uploadLargeFolderFile(std::move(file), terminal, identity, name, mime, stop);

    if (!read->bytes)
        co_return unconfirmed; // unreadable, or changed while it was read: nothing asked, nothing sent

    const QString uploadKey = UploadIdentifiers::makeUploadKey(file.taskID, file.relativePath, identity);
    auto generated = co_await generateDriveFileID(uploadKey, file.token, std::nullopt, stop);
    if (!generated) {
        const UploadError *error = generated.failure().uploadError();
        if (error && error->kind == UploadError::Case::httpError && error->status == 401)
            co_await m_host.accessToken(file.taskID, true);
        co_return unconfirmed;
    }
    const QString fileID = generated.value();

    const MultipartUploadPayload payload =
        MultipartBody::assembleMultipartBody(*read->bytes, fileID, name, file.folderID, uploadKey, mime);
    read->bytes.reset();

    // From here Drive may make the file without the reply saying so.
    m_folderFileAttempts.insert(terminal, FolderFileAttempt{identity, std::nullopt, fileID, uploadKey});

    HttpRequest request;
    request.method = "POST";
    QUrl url = GoogleEndpoints::current().upload(QStringLiteral("files"));
    url.setQuery(QStringLiteral("uploadType=multipart&supportsAllDrives=true&fields=id,name,webViewLink"));
    request.url = url;
    request.headers.set("Authorization", "Bearer " + file.token.toUtf8());
    request.headers.set("Content-Type", payload.contentType());
    request.body = payload.body;
    request.idleTimeout = kFolderFileIdleTimeout;
    request.maxMemoryBodyBytes = 1024 * 1024;
    // Drive answers 2xx only once it made the file from the bytes it received: the
    // file is looked at again right then, on the network thread as the head comes
    // in, rather than on a worker after the reply reached this thread. The bytes
    // may have been read well before the request went; a file that changed since
    // does not match here, and its copy is trashed below.
    const auto atReply = std::make_shared<std::optional<UploadOutcome<LocalFileIdentity>>>();
    request.onResponseHead = [atReply, filePath = file.filePath](const HttpResponseHead &head) {
        if (head.status >= 200 && head.status <= 299)
            atReply->emplace(LocalFileIdentityReader::computeQuickFingerprint(filePath));
        return HttpHeadVerdict::proceed();
    };
    const HttpResult result = co_await m_sessions.simple->send(std::move(request), stop);

    bool readBack = false;
    if (result.error) {
        readBack = true; // the reply may have been lost after Drive made the file
    } else if (result.response.status == 409) {
        readBack = true;
    } else if (result.response.status == 401) {
        co_await m_host.accessToken(file.taskID, true);
        co_return unconfirmed;
    } else if (result.response.status < 200 || result.response.status > 299) {
        co_return unconfirmed;
    }
    if (readBack) {
        const auto verified = co_await DriveFileChecks::fetchMultipartVerification(*m_sessions.upload, fileID, uploadKey,
                                                                                  file.folderID, file.token, stop);
        if (!verified)
            co_return unconfirmed;
    }

    // A reply read back instead looks at the file only now, after Drive confirmed it.
    std::optional<UploadOutcome<LocalFileIdentity>> third;
    if (!readBack)
        third = std::move(*atReply);
    if (!third) {
        auto looked = co_await LocalFileIdentityReader::localFileIdentity(file.filePath);
        third = std::move(looked);
    }
    m_multipartCreateIDs.remove(uploadKey);
    m_folderFileAttempts.remove(terminal);
    if (*third && third->value() == identity) {
        if (file.tracker)
            file.tracker->update(file.index, size);
        co_return fileID;
    }
    // The copy in Drive is not the file as it is now: it must not stay.
    co_await discardFolderFileCopy(terminal, fileID, file.token);
    co_return unconfirmed;
}

QCoro::Task<std::optional<QString>> DriveUploadProtocol::uploadLargeFolderFile(FolderFile file, QString terminal,
                                                                                LocalFileIdentity identity,
                                                                                QString name, QString mimeType,
                                                                                std::stop_token stop)
{
    const std::optional<QString> unconfirmed;
    const qint64 size = identity.size;
    std::optional<QUrl> sessionURL;
    qint64 startOffset = 0;
    const auto kept = m_folderFileAttempts.constFind(terminal);
    if (kept != m_folderFileAttempts.constEnd() && kept->sessionURL) {
        // An earlier attempt's session holds part of the file, or all of it when only
        // Drive's reply to the last chunk was lost: ask it before sending anything.
        // (One opened for other bytes of the file was settled before this.)
        const QUrl keptURL = *kept->sessionURL;
        auto held = co_await queryResumableOffset(keptURL, size, stop);
        if (held) {
            sessionURL = keptURL;
            startOffset = held.value();
        } else if (held.failure().is(UploadError::Case::expiredResumableSession)
                   || held.failure().is(UploadError::Case::invalidResumeResponse)) {
            // Gone, or a session that says it made no file: a new one cannot duplicate it.
            m_folderFileAttempts.remove(terminal);
        } else {
            co_return unconfirmed; // it may still hold the file: the next attempt asks again
        }
    }

    if (!sessionURL) {
        const SessionStart started =
            co_await startResumableSession(file.taskID, file.token, name, mimeType, size, file.folderID, stop);
        if (!started.sessionURL)
            co_return unconfirmed;
        sessionURL = started.sessionURL;
        m_folderFileAttempts.insert(terminal, FolderFileAttempt{identity, sessionURL, QString(), QString()});
    }

    auto sent = co_await uploadChunks(file.taskID, *sessionURL, file.filePath, size, mimeType, startOffset, identity,
                                      file.index, file.tracker, stop);
    if (sent) {
        m_folderFileAttempts.remove(terminal);
        if (file.tracker)
            file.tracker->update(file.index, size);
        co_return sent.value().id;
    }
    const UploadFailure &failure = sent.failure();
    if (failure.is(UploadError::Case::expiredResumableSession) || failure.is(UploadError::Case::localFileChanged))
        m_folderFileAttempts.remove(terminal);
    if (failure.is(UploadError::Case::localFileChangedAfterCompletion)) {
        m_folderFileAttempts.remove(terminal);
        // Drive made the file from bytes the local file no longer has.
        if (const auto &created = failure.uploadError()->createdFileID)
            co_await discardFolderFileCopy(terminal, *created, file.token);
    }
    co_return unconfirmed;
}

QCoro::Task<bool> DriveUploadProtocol::settleEarlierFolderFileAttempt(QString terminal, LocalFileIdentity identity,
                                                                      QString folderID, QString token,
                                                                      std::stop_token stop)
{
    const auto kept = m_folderFileAttempts.constFind(terminal);
    if (kept == m_folderFileAttempts.constEnd() || kept->identity == identity)
        co_return true; // nothing left, or left for these very bytes: the attempt continues it
    // The file changed since an attempt whose outcome Drive never told. A copy that
    // attempt completed is this upload's own (its session made it, or it carries
    // the attempt's upload key) and holds bytes the file no longer has: it goes
    // before anything new is sent. Until Drive answers the question, nothing is sent.
    const FolderFileAttempt earlier = *kept;
    std::optional<QString> staleCopy;
    if (earlier.sessionURL) {
        auto asked = co_await statusQuery(*earlier.sessionURL, earlier.identity.size, stop);
        if (!asked)
            co_return asked.failure().is(UploadError::Case::expiredResumableSession) && !stop.stop_requested();
        const StatusReply &reply = asked.value();
        if (reply.replyClass == ReplyClass::done) {
            const auto decoded = ResumableProtocol::decodeCompletionResponse(reply.body);
            if (!decoded || !decoded->id)
                co_return false; // complete, but without a name for the copy: ask again
            staleCopy = decoded->id;
        } else if (reply.replyClass != ReplyClass::resumeIncomplete && reply.replyClass != ReplyClass::sessionExpired) {
            co_return false;
        }
    } else {
        auto found = co_await DriveFileChecks::findCreatedFileByUploadKey(*m_sessions.upload, earlier.uploadKey,
                                                                          folderID, token, stop);
        if (!found)
            co_return false;
        if (found.value())
            staleCopy = found.value()->id;
        m_multipartCreateIDs.remove(earlier.uploadKey);
    }
    m_folderFileAttempts.remove(terminal);
    if (staleCopy) {
        co_await discardFolderFileCopy(terminal, *staleCopy, token);
        if (m_terminalFolderUploadPaths.contains(terminal))
            co_return false;
    }
    co_return true;
}

QCoro::Task<void> DriveUploadProtocol::discardFolderFileCopy(QString terminal, QString fileID, QString token)
{
    const bool trashed = co_await DriveFileChecks::trashDriveFile(*m_sessions.api, fileID, token);
    if (!trashed) {
        // A copy stays that the user did not ask for; further attempts would add more.
        m_terminalFolderUploadPaths.insert(terminal);
        HandledErrorReporter::captureMessage(
            QStringLiteral("Arquivo local mudou e o novo upload não pôde ser descartado"), ReportLevel::error);
    }
}
