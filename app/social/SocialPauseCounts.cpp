/*
 * Tallies the queue's items into two totals and signals each total that differs from the last one
 * published.
 */
#include "social/SocialPauseCounts.h"

#include "social/SocialDownloadStatusGroups.h"

SocialPauseCounts &SocialPauseCounts::shared()
{
    static SocialPauseCounts *counts = new SocialPauseCounts;
    return *counts;
}

void SocialPauseCounts::update(const QList<SocialDownloadItem> &items)
{
    int pausable = 0;
    int paused = 0;
    for (const SocialDownloadItem &item : items) {
        if (SocialStatusGroups::isPausable(item.status.kind))
            ++pausable;
        else if (item.status.kind == SocialDownloadStatus::Case::paused)
            ++paused;
    }
    // Pausing one of three queued items gives pausable 3 to 2, signalled while m_paused is still
    // 0, then paused 0 to 1.
    if (pausable != m_pausable) {
        m_pausable = pausable;
        Q_EMIT pausableChanged();
    }
    if (paused != m_paused) {
        m_paused = paused;
        Q_EMIT pausedChanged();
    }
}

#include "moc_SocialPauseCounts.cpp"
