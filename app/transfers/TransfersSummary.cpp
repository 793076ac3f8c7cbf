/*
 * Counts the download and upload queues into one set of numbers and words them as the header
 * sentence and the volume line. compute() is the only part that walks the tasks; the text
 * functions work from its result. Uploads are counted even when hidden, and each text function
 * leaves them out itself.
 */
#include "transfers/TransfersSummary.h"

#include <QLocale>
#include <QStringList>

TransfersSummary TransfersSummary::compute(const QList<DownloadTask> &downloads, const QList<UploadTask> &uploads)
{
    TransfersSummary s;
    s.downloadCount = int(downloads.size());
    s.uploadCount = int(uploads.size());
    // Every finished state must raise historyDownloads, because activeDownloads() is the download
    // count minus that number: 5 tasks with 1 done and 1 failed give 3 active. A finished state
    // that missed it would be taken for active.
    for (const DownloadTask &task : downloads) {
        switch (task.status.state) {
        case DownloadTask::State::waiting:
            ++s.waitingDownloads;
            break;
        case DownloadTask::State::downloading:
            ++s.downloadingCount;
            // Only running tasks add bytes, so a paused download drops out of the volume line
            // along with its total.
            s.downloadingBytes += task.bytesReceived;
            s.downloadingTotal += task.totalBytes;
            break;
        case DownloadTask::State::paused:
            ++s.pausedDownloads;
            break;
        case DownloadTask::State::done:
            ++s.doneDownloads;
            ++s.clearableDownloads;
            ++s.historyDownloads;
            break;
        case DownloadTask::State::skipped:
            ++s.skippedDownloads;
            ++s.clearableDownloads;
            ++s.historyDownloads;
            break;
        case DownloadTask::State::cancelled:
            ++s.clearableDownloads;
            ++s.historyDownloads;
            break;
        // A failure is history but not clearable, so failures alone do not enable the clearing of
        // downloads.
        case DownloadTask::State::failed:
            ++s.failedDownloads;
            ++s.historyDownloads;
            break;
        }
    }
    // Uploads keep an explicit active counter instead of a difference, so each unfinished state
    // has to raise it here.
    for (const UploadTask &task : uploads) {
        switch (task.status.state) {
        case UploadTask::State::waiting:
            ++s.waitingUploads;
            ++s.activeUploads;
            break;
        case UploadTask::State::uploading:
            ++s.uploadingCount;
            ++s.activeUploads;
            s.uploadingBytes += task.bytesUploaded;
            s.uploadingTotal += task.bytesTotal;
            break;
        case UploadTask::State::paused:
            ++s.pausedUploads;
            ++s.activeUploads;
            break;
        case UploadTask::State::done:
            ++s.doneUploads;
            ++s.completedUploads;
            ++s.historyUploads;
            break;
        case UploadTask::State::skipped:
            ++s.skippedUploads;
            ++s.completedUploads;
            ++s.historyUploads;
            break;
        // Cancelled tasks have no counter of their own and therefore no clause in the header
        // sentence.
        case UploadTask::State::cancelled:
            ++s.completedUploads;
            ++s.historyUploads;
            break;
        case UploadTask::State::failed:
            ++s.failedUploads;
            ++s.historyUploads;
            break;
        }
    }
    return s;
}

QString formattedCount(qint64 count)
{
    QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    // Resets the options so that grouping is on: 1234 becomes "1.234". Plain digits stand in if
    // the locale gives no text.
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    const QString text = locale.toString(count);
    return text.isEmpty() ? QString::number(count) : text;
}

QString transfersSummaryText(const TransfersSummary &s, bool uploadsHidden, SocialCountsSnapshot social)
{
    auto visible = [uploadsHidden](int uploads) { return uploadsHidden ? 0 : uploads; };
    QStringList clauses;
    // Widened before adding, so the sum cannot overflow an int. Pausable social items count as
    // downloading.
    const qint64 downloading = qint64(s.downloadingCount) + s.waitingDownloads + social.pausable;
    if (downloading >= 1)
        clauses << formattedCount(downloading) + QStringLiteral(" baixando");
    const qint64 sending = visible(s.uploadingCount + s.waitingUploads);
    if (sending >= 1)
        clauses << formattedCount(sending) + QStringLiteral(" enviando");
    // Zero adds no clause. The singular text holds its own number, while the plural one begins
    // with a space and follows the count: 1 gives "1 pausado", 3 gives "3 pausados".
    auto counted = [&clauses](qint64 n, const char *one, const char *many) {
        if (n == 1)
            clauses << QString::fromUtf8(one);
        else if (n > 1)
            clauses << formattedCount(n) + QString::fromUtf8(many);
    };
    counted(qint64(s.pausedDownloads) + visible(s.pausedUploads) + social.paused, "1 pausado", " pausados");
    counted(qint64(s.failedDownloads) + visible(s.failedUploads), "1 com erro", " com erro");
    counted(qint64(s.skippedDownloads) + visible(s.skippedUploads), "1 ignorado", " ignorados");
    counted(qint64(s.doneDownloads) + visible(s.doneUploads), "1 concluído", " concluídos");
    if (clauses.isEmpty())
        return QStringLiteral("Nada na fila");
    return clauses.join(QStringLiteral(" · "));
}

std::optional<QString> transfersVolumeLine(const TransfersSummary &s, bool uploadsHidden)
{
    QStringList parts;
    // A direction appears only if something moves and the summed total is known; a running task
    // whose total is still 0 gives no line by itself.
    if (!uploadsHidden && s.uploadingCount >= 1 && s.uploadingTotal >= 1)
        parts << QStringLiteral("↑ ") + progressBytesText(s.uploadingBytes, s.uploadingTotal);
    if (s.downloadingCount >= 1 && s.downloadingTotal >= 1)
        parts << QStringLiteral("↓ ") + progressBytesText(s.downloadingBytes, s.downloadingTotal);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral("  ·  "));
}
