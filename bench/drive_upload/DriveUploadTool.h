#pragma once

#include "foundation/PendingTransfer.h"
#include "uploads/protocol/DriveUploadProtocol.h"
#include "uploads/protocol/UploadHost.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class TransferPersistenceStore;

// One file to one Drive folder through the upload protocols, the way the upload
// queue drives them for a single file, with a fixed bearer token: one multipart
// request at or under 5 MiB, a resumable session above. Its pending record lives in
// the store it is given (the data folder's pending_transfers.json), keyed by the
// file's path and the folder (its id too is made from them), so that a second run
// after a crash or a failure continues the same upload instead of making a second
// copy. The record stays after Drive confirmed the file, until the caller has shown
// the outcome and calls forgetUpload(): a run cut short before the id reached its
// reader finds the upload again and gives the same id, never a second copy.
class DriveUploadTool final : public UploadHost
{
public:
    struct Options {
        QString filePath; // absolute
        QString folderID;
        QString token;
        std::optional<qint64> chunkSize;
    };

    DriveUploadTool(Options options, TransferPersistenceStore &store);

    // 0 when the file is in Drive (its id in createdFileID()), 1 otherwise (the
    // Portuguese text in failureText()).
    QCoro::Task<int> run();

    const std::optional<QString> &createdFileID() const { return m_createdFileID; }
    // Removes the pending record of a finished upload, on disk before it returns.
    void forgetUpload();
    const QString &failureText() const { return m_failureText; }

    // UploadHost
    UploadTask *findTask(const QUuid &taskID) override;
    void taskChanged(const QUuid &) override {}
    QCoro::Task<std::optional<QString>> accessToken(QUuid taskID, bool forceRefresh) override;
    QCoro::Task<bool> failTask(UploadFailure error, QUuid taskID, QString uploadName, qint64 fileSize, qint64 attempt,
                               qint64 attempts) override;
    QCoro::Task<bool> discardChangedUpload(QUuid taskID, QString filePath, QString uploadName,
                                           std::optional<QString> newFileID, qint64 attempt, qint64 attempts) override;
    QCoro::Task<std::optional<QString>> replaceOriginal(QUuid taskID, std::optional<QString> newFileID) override;
    void notifyUploadCompleted(const QString &, const QString &) override {}
    void notifyUploadFailed(const QString &, const QString &) override {}
    void addHistoryEntry(const UploadHistoryRecord &) override {}
    QCoro::Task<void> reloadCurrentFolder() override;

private:
    PendingTransfer recordForThisFile();
    QCoro::Task<void> restartSafely(LocalFileIdentity identity);
    QCoro::Task<bool> attemptOnce(qint64 attempt, qint64 attempts, LocalFileIdentity identity);
    QCoro::Task<bool> handleSessionStart(DriveUploadProtocol::SessionStart start, qint64 size, QString mime,
                                         QString remoteName, qint64 attempt, qint64 attempts,
                                         LocalFileIdentity identity);
    QCoro::Task<bool> sendThroughSession(QUrl sessionURL, qint64 offset, qint64 size, QString mime,
                                         QString remoteName, qint64 attempt, qint64 attempts,
                                         LocalFileIdentity identity);

    Options m_options;
    TransferPersistenceStore &m_store;
    DriveUploadProtocol m_protocol;
    UploadTask m_task;
    std::optional<QString> m_createdFileID;
    std::optional<QString> m_markerFileID;
    QString m_failureText;
};
