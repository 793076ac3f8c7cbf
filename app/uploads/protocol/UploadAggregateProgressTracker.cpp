#include "uploads/protocol/UploadAggregateProgressTracker.h"

#include "platform/SystemUptime.h"

#include <algorithm>

namespace {

// Replaces one file's report in a total.
void replace(std::vector<qint64> &byItem, qint64 &total, int index, qint64 bytes)
{
    const qint64 value = bytes < 1 ? 0 : bytes;
    qint64 &slot = byItem[static_cast<std::size_t>(index)];
    total += value - slot;
    slot = value;
}

}

UploadAggregateProgressTracker::UploadAggregateProgressTracker(int fileCount)
    : m_startedAt(systemUptime())
    , m_sentByItem(static_cast<std::size_t>(std::max(0, fileCount)), 0)
    , m_confirmedByItem(static_cast<std::size_t>(std::max(0, fileCount)), 0)
{
}

UploadAggregateProgressTracker::Totals UploadAggregateProgressTracker::update(int index, qint64 confirmed)
{
    std::lock_guard lock(m_lock);
    if (index >= 0 && index < static_cast<int>(m_sentByItem.size())) {
        replace(m_sentByItem, m_totalSent, index, confirmed);
        replace(m_confirmedByItem, m_totalConfirmed, index, confirmed);
    }
    return totalsLocked();
}

UploadAggregateProgressTracker::Totals UploadAggregateProgressTracker::updateSent(int index, qint64 sent)
{
    std::lock_guard lock(m_lock);
    if (index >= 0 && index < static_cast<int>(m_sentByItem.size()))
        replace(m_sentByItem, m_totalSent, index, sent);
    return totalsLocked();
}

UploadAggregateProgressTracker::Totals UploadAggregateProgressTracker::totalsLocked() const
{
    const double elapsed = std::max(0.01, systemUptime() - m_startedAt);
    return {m_totalSent, m_totalConfirmed, static_cast<double>(m_totalSent) / elapsed};
}
