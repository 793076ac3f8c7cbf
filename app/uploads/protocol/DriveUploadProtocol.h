#pragma once

#include "foundation/PendingTransfer.h"
#include "foundation/ProgressThrottle.h"
#include "uploads/protocol/DriveFileChecks.h"
#include "uploads/protocol/MultipartBody.h"
#include "uploads/protocol/ResumableProtocol.h"
#include "uploads/protocol/UploadAggregateProgressTracker.h"
#include "uploads/protocol/UploadError.h"
#include "uploads/protocol/UploadHost.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

class HttpSession;
class TransferPersistenceStore;

// The wire side of uploads to Drive: resumable sessions (open, chunks, offset
// queries, progress), multipart uploads of small files under pre-generated ids that
// never leave a second copy, the upload of one file of a folder, and the completion
// of a multipart upload. The upload queue owns one and reaches it from its own
// thread (the main thread); every operation suspends, never blocks, while requests,
// file reads, identities and waits run elsewhere. Task changes, tokens, failure
// decisions, notices and history go through the UploadHost.
//
// Guarantees the callers rely on:
// - An upload is reported done only after Drive answered 2xx with the new file's id
//   and the local file still had the identity the upload started from.
// - A multipart upload's Drive id is in its pending record, on disk, before a byte
//   of the file is sent.
// - The file's bytes go only to a session address on the configured upload host;
//   session addresses and tokens appear in no text, log or report.
// - Memory does not grow with the file: a chunk's bytes are read from the file once,
//   as they are sent, through the HTTP layer's upload buffer; only a multipart body
//   (at most 5 MiB) is held whole.
class DriveUploadProtocol
{
public:
    struct Sessions {
        HttpSession *upload = nullptr; // sessions, chunks, multipart bodies, JSON requests
        HttpSession *simple = nullptr; // the multipart request of a folder's file
        HttpSession *api = nullptr;    // the move to the trash
    };
    static Sessions defaultSessions();

    // Files of at most this many bytes go in one multipart request.
    static constexpr qint64 multipartLimit = 5 * 1024 * 1024;
    // Waits and authorisation refreshes one call of uploadChunks survives.
    static constexpr int maxChunkLoopRetries = 8;

    DriveUploadProtocol(UploadHost &host, TransferPersistenceStore &store, Sessions sessions = defaultSessions());
    ~DriveUploadProtocol();
    DriveUploadProtocol(const DriveUploadProtocol &) = delete;
    DriveUploadProtocol &operator=(const DriveUploadProtocol &) = delete;

    // The chunk size of the next uploadChunks calls; none (the default) reads the
    // settings at each call.
    void setChunkSizeOverride(std::optional<qint64> bytes) { m_chunkSizeOverride = bytes; }
    qint64 chunkSize() const;

    // ---- Resumable session ------------------------------------------------------

    struct SessionStart {
        std::optional<QUrl> sessionURL;
        std::optional<QString> failureText;
        bool isFinal = false; // no retry can change the failure
    };
    // Opens a session; the only request of a session that carries the token. A 401
    // is answered once with a refreshed token. Never fails: failures come back as text.
    QCoro::Task<SessionStart> startResumableSession(QUuid taskID, QString token, QString fileName, QString mimeType,
                                                    qint64 fileSize, QString parentID, std::stop_token stop = {});

    // Sends the file from `startOffset` in chunks and gives Drive's completion
    // body, which always carries the new file's id. "All bytes held" without such a
    // body is confirmed by a status query; a reply that names more bytes than the
    // file has is invalidResumeResponse. Fails with localFileChanged when the file
    // changed between chunks and with localFileChangedAfterCompletion (with the new
    // id) when it changed after Drive accepted the last byte.
    QCoro::Task<UploadOutcome<ResumableProtocol::UploadCompletionResponse>>
    uploadChunks(QUuid taskID, QUrl sessionURL, QString filePath, qint64 total, QString mimeType, qint64 startOffset,
                 LocalFileIdentity expected, std::optional<int> subFileIndex = std::nullopt,
                 std::shared_ptr<UploadAggregateProgressTracker> tracker = nullptr, std::stop_token stop = {});

