#pragma once

#include "foundation/concurrency/Sleeper.h"
#include "foundation/concurrency/WakeOnce.h"

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

namespace kovi::test {

// A sleeper whose clocks move only when the test says so, for code that waits
// 1, 2, 4 ... 30 s or 300 s. Every sleep is recorded (duration and clock).
//
// - completeAtOnce: each sleep ends at once, as if its time had passed (the
//   clocks move by its duration); retry loops then run without waiting.
// - waitForAdvance: sleeps wait until advance() or advanceWhileSuspended()
//   moves their clock past their deadline, or until they are stopped.
//
// Install it with Async::ScopedSleeper for the length of a test.
class ManualSleeper final : public Async::Sleeper {
public:
    enum class Mode { completeAtOnce, waitForAdvance };

    struct Request {
        std::chrono::nanoseconds duration;
        Async::SleepClock clock;
        bool operator==(const Request &) const = default;
        friend void PrintTo(const Request &request, std::ostream *out)
        {
            *out << request.duration.count() << " ns on the "
                 << (request.clock == Async::SleepClock::boot ? "boot" : "monotonic") << " clock";
        }
    };

    explicit ManualSleeper(Mode mode = Mode::waitForAdvance) : m_mode(mode) {}

    std::chrono::nanoseconds now(Async::SleepClock clock) const override;
    QCoro::Task<bool> sleep(std::chrono::nanoseconds duration, Async::SleepClock clock, std::stop_token stop) override;
    bool sleepBlocking(std::chrono::nanoseconds duration, Async::SleepClock clock, std::stop_token stop) override;

    // Time passes on both clocks.
    void advance(std::chrono::nanoseconds by);
    // The machine sleeps: only the boot clock moves.
    void advanceWhileSuspended(std::chrono::nanoseconds by);

    std::vector<Request> requests() const;
    // Sleeps that are waiting now (both forms).
    std::size_t waitingCount() const;

private:
    struct Pending {
        Async::SleepClock clock;
        std::chrono::nanoseconds deadline;
        std::shared_ptr<Async::WakeOnce<bool>> wake;
    };

    std::chrono::nanoseconds nowLocked(Async::SleepClock clock) const;
    void moveClocks(std::chrono::nanoseconds monotonic, std::chrono::nanoseconds boot);

    const Mode m_mode;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_moved;
    std::chrono::nanoseconds m_monotonic{std::chrono::hours(1)};
    std::chrono::nanoseconds m_boot{std::chrono::hours(1)};
    std::vector<Request> m_requests;
    std::list<Pending> m_pending;
    std::size_t m_blockingWaiters = 0;
};

}
