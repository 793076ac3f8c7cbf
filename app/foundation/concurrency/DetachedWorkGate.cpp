#include "foundation/concurrency/DetachedWorkGate.h"

std::function<void()> DetachedWorkGate::guarded(std::shared_ptr<DetachedWorkGate> gate, std::function<void()> work)
{
    return [gate = std::move(gate), work = std::move(work)] { gate->run(work); };
}

bool DetachedWorkGate::run(const std::function<void()> &work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        ++m_running;
    }
    struct Leave {
        DetachedWorkGate &gate;
        ~Leave()
        {
            std::lock_guard lock(gate.m_mutex);
            if (--gate.m_running == 0)
                gate.m_idle.notify_all();
        }
    } leave{*this};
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
