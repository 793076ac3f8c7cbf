/*
 * Forwards the panel's batch actions to the social queue and reads its counts from
 * SocialPauseCounts, running the given callback when either count changes.
 */
#include "transfers/SocialQueueBatchControl.h"

#include "social/SocialDownloadManager.h"
#include "social/SocialPauseCounts.h"

SocialQueueBatchControl::SocialQueueBatchControl(SocialDownloadManager &queue, SocialPauseCounts &counts,
                                                 std::function<void()> changed)
    : m_queue(queue), m_counts(counts)
{
    // This class is no QObject, so `counts` serves as the connection's context. Destroying this
    // object therefore does not end the connections, and the destructor must do it.
    m_pausableChanged = QObject::connect(&counts, &SocialPauseCounts::pausableChanged, &counts, changed);
    m_pausedChanged = QObject::connect(&counts, &SocialPauseCounts::pausedChanged, &counts, changed);
}

SocialQueueBatchControl::~SocialQueueBatchControl()
{
    QObject::disconnect(m_pausableChanged);
    QObject::disconnect(m_pausedChanged);
}

int SocialQueueBatchControl::pausable() const
{
    return m_counts.pausable();
}

int SocialQueueBatchControl::paused() const
{
    return m_counts.paused();
}

QList<QString> SocialQueueBatchControl::pauseAll()
{
    QList<QString> ids;
    // QUuid writes lowercase hex in braces; the panel gets "3F2A…" instead of "{3f2a…}".
    for (const QUuid &id : m_queue.pauseAll())
        ids.append(id.toString(QUuid::WithoutBraces).toUpper());
    return ids;
}

void SocialQueueBatchControl::resumeAll()
{
    m_queue.resumeAll();
}

void SocialQueueBatchControl::cancelAll()
{
    m_queue.cancelAll();
}
