// Progress coalescing, the checkpoint at quit and the restore at launch.

#include "downloads/engine/DownloadItemRules.h"
#include "downloads/manager/DownloadManager.h"
#include "foundation/TransferPersistenceStore.h"

#include <QTimer>

// Keeps just the newest report of each task: a second report for an id overwrites the first. The
// first report of a batch arms a one-shot timer and later ones find the flag set, so one flush
// serves all downloads.
void DownloadManager::queueProgress(const QUuid &id, qint64 received, qint64 total, double speed, double eta)
{
    m_pendingProgress.insert(id, PendingProgress{received, total, speed, eta});
    if (m_progressFlushScheduled)
        return;
    m_progressFlushScheduled = true;
    QTimer::singleShot(m_services.progressFlushInterval, this, &DownloadManager::flushProgress);
}

void DownloadManager::flushProgress()
{
    // Cleared before the reports are applied, so a report queued from here on arms its own timer
    // instead of waiting for one that has already fired.
    m_progressFlushScheduled = false;
    if (m_pendingProgress.isEmpty())
        return;
    // Emptying the member first lets the loop walk a fixed batch, while new reports gather in the
    // next one.
    const QHash<QUuid, PendingProgress> taken = std::exchange(m_pendingProgress, {});
    bool applied = false;
    for (auto entry = taken.cbegin(); entry != taken.cend(); ++entry) {
        DownloadTask *task = findTask(entry.key());
        // A report that arrives after a pause, cancel, failure or completion is dropped.
        if (!task || task->status.state != DownloadTask::State::downloading)
            continue;
        const PendingProgress &report = entry.value();
        task->applyProgress(report.received, report.total, expectedDownloadBytes(task->file), report.speed,
                            report.eta);
        applied = true;
        // Bounds writes to the store: from a checkpoint at 0, a report of 300,000,000 bytes is
        // stored, and the next write is due at 568,435,456.
        if (report.received - task->persistenceCheckpointBytes >= checkpointStep) {
            task->persistenceCheckpointBytes = report.received;
            m_services.store->updateBytesTransferred(task->id, report.received);
        }
    }
    if (applied)
        publish();
}

void DownloadManager::checkpointActiveTransfers()
{
    QHash<QUuid, qint64> bytesByID;
    QList<QUuid> ids;
    for (const DownloadTask &task : std::as_const(m_tasks)) {
        if (!task.status.isActive())
            continue;
        // Lists an id once even if several tasks share it; the byte count stored for it is then
        // that of the last such task.
        if (!bytesByID.contains(task.id))
            ids.append(task.id);
        bytesByID.insert(task.id, task.bytesReceived);
    }
    if (!ids.isEmpty())
        m_services.store->markInterrupted(ids, bytesByID);
}

bool DownloadManager::restorePending(const PendingTransfer &record)
{
    // A record whose task is listed already (in any state) is never queued a
    // second time: two runs would write one destination and the controls could
    // reach only the first.
    if (indexOf(record.id) >= 0)
        return false;
    const std::optional<DriveFile> file = DriveFile::fromPendingRecord(record);
    if (!file)
        return false;
    // A paused record or a direct link is queued without a sign-in check. Other records need their
    // account among the signed-in ones, compared without regard to case; with no account list they
    // are refused.
    if (record.status != PendingTransfer::PendingStatus::paused && !file->directDownloadURL) {
        const QStringList emails = m_services.accountEmails ? m_services.accountEmails() : QStringList();
        const bool signedIn = std::any_of(emails.cbegin(), emails.cend(), [&](const QString &email) {
            return email.compare(record.accountEmail, Qt::CaseInsensitive) == 0;
        });
        if (!signedIn)
            return false;
    }
    if (file->isFolder())
        enqueueFolder(*file, record.localPath, record.accountEmail, record);
    else
        enqueueFile(*file, record.localPath, record.accountEmail, record);
    return true;
}
