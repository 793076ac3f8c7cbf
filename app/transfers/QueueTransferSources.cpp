/*
 * Puts the two queue managers behind the TransferSources interface. Reads and commands go straight
 * to the matching manager, which keeps the tasks, so no queue state is cached here. Commands
 * return nothing. The panel learns their effect when a manager signals, that signal comes out as
 * changed(), and the panel reads the lists again. Both managers are held by reference and must
 * outlive this object.
 */
#include "transfers/QueueTransferSources.h"

#include "downloads/manager/DownloadManager.h"
#include "uploads/manager/UploadManager.h"

QueueTransferSources::QueueTransferSources(DownloadManager &downloads, UploadManager &uploads,
                                           std::function<bool()> uploadsHidden, QObject *parent)
    : TransferSources(parent), m_downloads(downloads), m_uploads(uploads), m_uploadsHidden(std::move(uploadsHidden))
{
    connect(&downloads, &DownloadManager::tasksChanged, this, &TransferSources::changed);
    connect(&uploads, &UploadManager::tasksChanged, this, &TransferSources::changed);
    // The upload queue also announces changes through taskChanged. Without this connection, a
    // change signalled only that way would leave the panel showing old values.
    connect(&uploads, &UploadManager::taskChanged, this, &TransferSources::changed);
}

// Passes on the manager's list by reference, so a caller that needs it unchanged across later
// queue changes must take a copy.
const QList<DownloadTask> &QueueTransferSources::downloads() const { return m_downloads.tasks(); }
const QList<UploadTask> &QueueTransferSources::uploads() const { return m_uploads.tasks(); }
// Asked afresh on each call, so the answer follows the current permission. An empty callback
// counts as "not hidden"; calling it unchecked would throw std::bad_function_call.
bool QueueTransferSources::uploadsHidden() const { return m_uploadsHidden && m_uploadsHidden(); }

void QueueTransferSources::pauseDownload(const QUuid &id) { m_downloads.pause(id); }
void QueueTransferSources::resumeDownload(const QUuid &id) { m_downloads.resume(id); }
void QueueTransferSources::cancelDownload(const QUuid &id) { m_downloads.cancel(id); }
void QueueTransferSources::retryDownload(const QUuid &id) { m_downloads.retry(id); }
void QueueTransferSources::prioritizeDownload(const QUuid &id) { m_downloads.prioritize(id); }
void QueueTransferSources::pauseAllDownloads() { m_downloads.pauseAll(); }
void QueueTransferSources::resumeAllDownloads() { m_downloads.resumeAll(); }
void QueueTransferSources::cancelAllDownloads() { m_downloads.cancelAll(); }
void QueueTransferSources::clearFinishedDownloads() { m_downloads.clearFinished(); }

void QueueTransferSources::pauseUpload(const QUuid &id) { m_uploads.pause(id); }
void QueueTransferSources::resumeUpload(const QUuid &id) { m_uploads.resume(id); }
void QueueTransferSources::cancelUpload(const QUuid &id) { m_uploads.cancel(id); }
void QueueTransferSources::retryUpload(const QUuid &id) { m_uploads.retry(id); }
void QueueTransferSources::prioritizeUpload(const QUuid &id) { m_uploads.prioritize(id); }
void QueueTransferSources::pauseAllUploads() { m_uploads.pauseAll(); }
void QueueTransferSources::resumeAllUploads() { m_uploads.resumeAll(); }
void QueueTransferSources::cancelAllUploads() { m_uploads.cancelAll(); }
void QueueTransferSources::clearFinishedUploads() { m_uploads.clearFinished(); }
void QueueTransferSources::retryAllFailedUploads() { m_uploads.retryAllFailed(); }

#include "moc_QueueTransferSources.cpp"
