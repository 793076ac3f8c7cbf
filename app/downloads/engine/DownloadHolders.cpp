#include "downloads/engine/DownloadHolders.h"

#include <algorithm>
#include <limits>

void TransferCancellationFlag::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_source.request_stop();
}

bool TransferCancellationFlag::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void ActiveDownloadTaskBox::setTask(CancelTask cancelTask)
{
    bool cancelNow = false;
    CancelTask toCancel;
    {
        std::lock_guard lock(m_mutex);
        m_task = std::move(cancelTask);
        cancelNow = m_cancellationRequested;
        if (cancelNow)
            toCancel = m_task;
    }
    if (cancelNow && toCancel)
        toCancel();
}

void ActiveDownloadTaskBox::cancel()
{
    CancelTask task;
    {
        std::lock_guard lock(m_mutex);
        m_cancellationRequested = true;
        task = m_task;
    }
    if (task)
        task();
}

bool ActiveDownloadTaskBox::cancellationRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_cancellationRequested;
}

qint64 SegmentedProgressTracker::update(qint64 partIndex, qint64 bytes, qint64 partLength)
{
    std::lock_guard lock(m_mutex);
    if (partIndex < 0 || partIndex >= static_cast<qint64>(m_receivedByPart.size()))
        return m_total;
    const qint64 value = std::min(std::max<qint64>(bytes, 0), std::max<qint64>(partLength, 0));
    qint64 &slot = m_receivedByPart[static_cast<std::size_t>(partIndex)];
    m_total += value - slot;
    slot = value;
    return m_total;
}

qint64 SegmentedProgressTracker::totalReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

qint64 AggregateBytesTracker::update(qint64 itemIndex, qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    if (itemIndex < 0 || itemIndex >= static_cast<qint64>(m_receivedByItem.size()))
        return m_total;
    const qint64 value = std::max<qint64>(bytes, 0);
    qint64 &slot = m_receivedByItem[static_cast<std::size_t>(itemIndex)];
    // Saturating, so that absurd reports cannot overflow the sum.
    const qint64 delta = value - slot;
    if (delta > 0 && m_total > std::numeric_limits<qint64>::max() - delta)
        m_total = std::numeric_limits<qint64>::max();
    else
        m_total += delta;
    slot = value;
    return m_total;
}

qint64 AggregateBytesTracker::totalReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}
