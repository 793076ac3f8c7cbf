#pragma once

#include "foundation/concurrency/Sleeper.h"

// The real clocks. Coroutine sleeps arm a timer on the awaiting thread's event
// loop (a precise QTimer for the monotonic clock, a BootClockTimer for the boot
// clock) and drop it when they end; blocking sleeps wait on a condition
// variable (monotonic) or a boot-clock timer descriptor. No wait wakes early:
// a wake-up before the deadline goes back to sleep for the rest.
class SystemSleeper final : public Async::Sleeper {
public:
    std::chrono::nanoseconds now(Async::SleepClock clock) const override;
    QCoro::Task<bool> sleep(std::chrono::nanoseconds duration, Async::SleepClock clock, std::stop_token stop) override;
    bool sleepBlocking(std::chrono::nanoseconds duration, Async::SleepClock clock, std::stop_token stop) override;
};
