#include "uploads/protocol/UploadAggregateProgressTracker.h"

#include "platform/SystemUptime.h"

#include <algorithm>

UploadAggregateProgressTracker::UploadAggregateProgressTracker(int fileCount)
    : m_startedAt(systemUptime())
    , m_sentByItem(static_cast<std::size_t>(std::max(0, fileCount)), 0)
{
}

UploadAggregateProgressTracker::Totals UploadAggregateProgressTracker::update(int index, qint64 sent)
{
    std::lock_guard lock(m_lock);
    if (index >= 0 && index < static_cast<int>(m_sentByItem.size())) {
        const qint64 value = sent < 1 ? 0 : sent;
        qint64 &slot = m_sentByItem[static_cast<std::size_t>(index)];
        m_totalSent += value - slot;
        slot = value;
    }
    const double elapsed = std::max(0.01, systemUptime() - m_startedAt);
    return {m_totalSent, static_cast<double>(m_totalSent) / elapsed};
}
