#pragma once

#include "uploads/protocol/UploadHost.h"

class HttpSession;
class TransferPersistenceStore;
class UploadManager;
struct UploadServices;

// The upload queue as the upload protocols see it: the task list of the
// UploadManager, the token of each task's own account, and the end of a
// single-file upload that went wrong (another attempt or a final failure, the
// discard of a copy made from a file that changed, a safe restart) or right (the
// original it replaces goes to the Drive trash only once the new file's id is
// confirmed). Main thread only; every step finds its task again by id.
class UploadQueueHost final : public UploadHost
{
public:
    UploadQueueHost(UploadManager &manager, TransferPersistenceStore &store, UploadServices &services,
                    HttpSession &api);

    UploadTask *findTask(const QUuid &taskID) override;
    void taskChanged(const QUuid &taskID) override;
    QCoro::Task<std::optional<QString>> accessToken(QUuid taskID, bool forceRefresh) override;

    QCoro::Task<bool> failTask(UploadFailure error, QUuid taskID, QString uploadName, qint64 fileSize, qint64 attempt,
                               qint64 attempts) override;
    QCoro::Task<bool> discardChangedUpload(QUuid taskID, QString filePath, QString uploadName,
                                           std::optional<QString> newFileID, qint64 attempt,
                                           qint64 attempts) override;
    QCoro::Task<std::optional<QString>> replaceOriginal(QUuid taskID, std::optional<QString> newFileID) override;

    void notifyUploadCompleted(const QString &name, const QString &detail) override;
    void notifyUploadFailed(const QString &name, const QString &message) override;
    void addHistoryEntry(const UploadHistoryRecord &record) override;
    QCoro::Task<void> reloadCurrentFolder() override;

    // The local file changed under the upload: it starts again from zero with the
    // file's new identity while attempts remain (false), else fails for good (true).
    QCoro::Task<bool> restartAfterLocalChange(QUuid taskID, QString filePath, QString uploadName, qint64 attempt,
                                              qint64 attempts);

    static inline const QString retryingText = QStringLiteral("Upload interrompido — tentando novamente…");
    static inline const QString copyKeptText = QStringLiteral(
        "O arquivo mudou durante o envio. A nova cópia não pôde ser descartada; o original foi preservado.");
    static inline const QString originalUnidentifiedText = QStringLiteral(
        "O novo arquivo foi confirmado, mas o original não pôde ser identificado com segurança. Nenhum arquivo foi "
        "removido.");
    static inline const QString originalKeptText = QStringLiteral(
        "Novo arquivo enviado, mas o original não pôde ser removido. As duas cópias foram preservadas.");

private:
    UploadManager &m_manager;
    TransferPersistenceStore &m_store;
    UploadServices &m_services;
    HttpSession &m_api;
};