    // The bytes the session holds: the total when it is complete, 0 when a 308 names
    // none. Never waits or retries.
    QCoro::Task<UploadOutcome<qint64>> queryResumableOffset(QUrl sessionURL, qint64 total, std::stop_token stop = {});

    // Progress of a task (or of one file of a folder upload) by the bytes Drive
    // confirmed: they are what the task counts (bytesUploaded) and its record
    // stores. The view hears of it at the pace of a throttle; a final update (bytes
    // reaching a positive total) is never dropped. `startUptime` is systemUptime()
    // when the transfer began.
    void publishProgress(const QUuid &taskID, qint64 bytes, qint64 total, double startUptime,
                         std::optional<int> subFileIndex = std::nullopt,
                         UploadAggregateProgressTracker *tracker = nullptr);
    // Bytes of a chunk still on their way: they move the bar and the speed, never
    // the count of what Drive holds. False when the throttle kept the view from
    // hearing of them: the caller offers its newest count again later.
    bool publishBytesInFlight(const QUuid &taskID, qint64 bytes, qint64 total, double startUptime,
                              std::optional<int> subFileIndex = std::nullopt,
                              UploadAggregateProgressTracker *tracker = nullptr);

    // ---- Identifiers --------------------------------------------------------------

    // The Drive id under which the upload with this key creates its file: a known
    // non-empty id (which replaces the cache), else the cached one, else a new one.
    QCoro::Task<UploadOutcome<QString>> generateDriveFileID(QString uploadKey, QString token,
                                                           std::optional<QString> knownCreateID,
                                                           std::stop_token stop = {});

    // ---- Multipart upload of one small file -------------------------------------------

    struct MultipartAttempt {
        QUuid taskID;
        QString filePath;
        QString uploadName;
        QString folderID;
        QString token;
        qint64 attempt = 1;
        qint64 attempts = 1;
        // The createID of the marker an earlier attempt left (present, even empty,
        // skips the lookup by upload key).
        std::optional<QString> knownFileID;
        LocalFileIdentity expected;
    };
    // One attempt; true when this run of the upload is finished.
    QCoro::Task<bool> uploadFileMultipart(MultipartAttempt attempt, std::stop_token stop = {});

    // What a confirmed multipart upload hands to its completion.
    struct MultipartCompletion {
        QUuid taskID;
        QString uploadName;
        qint64 fileSize = 0;
        std::optional<ResumableProtocol::UploadCompletionResponse> reply;
        double requestStartUptime = 0;
        QString uploadKey;
        QString filePath;
        LocalFileIdentity expected;
        qint64 attempt = 1;
        qint64 attempts = 1;
        std::optional<double> duration;
    };
    QCoro::Task<bool> finishMultipartUpload(MultipartCompletion completion, std::stop_token stop = {});

    // ---- One file of a folder upload ------------------------------------------------

    struct FolderFile {
        QString filePath;
        QString folderID;
        QString token;
        qint64 scannedSize = 0;
        QString relativePath;
        QUuid taskID;
        int index = 0;
        std::shared_ptr<UploadAggregateProgressTracker> tracker;
    };
    // One attempt: the Drive id of the file once it stands confirmed on Drive, none
    // otherwise. Never fails. What an attempt leaves that Drive may have turned into
    // a file without saying so (a large file's session, a small file's id) outlives
    // it: while the file keeps its identity the next attempt continues it, or learns
    // that Drive already made the file, instead of sending a second copy; once the
    // file changed, the next attempt first trashes a complete copy it made of the
    // old bytes.
    QCoro::Task<std::optional<QString>> uploadFolderFile(FolderFile file, std::stop_token stop = {});

    // ---- State ------------------------------------------------------------------

    QHash<QString, QString> &multipartCreateIDs() { return m_multipartCreateIDs; }
    QSet<QString> &terminalFolderUploadPaths() { return m_terminalFolderUploadPaths; }
    // Whether a folder's large file (by terminal key) has a session kept for its next attempt.
    bool hasFolderFileSession(const QString &terminal) const
    {
        const auto kept = m_folderFileAttempts.constFind(terminal);
        return kept != m_folderFileAttempts.cend() && kept->sessionURL;
    }
    static QString terminalKey(const QUuid &taskID, const QString &relativePath);
    bool hasProgressThrottle(const QUuid &taskID, std::optional<int> subFileIndex) const;

