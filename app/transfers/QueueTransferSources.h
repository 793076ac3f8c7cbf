/*
 * Declares the adapter that lets the transfers panel work on the live queues through the
 * TransferSources interface. The managers announce their own changes, but the upload permission is
 * only a callback to be polled, so its changes have to be pushed in through permissionChanged().
 */
#pragma once

#include "transfers/TransferSources.h"

#include <QPointer>

#include <functional>

class DownloadManager;
class UploadManager;

// The transfers panel's view of the real download and upload queues. Every
// change either queue announces, and every change of the upload permission
// (`permissionChanged`, connected by the creator), becomes one `changed()`.
class QueueTransferSources final : public TransferSources {
    Q_OBJECT
public:
    // Both managers are borrowed, not owned. The callback is copied or moved in and may be empty.
    QueueTransferSources(DownloadManager &downloads, UploadManager &uploads, std::function<bool()> uploadsHidden,
                         QObject *parent = nullptr);

    const QList<DownloadTask> &downloads() const override;
    const QList<UploadTask> &uploads() const override;
    bool uploadsHidden() const override;

    void pauseDownload(const QUuid &id) override;
    void resumeDownload(const QUuid &id) override;
    void cancelDownload(const QUuid &id) override;
    void retryDownload(const QUuid &id) override;
    void prioritizeDownload(const QUuid &id) override;
    void pauseAllDownloads() override;
    void resumeAllDownloads() override;
    void cancelAllDownloads() override;
    void clearFinishedDownloads() override;

    void pauseUpload(const QUuid &id) override;
    void resumeUpload(const QUuid &id) override;
    void cancelUpload(const QUuid &id) override;
    void retryUpload(const QUuid &id) override;
    void prioritizeUpload(const QUuid &id) override;
    void pauseAllUploads() override;
    void resumeAllUploads() override;
    void cancelAllUploads() override;
    void clearFinishedUploads() override;
    void retryAllFailedUploads() override;

public Q_SLOTS:
    // Carries no value: listeners call uploadsHidden() again, so the callback must already give
    // the new answer when this runs.
    void permissionChanged() { Q_EMIT changed(); }

private:
    // References cannot be reseated or become null, so an adapter serves the same two queues for
    // its whole life.
    DownloadManager &m_downloads;
    UploadManager &m_uploads;
    std::function<bool()> m_uploadsHidden;
};
