#pragma once

#include "foundation/PendingTransfer.h"
#include "uploads/manager/SameNameFiles.h"
#include "uploads/protocol/DriveUploadProtocol.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>

class ConflictCoordinator;
class HttpSession;
class TransferPersistenceStore;
class UploadManager;
class UploadQueueHost;
class UserDefaults;
struct UploadServices;

// The upload of one file into one Drive folder with its attempts: before each
// attempt it makes sure the partial upload on record was made from the file as it
// is now (or starts over cleanly), checks the token, the file and the room left in
// Drive, settles the name the file gets in Drive (asking about a file of the same
// name), then sends it in one multipart request (up to 5 MiB) or through a
// resumable session, and turns every outcome into the task's state, its pending
// record, a notice and a history entry.
//
// Callers may rely on: an original the user chose to replace is trashed only after
// Drive confirmed the new file's id; a cancel ends as cancelled (never skipped),
// a pause leaves the task paused with its record; two uploads of this queue never
// settle on the same new name in one folder. Main thread only; the runner must
// outlive its runs.
class SingleFileUploadRunner
{
public:
    struct Dependencies {
        UploadManager &manager;
        UploadQueueHost &host;
        DriveUploadProtocol &protocol;
        TransferPersistenceStore &store;
        ConflictCoordinator &conflicts;
        UserDefaults &defaults;
        UploadServices &services;
        HttpSession &api; // same-name lookups
        std::function<bool()> needsDriveAuthorizationUpgrade;
        std::function<QString()> currentAccountEmail;
    };

    explicit SingleFileUploadRunner(Dependencies dependencies);

    QCoro::Task<void> runTask(QUuid taskID, QString filePath, QString folderID, std::optional<QString> resumeText,
                              qint64 resumeCount, std::stop_token stop);

    // kovi.maxUploadRetries when 1 or more, else 3; no upper bound.
    static qint64 maxAttempts(const UserDefaults &defaults);
    // Before attempt n + 1: 1, 2, 4, 8, 16, then 30 s.
    static double retryWaitSeconds(qint64 attempt);
    // The room kept free beyond the bytes still to send: 1 %, at most 10 MiB, none
    // below 100 bytes.
    static qint64 quotaMargin(qint64 remaining);

    UploadNameReservations &nameReservations() { return m_names; }

    static inline const QString driveFullText = QStringLiteral(
        "O Google Drive desta conta está sem espaço. Libere espaço ou use outra conta e tente de novo.");

private:
    struct AttemptResume {
        std::optional<QString> text;
        qint64 count = 0;
    };
    struct NameDecision {
        std::optional<bool> finished; // set when the attempt ends here
        QString name;
    };

    AttemptResume settleResumeState(const QUuid &taskID, qint64 attempt, const std::optional<QString> &runText,
                                    qint64 runCount, const LocalFileIdentity &identity);
    void refreshRecord(const QUuid &taskID, const LocalFileIdentity &identity);
    QCoro::Task<bool> uploadFile(QUuid taskID, QString filePath, QString folderID, qint64 attempt, qint64 attempts,
                                 std::optional<QString> resumeText, qint64 resumeCount, LocalFileIdentity identity,
                                 std::stop_token stop);
    QCoro::Task<bool> hasRoomInDrive(QUuid taskID, qint64 fileSize, qint64 resumeCount);
    QCoro::Task<NameDecision> settleRemoteName(QUuid taskID, QString filePath, QString folderID, QString remoteName,
                                               QString token, qint64 fileSize, qint64 attempt, qint64 attempts,
                                               LocalFileIdentity identity, std::stop_token stop);
    QCoro::Task<bool> handleSessionStart(DriveUploadProtocol::SessionStart start, QUuid taskID, QString filePath,
                                         QString uploadName, QString folderID, QString token, qint64 fileSize,
                                         QString mimeType, qint64 attempt, qint64 attempts,
                                         LocalFileIdentity identity, bool afterExpiry, std::stop_token stop);
    QCoro::Task<bool> restartExpiredSession(UploadFailure failure, QUuid taskID, QString uploadName, QString token,
                                            qint64 fileSize, QString mimeType, QString folderID, QString filePath,
                                            qint64 attempt, qint64 attempts, LocalFileIdentity identity,
                                            std::stop_token stop);
    QCoro::Task<bool> runResumableSession(QUuid taskID, QString filePath, QString uploadName, qint64 fileSize,
                                          QString mimeType, QUrl sessionURL, qint64 startOffset, QDateTime start,
                                          qint64 attempt, qint64 attempts, LocalFileIdentity identity,
                                          std::stop_token stop);
    QCoro::Task<bool> completeUpload(QUuid taskID, QString uploadName, qint64 fileSize, qint64 startOffset,
                                     QDateTime start, ResumableProtocol::UploadCompletionResponse response);
    bool failTerminally(const QUuid &taskID, const QString &filePath, const QString &message);
    void setPhase(const QUuid &taskID, const QString &text);

    Dependencies m_deps;
    UploadNameReservations m_names;
};