    // Writes the pending records now, off this thread, and resumes once they are on
    // disk: what an id or session written into a record must survive a crash.
    QCoro::Task<void> persistRecordsNow();

    UploadHost &host() { return m_host; }
    TransferPersistenceStore &store() { return m_store; }
    const Sessions &sessions() const { return m_sessions; }

private:
    // A session's answer to "how much do you hold?".
    // What a status query ("Content-Range: bytes */total") learnt of the session.
    // Every caller reads it through the two questions below, so that "Drive made the
    // file" and "Drive holds these bytes" are decided in one place.
    struct StatusReply {
        ResumableProtocol::ReplyClass replyClass = ResumableProtocol::ReplyClass::fatal;
        int status = 0;
        QByteArray body;
        std::optional<QByteArray> range;

        // The file Drive made, when the reply names it; no value when the session
        // says it is complete without naming the file (not to be believed).
        std::optional<ResumableProtocol::UploadCompletionResponse> madeFile() const
        {
            auto decoded = ResumableProtocol::decodeCompletionResponse(body);
            if (!decoded || !decoded->id)
                return std::nullopt;
            return decoded;
        }
        // The bytes an incomplete session holds: none without a Range header.
        qint64 heldBytes() const { return ResumableProtocol::parseUploadRangeHeader(range).value_or(0); }
    };
    QCoro::Task<UploadOutcome<StatusReply>> statusQuery(QUrl sessionURL, qint64 total, std::stop_token stop);
    QCoro::Task<UploadOutcome<ResumableProtocol::UploadCompletionResponse>>
    confirmCompletion(QUuid taskID, ResumableProtocol::UploadCompletionResponse reply, QString filePath,
                      qint64 total, LocalFileIdentity expected, double startUptime, std::optional<int> subFileIndex,
                      UploadAggregateProgressTracker *tracker);
    QCoro::Task<bool> handleMultipartCancellation(QUuid taskID, QString uploadName);
    QCoro::Task<std::optional<QString>> uploadLargeFolderFile(FolderFile file, QString terminal,
                                                              LocalFileIdentity identity, QString name,
                                                              QString mimeType, std::stop_token stop);
    QCoro::Task<bool> settleEarlierFolderFileAttempt(QString terminal, LocalFileIdentity identity, QString folderID,
                                                     QString token, std::stop_token stop);
    QCoro::Task<void> discardFolderFileCopy(QString terminal, QString fileID, QString token);
    void setPhaseMessage(const QUuid &taskID, const QString &text);
    // True when the view heard of the count.
    bool publish(const QUuid &taskID, qint64 bytes, qint64 total, double startUptime,
                 std::optional<int> subFileIndex, UploadAggregateProgressTracker *tracker, bool confirmed);

    using ThrottleKey = std::pair<QUuid, std::optional<int>>;

    UploadHost &m_host;
    TransferPersistenceStore &m_store;
    Sessions m_sessions;
    std::optional<qint64> m_chunkSizeOverride;
    QHash<QString, QString> m_multipartCreateIDs;
    QSet<QString> m_terminalFolderUploadPaths;
    // What an unconfirmed attempt at a folder's file left in Drive's hands, with the
    // identity of the file it was made from: a large file's session, or the id and
    // upload key under which a small file was sent.
    struct FolderFileAttempt {
        LocalFileIdentity identity;
        std::optional<QUrl> sessionURL;
        QString createID;
        QString uploadKey;
    };
    QHash<QString, FolderFileAttempt> m_folderFileAttempts; // by terminal key
    std::map<ThrottleKey, std::unique_ptr<ProgressThrottle>> m_progressThrottles;
    // Progress of a chunk in flight is sent from the network thread to this
    // object's thread through it; queued calls die with it.
    std::unique_ptr<QObject> m_progressContext;
};
