#include "foundation/ProgressThrottle.h"

#include "platform/SystemUptime.h"

ProgressThrottle::ProgressThrottle(qint64 minDelta) : m_minDelta(minDelta) {}

bool ProgressThrottle::shouldEmit(qint64 bytes)
{
    return shouldEmit(bytes, systemUptime());
}

bool ProgressThrottle::shouldEmit(qint64 bytes, double now)
{
    std::lock_guard lock(m_lock);
    if (m_didEmit) {
        if (bytes == m_lastBytes)
            return false;
        const double elapsed = now - m_lastEmissionUptime;
        if (!(elapsed >= minInterval))
            return false;
        const bool fell = bytes < m_lastBytes;
        if (!fell && !(elapsed >= maxSilence) && bytes - m_lastBytes < m_minDelta)
            return false;
    }
    m_didEmit = true;
    m_lastBytes = bytes;
    m_lastEmissionUptime = now;
    return true;
}
