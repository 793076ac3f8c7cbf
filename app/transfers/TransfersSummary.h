#pragma once

#include "downloads/manager/DownloadTask.h"
#include "uploads/protocol/UploadTask.h"

#include <QList>
#include <QString>

#include <optional>

// The counters of the transfers panel, counted in one pass over both queues at
// the start of each refresh; every number the panel shows afterwards (chips,
// page totals, header sentence, volume line, batch buttons) is read from here
// instead of walking the lists again. The counters always cover the whole lists:
// hiding uploads is applied by the readers.
struct TransfersSummary {
    int failedDownloads = 0;
    int failedUploads = 0;
    int doneDownloads = 0;
    int doneUploads = 0;
    int skippedDownloads = 0;
    int skippedUploads = 0;
    int clearableDownloads = 0;
    int completedUploads = 0;
    int activeUploads = 0;
    qint64 downloadingBytes = 0;
    qint64 downloadingTotal = 0;
    int downloadingCount = 0;
    qint64 uploadingBytes = 0;
    qint64 uploadingTotal = 0;
    int uploadingCount = 0;
    int downloadCount = 0;
    int uploadCount = 0;
    int historyDownloads = 0;
    int historyUploads = 0;
    int pausedDownloads = 0;
    int pausedUploads = 0;
    int waitingDownloads = 0;
    int waitingUploads = 0;

    bool operator==(const TransfersSummary &) const = default;

    static TransfersSummary compute(const QList<DownloadTask> &downloads, const QList<UploadTask> &uploads);

    int activeDownloads() const { return downloadCount - historyDownloads; }
    int visibleActiveUploads(bool uploadsHidden) const { return uploadsHidden ? 0 : activeUploads; }
    int visibleFailed(bool uploadsHidden) const { return failedDownloads + (uploadsHidden ? 0 : failedUploads); }
};

// The social items the panel counts beside the queues.
struct SocialCountsSnapshot {
    int pausable = 0;
    int paused = 0;
};

// A count in the panel's sentences: decimal, thousands grouped the Brazilian way
// ("1.234").
QString formattedCount(qint64 count);

// The header sentence: "2 baixando · 1 enviando · 1 pausado · …", or "Nada na fila".
QString transfersSummaryText(const TransfersSummary &summary, bool uploadsHidden, SocialCountsSnapshot social);

// "↑ <sent> de <total>  ·  ↓ <received> de <total>" for what moves now, or none.
std::optional<QString> transfersVolumeLine(const TransfersSummary &summary, bool uploadsHidden);
