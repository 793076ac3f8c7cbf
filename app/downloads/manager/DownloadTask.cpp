/*
 * Holds the handle of a task's run and the rules that turn a task's numbers into what the views
 * show. Copies of a handle share one state, through which one side requests a stop and the run
 * reports its end. Progress reports pass through applyProgress, which settles the total and the
 * fraction; the text methods then read those fields. sameForViews compares two tasks by what is
 * visible.
 */
#include "downloads/manager/DownloadTask.h"

#include "downloads/engine/DownloadFormatters.h"
#include "downloads/engine/DownloadItemRules.h"

#include <QPromise>

#include <algorithm>
#include <mutex>

// Stopping and finishing are separate: a stop request only sets the token, and the future
// completes when finish() is called. The mutex guards the finished flag.
struct DownloadTaskRun::State {
    std::stop_source stop;
    std::mutex mutex;
    QPromise<void> promise;
    bool finished = false;
};

// The other methods use the state without a null check, so they need a handle made here.
DownloadTaskRun DownloadTaskRun::start()
{
    DownloadTaskRun run;
    run.m_state = std::make_shared<State>();
    run.m_state->promise.start();
    return run;
}

std::stop_token DownloadTaskRun::token() const { return m_state->stop.get_token(); }

void DownloadTaskRun::cancel() const { m_state->stop.request_stop(); }

bool DownloadTaskRun::isCancelled() const { return m_state->stop.stop_requested(); }

QFuture<void> DownloadTaskRun::finished() const { return m_state->promise.future(); }

bool DownloadTaskRun::isFinished() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

// Can be called repeatedly and from several threads: the first call sets the flag and completes
// the future, later ones return.
void DownloadTaskRun::finish() const
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->finished)
            return;
        m_state->finished = true;
    }
    // Done outside the lock because completing the future may run continuations at once; one that
    // called isFinished() would otherwise block on the same mutex.
    m_state->promise.finish();
}

void DownloadTask::showFilesStopped()
{
    speed = 0;
    eta = 0;
    // Only rows in progress go back to waiting; rows with any other status keep it.
    for (SubFileProgress &row : subFiles) {
        if (row.status == SubFileProgress::Status::uploading) {
            row.status = SubFileProgress::Status::waiting;
            row.speed = 0;
        }
    }
}

QString rawStateText(DownloadTask::State state)
{
    using State = DownloadTask::State;
    switch (state) {
    case State::waiting:
        return QStringLiteral("waiting");
    case State::downloading:
        return QStringLiteral("downloading");
    case State::paused:
        return QStringLiteral("paused");
    case State::done:
        return QStringLiteral("done");
    case State::skipped:
        return QStringLiteral("skipped");
    case State::cancelled:
        return QStringLiteral("cancelled");
    case State::failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("waiting");
}

namespace {

// The listed size as a number: absent or unreadable text counts as 0.
qint64 listedSize(const DriveFile &file)
{
    return int64FromDecimalText(file.size.value_or(QStringLiteral("0"))).value_or(0);
}

}

QString DownloadTask::speedText() const
{
    // Written as a negation so that NaN, like zero and negative speeds, gives empty text.
    if (!(speed > 0))
        return {};
    // Cut to whole bytes; a speed beyond 64 bits is shown as the largest count.
    const double whole = std::min(speed, 9.2e18);
    return DownloadFormatters::speedText(static_cast<qint64>(whole));
}

QString DownloadTask::bytesProgressText() const
{
    // The total learned during the transfer wins over the listed size. With neither, the received
    // count is shown alone.
    const qint64 total = totalBytes > 0 ? totalBytes : listedSize(file);
    if (total > 0)
        return progressBytesText(bytesReceived, total);
    if (bytesReceived > 0)
        return DownloadFormatters::sizeText(bytesReceived);
    return {};
}

QString DownloadTask::finishedSizeText() const
{
    // The first positive value wins, so the bytes really received go before the expected totals.
    for (qint64 value : {bytesReceived, totalBytes, listedSize(file)}) {
        if (value > 0)
            return DownloadFormatters::sizeText(value);
    }
    return {};
}

// A report without a total keeps the known one, else takes the fallback: received 50, total 0 and
// a known 200 give 0.25. When no total is found, progress shows at least 0.01 once bytes arrive
// and never drops below its earlier value.
void DownloadTask::applyProgress(qint64 received, qint64 total, qint64 fallbackTotal, double newSpeed, double newEta)
{
    bytesReceived = received;
    if (total <= 0)
        total = totalBytes >= 1 ? totalBytes : fallbackTotal;
    totalBytes = total;
    if (total <= 0)
        progress = received <= 0 ? 0.0 : std::max(0.01, progress);
    else
        progress = std::min(1.0, double(received) / double(total));
    speed = newSpeed;
    eta = newEta;
}

namespace {

// Rows of a folder task as a view shows them (their ids aside).
bool sameSubFileRows(const QList<SubFileProgress> &a, const QList<SubFileProgress> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const SubFileProgress &x = a.at(i);
        const SubFileProgress &y = b.at(i);
        if (x.status != y.status || x.bytesReceived != y.bytesReceived || x.totalBytes != y.totalBytes
            || x.speed != y.speed || x.errorMessage != y.errorMessage || x.fileName != y.fileName)
            return false;
    }
    return true;
}

}

bool DownloadTask::sameForViews(const DownloadTask &a, const DownloadTask &b)
{
    // Fields not compared here, such as persistenceCheckpointBytes, can change without the tasks
    // counting as different.
    return a.id == b.id && a.status == b.status && a.progress == b.progress && a.speed == b.speed && a.eta == b.eta
        && a.bytesReceived == b.bytesReceived && a.totalBytes == b.totalBytes && a.phaseMessage == b.phaseMessage
        && a.localPath == b.localPath && a.isEnumerating == b.isEnumerating && a.file.name == b.file.name
        && sameSubFileRows(a.subFiles, b.subFiles);
}

QString progressBytesText(qint64 received, qint64 total)
{
    const QString totalText = DownloadFormatters::sizeText(total);
    QString left;
    if (received >= 1) {
        left = DownloadFormatters::sizeText(received);
    } else {
        QString unit;
        // With nothing received, the zero borrows a unit: a total of 5,000,000 gives "0 MB", while
        // a smaller one takes the last word of its own size text, or "KB" if that text is empty.
        if (total > 999'999) {
            unit = QStringLiteral("MB");
        } else {
            const QStringList pieces = totalText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            unit = pieces.isEmpty() ? QStringLiteral("KB") : pieces.last();
        }
        left = QStringLiteral("0 ") + unit;
    }
    return left + QStringLiteral(" de ") + totalText;
}
