#pragma once

#include "shell/mainwindow/TransferActivity.h"

#include <QPointer>

class DownloadManager;
class UploadManager;

// The live download queue as the window counts it. The summary is kept from the
// queue's last published list and `changed` is signalled only when it differs,
// so that progress reports that move nothing the window shows cost one walk of
// the list and no re-layout.
class DownloadQueueActivity final : public TransferActivity {
    Q_OBJECT
public:
    explicit DownloadQueueActivity(DownloadManager &queue, QObject *parent = nullptr);
    TransferActivitySummary summary() const override { return m_summary; }

private:
    void refresh();

    QPointer<DownloadManager> m_queue;
    TransferActivitySummary m_summary;
};

// The same for the upload queue. It may be connected after the window is built
// (the upload queue is created by its own subsystem); until then it counts
// nothing.
class UploadQueueActivity final : public TransferActivity {
    Q_OBJECT
public:
    explicit UploadQueueActivity(QObject *parent = nullptr);
    void connectQueue(UploadManager &queue);
    TransferActivitySummary summary() const override { return m_summary; }

private:
    void refresh();

    QPointer<UploadManager> m_queue;
    TransferActivitySummary m_summary;
};
