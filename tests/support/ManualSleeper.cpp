#include "support/ManualSleeper.h"

#include <algorithm>

namespace kovi::test {

using std::chrono::nanoseconds;

nanoseconds ManualSleeper::now(Async::SleepClock clock) const
{
    std::lock_guard lock(m_mutex);
    return nowLocked(clock);
}

nanoseconds ManualSleeper::nowLocked(Async::SleepClock clock) const
{
    return clock == Async::SleepClock::boot ? m_boot : m_monotonic;
}

QCoro::Task<bool> ManualSleeper::sleep(nanoseconds duration, Async::SleepClock clock, std::stop_token stop)
{
    auto wake = std::make_shared<Async::WakeOnce<bool>>();
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back({duration, clock});
        if (stop.stop_requested())
            co_return false;
        if (m_mode == Mode::completeAtOnce) {
            m_monotonic += std::max(duration, nanoseconds::zero());
            m_boot += std::max(duration, nanoseconds::zero());
            co_return true;
        }
        if (duration <= nanoseconds::zero())
            co_return true;
        m_pending.push_back(Pending{clock, nowLocked(clock) + duration, wake});
    }
    bool elapsed = false;
    {
        std::stop_callback onStop(stop, [wake] { wake->wake(false); });
        elapsed = co_await *wake;
    }
    std::lock_guard lock(m_mutex);
    if (!elapsed) {
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->wake == wake) {
                m_pending.erase(it);
                break;
            }
        }
    }
    co_return elapsed;
}

bool ManualSleeper::sleepBlocking(nanoseconds duration, Async::SleepClock clock, std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    m_requests.push_back({duration, clock});
    if (stop.stop_requested())
        return false;
    if (m_mode == Mode::completeAtOnce) {
        m_monotonic += std::max(duration, nanoseconds::zero());
        m_boot += std::max(duration, nanoseconds::zero());
        return true;
    }
    const nanoseconds deadline = nowLocked(clock) + duration;
    ++m_blockingWaiters;
    const bool elapsed = m_moved.wait(lock, stop, [&] { return nowLocked(clock) >= deadline; });
    --m_blockingWaiters;
    return elapsed;
}

void ManualSleeper::advance(nanoseconds by)
{
    moveClocks(by, by);
}

void ManualSleeper::advanceWhileSuspended(nanoseconds by)
{
    moveClocks(nanoseconds::zero(), by);
}

void ManualSleeper::moveClocks(nanoseconds monotonic, nanoseconds boot)
{
    std::vector<std::shared_ptr<Async::WakeOnce<bool>>> due;
    {
        std::lock_guard lock(m_mutex);
        m_monotonic += monotonic;
        m_boot += boot;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (nowLocked(it->clock) >= it->deadline) {
                due.push_back(it->wake);
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    m_moved.notify_all();
    for (const auto &wake : due)
        wake->wake(true);
}

std::vector<ManualSleeper::Request> ManualSleeper::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t ManualSleeper::waitingCount() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.size() + m_blockingWaiters;
}

}
