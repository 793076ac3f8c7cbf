#pragma once

#include <chrono>
#include <functional>
#include <thread>

// The monotonic clock and the sleep behind kovi-mcp's waits: the retries while
// the application starts and the poll of the status file. kovi-mcp runs one
// blocking thread, so a plain sleep is the right wait here; tests put a virtual
// clock in its place so that a 20 s deadline costs them no real time.
struct WaitClock
{
    using Clock = std::chrono::steady_clock;

    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    std::function<void(Clock::duration)> sleep = [](Clock::duration wait) {
        std::this_thread::sleep_for(wait);
    };
};
