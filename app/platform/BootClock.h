#pragma once

#include <chrono>
#include <stop_token>

// CLOCK_BOOTTIME: a monotonic clock that keeps counting while the machine is
// suspended, for waits that must include the time spent asleep. The coroutine
// form of such waits is BootClockTimer on an event loop; this is the reading of
// the clock and the blocking wait for worker threads.
namespace BootClock {

// Time since boot, suspend included.
std::chrono::nanoseconds now();

// Blocks the calling thread until `duration` has passed on the boot clock
// (true) or `stop` is requested, from any thread (false, at once). Uses one
// timer descriptor for the wait, closed before it returns.
bool sleepFor(std::chrono::nanoseconds duration, std::stop_token stop);

}
