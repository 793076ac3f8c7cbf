#include "uploads/protocol/ChunkProgressRelay.h"

#include "foundation/ProgressThrottle.h"

#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <cmath>

ChunkProgressRelay::ChunkProgressRelay(QObject *context, std::function<bool(qint64 sent)> publish)
    : m_context(context)
    , m_publish(std::move(publish))
{
}

void ChunkProgressRelay::report(qint64 sent)
{
    m_latest.store(sent);
    if (m_scheduled.exchange(true))
        return; // the delivery on its way reads the newest count
    QMetaObject::invokeMethod(
        m_context, [self = shared_from_this()] { self->deliverAfter(ProgressThrottle::minInterval, false); },
        Qt::QueuedConnection);
}

void ChunkProgressRelay::deliverAfter(double seconds, bool offeredAgain)
{
    QTimer::singleShot(std::chrono::milliseconds(std::llround(seconds * 1000)), m_context,
                       [self = shared_from_this(), offeredAgain] { self->deliver(offeredAgain); });
}

void ChunkProgressRelay::deliver(bool offeredAgain)
{
    // Cleared before the count is read, so a count stored after the read
    // schedules a delivery of its own.
    m_scheduled.store(false);
    if (!m_active.load())
        return;
    const qint64 sent = m_latest.load();
    if (sent == m_lastShown)
        return;
    if (m_publish(sent)) {
        m_lastShown = sent;
        return;
    }
    // Once the longest silence has passed, the throttle takes any changed count;
    // one that still does not pass is the one the view already shows.
    if (!offeredAgain && !m_scheduled.exchange(true))
        deliverAfter(ProgressThrottle::maxSilence, true);
}
