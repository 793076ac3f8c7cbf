#include "foundation/concurrency/DetachedWorkGate.h"

std::function<void()> DetachedWorkGate::guarded(std::shared_ptr<DetachedWorkGate> gate, std::function<void()> work)
{
    return [gate = std::move(gate), work = std::move(work)] { gate->run(work); };
}

std::optional<DetachedWorkGate::Pass> DetachedWorkGate::tryEnter()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return std::nullopt;
    ++m_running;
    return Pass(this);
}

DetachedWorkGate::Pass::~Pass()
{
    if (!m_gate)
        return;
    std::lock_guard lock(m_gate->m_mutex);
    if (--m_gate->m_running == 0)
        m_gate->m_idle.notify_all();
}

bool DetachedWorkGate::run(const std::function<void()> &work)
{
    const std::optional<Pass> pass = tryEnter();
    if (!pass)
        return false;
    work();
    return true;
}

bool DetachedWorkGate::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void DetachedWorkGate::closeAndWait()
{
    std::unique_lock lock(m_mutex);
    m_closed = true;
    m_idle.wait(lock, [this] { return m_running == 0; });
}
