#include "foundation/concurrency/SystemSleeper.h"

#include "foundation/concurrency/WakeOnce.h"
#include "platform/BootClock.h"
#include "platform/BootClockTimer.h"

#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono;

// Qt timers take an int of milliseconds; longer waits go in steps.
constexpr milliseconds longestTimerStep = hours(24);

std::unique_ptr<QObject> startTimer(Async::SleepClock clock, milliseconds step, std::function<void()> fired)
{
    if (clock == Async::SleepClock::boot) {
        auto timer = std::make_unique<BootClockTimer>();
        timer->start(step, std::move(fired));
        return timer;
    }
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, std::move(fired));
    timer->start(step);
    return timer;
}

}

nanoseconds SystemSleeper::now(Async::SleepClock clock) const
{
    if (clock == Async::SleepClock::boot)
        return BootClock::now();
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
}

QCoro::Task<bool> SystemSleeper::sleep(nanoseconds duration, Async::SleepClock clock, std::stop_token stop)
{
    const nanoseconds deadline = now(clock) + std::min(duration, Async::longestSleep);
    for (;;) {
        if (stop.stop_requested())
            co_return false;
        const nanoseconds remaining = deadline - now(clock);
        if (remaining <= nanoseconds::zero())
            co_return true;
        // Rounded up: a timer never ends the wait before the deadline.
        const milliseconds step = std::min(ceil<milliseconds>(remaining), longestTimerStep);
        auto wake = std::make_shared<Async::WakeOnce<bool>>();
        // The timer lives in this frame, on this thread, and goes when the wait ends.
        const std::unique_ptr<QObject> timer = startTimer(clock, step, [wake] { wake->wake(true); });
        std::stop_callback onStop(stop, [wake] { wake->wake(false); });
        const bool elapsed = co_await *wake;
        if (!elapsed)
            co_return false;
    }
}

bool SystemSleeper::sleepBlocking(nanoseconds duration, Async::SleepClock clock, std::stop_token stop)
{
    duration = std::min(duration, Async::longestSleep);
    if (clock == Async::SleepClock::boot)
        return BootClock::sleepFor(duration, std::move(stop));
    if (stop.stop_requested())
        return false;
    const auto deadline = steady_clock::now() + duration;
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}
