#include "platform/BootClock.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <sys/timerfd.h>
#include <unistd.h>

namespace BootClock {
namespace {

timespec toTimespec(std::chrono::nanoseconds value)
{
    timespec result{};
    result.tv_sec = time_t(value.count() / 1000000000);
    result.tv_nsec = long(value.count() % 1000000000);
    return result;
}

// Without a boot-clock timer (an old kernel or a sandbox that refuses it) the
// wait runs on the monotonic clock: shorter after a suspend, but never endless.
bool sleepOnMonotonicClock(std::chrono::nanoseconds duration, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

}

std::chrono::nanoseconds now()
{
    timespec reading{};
    ::clock_gettime(CLOCK_BOOTTIME, &reading);
    return std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec);
}

bool sleepFor(std::chrono::nanoseconds duration, std::stop_token stop)
{
    if (stop.stop_requested())
        return false;
    if (duration <= std::chrono::nanoseconds::zero())
        return true;
    duration = std::min<std::chrono::nanoseconds>(duration, std::chrono::hours(24 * 365 * 100)); // no overflow below
    const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC);
    if (fd < 0)
        return sleepOnMonotonicClock(duration, std::move(stop));
    // An absolute deadline: a read cut short by a signal waits for the rest only.
    const std::chrono::nanoseconds end = now() + duration;
    itimerspec deadline{};
    deadline.it_value = toTimespec(end);
    if (::timerfd_settime(fd, TFD_TIMER_ABSTIME, &deadline, nullptr) != 0) {
        ::close(fd);
        return sleepOnMonotonicClock(duration, std::move(stop));
    }
    bool stopped = false;
    {
        // A stop re-arms the timer to expire at once, which ends the read below.
        // The callback is gone (and no longer running) before the descriptor closes.
        std::stop_callback onStop(stop, [fd] {
            itimerspec immediately{};
            immediately.it_value.tv_nsec = 1;
            ::timerfd_settime(fd, 0, &immediately, nullptr);
        });
        std::uint64_t expirations = 0;
        while (::read(fd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
        }
        stopped = stop.stop_requested();
    }
    ::close(fd);
    if (stopped)
        return false;
    const std::chrono::nanoseconds left = end - now();
    if (left > std::chrono::nanoseconds::zero()) // the read failed: wait out the rest anyway
        return sleepOnMonotonicClock(left, std::move(stop));
    return true;
}

}
