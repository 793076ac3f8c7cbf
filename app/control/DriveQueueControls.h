#pragma once

#include "control/ControlUploadTarget.h"
#include "control/ControlledQueue.h"

#include <functional>

class DownloadManager;
class UploadManager;

// The Drive download and upload queues, and the upload side of the account and
// the Drive browser, as the control commands see them. Main thread only; each
// holds a reference to a queue that outlives it.

class DownloadQueueControl final : public ControlledQueue {
public:
    explicit DownloadQueueControl(DownloadManager &downloads) : m_downloads(downloads) {}
    QList<Entry> entries() const override;
    void pause(const QUuid &id) override;
    void resume(const QUuid &id) override;
    void cancel(const QUuid &id) override;

private:
    DownloadManager &m_downloads;
};

class UploadQueueControl final : public ControlledQueue {
public:
    explicit UploadQueueControl(UploadManager &uploads) : m_uploads(uploads) {}
    QList<Entry> entries() const override;
    void pause(const QUuid &id) override;
    void resume(const QUuid &id) override;
    void cancel(const QUuid &id) override;

private:
    UploadManager &m_uploads;
};

class DriveUploadTarget final : public ControlUploadTarget {
public:
    DriveUploadTarget(UploadManager &uploads, std::function<Account()> account, std::function<Folder()> currentFolder)
        : m_uploads(uploads), m_account(std::move(account)), m_currentFolder(std::move(currentFolder))
    {
    }
    Account account() const override { return m_account(); }
    Folder currentFolder() const override { return m_currentFolder(); }
    QList<QueuedUpload> uploads() const override;
    QList<QUuid> enqueue(const QList<ConfirmedSource> &sources, const QString &folderID,
                         const std::optional<QString> &folderName) override;

private:
    UploadManager &m_uploads;
    std::function<Account()> m_account;
    std::function<Folder()> m_currentFolder;
};
