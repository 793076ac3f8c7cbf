#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <stop_token>

// Every wait of the system (retry back-offs, throttled waits, the sign-in
// time-out, offline delays) sleeps through one Sleeper, so that tests install a
// manual one and never really wait 30 or 120 s. The process's sleeper is the
// system's real clocks unless a test put another in place with ScopedSleeper.
//
// Two clocks: `monotonic` stops while the machine is suspended (durations,
// back-offs, throttles); `boot` keeps counting through suspend (the sign-in
// time-out, the offline delay, daily checks). Neither jumps with the wall clock.
//
// Both forms answer true when the whole time passed and false when the stop
// was requested first (or before the call). A stop from any thread ends the
// wait at once. The coroutine form resumes on the thread that awaited it, which
// must run an event loop; the blocking form is for worker threads, never the
// main thread.
namespace Async {

enum class SleepClock { monotonic, boot };

// Longer waits are cut to this (a century), so that deadlines never overflow.
inline constexpr std::chrono::nanoseconds longestSleep = std::chrono::hours(24 * 365 * 100);

class Sleeper {
public:
    virtual ~Sleeper() = default;

    // Time on the clock since an arbitrary origin; only differences mean anything.
    virtual std::chrono::nanoseconds now(SleepClock clock) const = 0;
    virtual QCoro::Task<bool> sleep(std::chrono::nanoseconds duration, SleepClock clock, std::stop_token stop) = 0;
    virtual bool sleepBlocking(std::chrono::nanoseconds duration, SleepClock clock, std::stop_token stop) = 0;
};

// The process's sleeper. Safe to call from any thread.
Sleeper &sleeper();

// Puts `replacement` in place of the process's sleeper for the scope's life and
// restores the previous one afterwards (tests). Waits already running keep the
// sleeper they started with.
class ScopedSleeper {
public:
    explicit ScopedSleeper(Sleeper &replacement);
    ~ScopedSleeper();
    ScopedSleeper(const ScopedSleeper &) = delete;
    ScopedSleeper &operator=(const ScopedSleeper &) = delete;

private:
    Sleeper *m_previous;
};

inline QCoro::Task<bool> sleepFor(std::chrono::nanoseconds duration, std::stop_token stop = {},
                                  SleepClock clock = SleepClock::monotonic)
{
    return sleeper().sleep(duration, clock, std::move(stop));
}

inline bool sleepForBlocking(std::chrono::nanoseconds duration, std::stop_token stop = {},
                             SleepClock clock = SleepClock::monotonic)
{
    return sleeper().sleepBlocking(duration, clock, std::move(stop));
}

inline std::chrono::nanoseconds now(SleepClock clock)
{
    return sleeper().now(clock);
}

}
