/*
 * Turns the task lists of the download and upload managers into one TransferActivitySummary each.
 * A queue signal runs refresh(), which maps each task to a status and speed, lets
 * TransferActivity::summarise count them, and emits changed() only when the result differs from
 * the stored one. The download side takes its queue in the constructor; the upload side starts
 * with zeros until connectQueue() is called.
 */
#include "shell/mainwindow/QueueTransferActivity.h"

#include "downloads/manager/DownloadManager.h"
#include "uploads/manager/UploadManager.h"

#include <vector>

namespace {

TransferActivityStatus activityOf(DownloadTask::State state)
{
    switch (state) {
    case DownloadTask::State::waiting:
        return TransferActivityStatus::waiting;
    case DownloadTask::State::downloading:
        return TransferActivityStatus::running;
    case DownloadTask::State::paused:
        return TransferActivityStatus::paused;
    case DownloadTask::State::done:
        return TransferActivityStatus::finished;
    case DownloadTask::State::skipped:
        return TransferActivityStatus::skipped;
    case DownloadTask::State::cancelled:
        return TransferActivityStatus::cancelled;
    case DownloadTask::State::failed:
        return TransferActivityStatus::failed;
    }
    // Reached only by a value outside the enumerators, which then adds nothing to the summary.
    // With no default label, the compiler can warn when a new state lacks a case.
    return TransferActivityStatus::finished;
}

TransferActivityStatus activityOf(UploadTask::State state)
{
    switch (state) {
    case UploadTask::State::waiting:
        return TransferActivityStatus::waiting;
    case UploadTask::State::uploading:
        return TransferActivityStatus::running;
    case UploadTask::State::paused:
        return TransferActivityStatus::paused;
    case UploadTask::State::done:
        return TransferActivityStatus::finished;
    case UploadTask::State::skipped:
        return TransferActivityStatus::skipped;
    case UploadTask::State::cancelled:
        return TransferActivityStatus::cancelled;
    case UploadTask::State::failed:
        return TransferActivityStatus::failed;
    }
    return TransferActivityStatus::finished;
}

template <typename Task>
TransferActivitySummary summariseTasks(const QList<Task> &tasks)
{
    std::vector<TransferActivityEntry> entries;
    entries.reserve(static_cast<size_t>(tasks.size()));
    for (const Task &task : tasks)
        entries.push_back({activityOf(task.status.state), task.speed});
    return TransferActivity::summarise(entries);
}

}

DownloadQueueActivity::DownloadQueueActivity(DownloadManager &queue, QObject *parent)
    : TransferActivity(parent)
    , m_queue(&queue)
    , m_summary(summariseTasks(queue.tasks()))
{
    connect(&queue, &DownloadManager::tasksChanged, this, &DownloadQueueActivity::refresh);
}

void DownloadQueueActivity::refresh()
{
    // The QPointer becomes null when the manager is destroyed, so a refresh does not read a dead
    // queue.
    const TransferActivitySummary now = m_queue ? summariseTasks(m_queue->tasks()) : TransferActivitySummary{};
    // Speed is part of the comparison, so a change of bytesPerSecond alone is signalled too.
    if (now == m_summary)
        return;
    m_summary = now;
    Q_EMIT changed();
}

UploadQueueActivity::UploadQueueActivity(QObject *parent)
    : TransferActivity(parent)
{
}

void UploadQueueActivity::connectQueue(UploadManager &queue)
{
    // Drops the earlier queue's connections to this object; without this, connecting the same
    // queue twice would run refresh() twice per signal.
    if (m_queue)
        disconnect(m_queue, nullptr, this, nullptr);
    m_queue = &queue;
    connect(&queue, &UploadManager::tasksChanged, this, &UploadQueueActivity::refresh);
    connect(&queue, &UploadManager::taskChanged, this, &UploadQueueActivity::refresh);
    // The queue may already hold tasks that no later signal would announce.
    refresh();
}

void UploadQueueActivity::refresh()
{
    const TransferActivitySummary now = m_queue ? summariseTasks(m_queue->tasks()) : TransferActivitySummary{};
    if (now == m_summary)
        return;
    m_summary = now;
    Q_EMIT changed();
}

#include "moc_QueueTransferActivity.cpp"
