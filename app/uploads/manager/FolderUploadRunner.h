#pragma once

#include "uploads/manager/DriveFolderPreparation.h"

#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>

class DriveUploadProtocol;
class HttpSession;
class TransferPersistenceStore;
class UploadManager;
class UploadQueueHost;
class UserDefaults;

// The upload of a local folder tree into a Drive folder of the same name below
// the chosen destination: the scan (off the main thread), the destination found or
// made (asking what to do with existing files when it was there already), every
// subfolder mirrored in sorted order, then a sliding window of files, each holding
// a permit of the queue for all its attempts, with the rows batched to the view at
// most every 0.25 s, and the summary with its notices and history entry.
//
// Callers may rely on: a pause or cancel stops it at its next step without a
// summary; a resumed folder skips a file only when Drive holds the same bytes
// (size and MD5), and replaces existing files only with the user's saved answer;
// a file it replaces goes to the trash only once the new copy is confirmed, and
// never when that copy is the one the listing showed (a retry finishing its own).
// Main thread; the runner must outlive its runs.
class FolderUploadRunner
{
public:
    using FolderConflictChoice = DriveFolderPreparation::FolderConflictChoice;
    // The question "Pasta já existe no Drive", answered asynchronously (by the
    // window's dialog, or a test); none is a cancel.
    using AskFolderConflictChoice =
        std::function<QCoro::Task<std::optional<FolderConflictChoice>>(QString folderName, std::stop_token stop)>;

    struct Dependencies {
        UploadManager &manager;
        UploadQueueHost &host;
        DriveUploadProtocol &protocol;
        UserDefaults &defaults;
        HttpSession &api;
        TransferPersistenceStore &store;
        std::function<bool()> needsDriveAuthorizationUpgrade;
    };

    explicit FolderUploadRunner(Dependencies dependencies);

    void setAskFolderConflictChoice(AskFolderConflictChoice ask) { m_ask = std::move(ask); }

    QCoro::Task<void> uploadFolder(QUuid taskID, QString folderPath, QString folderID, std::stop_token stop);

    static inline const QString replacedKeptRowText =
        QStringLiteral("Novo enviado; original preservado porque não foi possível removê-lo.");
    // "1 original não pôde…" / "2 originais não puderam…"
    static QString replacedKeptWarning(qint64 count);

private:
    struct FileOutcome {
        qint64 bytes = 0;
        double speed = 0;
        int index = 0;
        bool succeeded = false;
        bool replacedFileKept = false;
    };
    struct FileJob;

    QCoro::Task<FileOutcome> uploadOneFile(std::shared_ptr<const FileJob> job, int index, std::stop_token stop);
    // True, with `token` renewed, when `failure` is Drive refusing the token and a
    // different one could be had.
    QCoro::Task<bool> refreshedAfterUnauthorized(QUuid taskID, UploadFailure failure, QString &token);
    QCoro::Task<bool> alreadyInDrive(QString filePath, qint64 localSize, DriveFolderPreparation::RemoteFolderEntry entry);
    void saveRecord(const QUuid &taskID);
    void failFolder(const QUuid &taskID, const QString &folderName, const QString &message, bool withHistory);
    void finishEmpty(const QUuid &taskID, const QString &folderName, const QString &destination);

    Dependencies m_deps;
    AskFolderConflictChoice m_ask;
};
