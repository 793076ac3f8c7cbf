#include "fakes/RequestGate.h"

#include <algorithm>

namespace fakes {

bool RequestGate::pass()
{
    std::unique_lock lock(m_mutex);
    ++m_arrived;
    if (m_open || m_shutDown) {
        m_changed.notify_all();
        return !m_shutDown;
    }
    ++m_waiting;
    m_mostWaiting = std::max(m_mostWaiting, m_waiting);
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_open || m_shutDown; });
    --m_waiting;
    m_changed.notify_all();
    return !m_shutDown;
}

void RequestGate::open()
{
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
}

void RequestGate::close()
{
    std::lock_guard lock(m_mutex);
    m_open = false;
}

void RequestGate::shutDown()
{
    std::lock_guard lock(m_mutex);
    m_shutDown = true;
    m_changed.notify_all();
}

int RequestGate::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

int RequestGate::mostWaiting() const
{
    std::lock_guard lock(m_mutex);
    return m_mostWaiting;
}

int RequestGate::arrived() const
{
    std::lock_guard lock(m_mutex);
    return m_arrived;
}

bool RequestGate::waitForWaiting(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_waiting >= count; });
}

}
