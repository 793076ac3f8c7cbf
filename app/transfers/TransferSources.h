#pragma once

#include "downloads/manager/DownloadTask.h"
#include "uploads/protocol/UploadTask.h"

#include <QList>
#include <QObject>
#include <QUuid>

// The two queues as the transfers panel reads and drives them: both task lists,
// whether uploads are hidden (the Drive upload permission is missing), and the
// queue operations the rows and the batch controls call. The panel owns no
// transfer state; it rebuilds what it shows from here after each `changed()`.
// Main thread only. QueueTransferSources is the one over the real queues.
class TransferSources : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const QList<DownloadTask> &downloads() const = 0;
    virtual const QList<UploadTask> &uploads() const = 0;
    virtual bool uploadsHidden() const = 0;

    virtual void pauseDownload(const QUuid &id) = 0;
    virtual void resumeDownload(const QUuid &id) = 0;
    virtual void cancelDownload(const QUuid &id) = 0;
    virtual void retryDownload(const QUuid &id) = 0;
    virtual void prioritizeDownload(const QUuid &id) = 0;
    virtual void pauseAllDownloads() = 0;
    virtual void resumeAllDownloads() = 0;
    virtual void cancelAllDownloads() = 0;
    virtual void clearFinishedDownloads() = 0;

    virtual void pauseUpload(const QUuid &id) = 0;
    virtual void resumeUpload(const QUuid &id) = 0;
    virtual void cancelUpload(const QUuid &id) = 0;
    virtual void retryUpload(const QUuid &id) = 0;
    virtual void prioritizeUpload(const QUuid &id) = 0;
    virtual void pauseAllUploads() = 0;
    virtual void resumeAllUploads() = 0;
    virtual void cancelAllUploads() = 0;
    virtual void clearFinishedUploads() = 0;
    virtual void retryAllFailedUploads() = 0;

Q_SIGNALS:
    // Either list, or the hidden-uploads flag, changed.
    void changed();
};
