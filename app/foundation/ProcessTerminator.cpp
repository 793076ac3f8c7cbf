#include "foundation/ProcessTerminator.h"

#include <qcoro/qcorotimer.h>

#include <csignal>
#include <thread>

namespace ProcessTerminator {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(double seconds)
{
    const double bounded = std::clamp(seconds, 0.0, 1.0e7);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

// After the process itself: what is left of its group ends with it.
bool groupEnded(ChildProcess &process)
{
    return !process.isRunning() && !process.hasLiveGroupMembers();
}

template <typename Done>
bool waitBlocking(const Done &done, Clock::time_point deadline, const Timing &timing)
{
    if (done())
        return true;
    for (;;) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(timing.pollStep);
        if (done())
            return true;
    }
}

void killStragglers(ChildProcess &process)
{
    if (process.hasLiveGroupMembers())
        process.signalGroup(SIGKILL);
}

}

bool waitForExit(ChildProcess &process, double limitSeconds, const Timing &timing)
{
    return waitBlocking([&] { return !process.isRunning(); }, deadlineAfter(limitSeconds), timing);
}

// The asynchronous forms keep their loops inline: every co_await below awaits
// only a sleep, so no temporary lives across a suspension.
QCoro::Task<bool> waitForExitAsync(std::shared_ptr<ChildProcess> process, double limitSeconds, Timing timing)
{
    const auto deadline = deadlineAfter(limitSeconds);
    if (!process->isRunning())
        co_return true;
    for (;;) {
        if (Clock::now() >= deadline)
            co_return false;
        co_await QCoro::sleepFor(timing.pollStep);
        if (!process->isRunning())
            co_return true;
    }
}

bool stop(ChildProcess &process, double graceSeconds, const Timing &timing)
{
    if (waitForExit(process, graceSeconds, timing)) {
        killStragglers(process);
        process.reap();
        return true;
    }
    process.signalGroup(SIGTERM);
    const auto done = [&] { return groupEnded(process); };
    waitBlocking(done, Clock::now() + timing.afterTerminate, timing);
    if (!groupEnded(process))
        process.signalGroup(SIGKILL);
    waitBlocking(done, Clock::now() + timing.afterKill, timing);
    process.reap();
    return false;
}

QCoro::Task<bool> stopAsync(std::shared_ptr<ChildProcess> process, double graceSeconds, Timing timing)
{
    auto deadline = deadlineAfter(graceSeconds);
    bool endedByItself = !process->isRunning();
    while (!endedByItself && Clock::now() < deadline) {
        co_await QCoro::sleepFor(timing.pollStep);
        endedByItself = !process->isRunning();
    }
    if (endedByItself) {
        killStragglers(*process);
        process->reap();
        co_return true;
    }
    process->signalGroup(SIGTERM);
    deadline = Clock::now() + timing.afterTerminate;
    while (!groupEnded(*process) && Clock::now() < deadline)
        co_await QCoro::sleepFor(timing.pollStep);
    if (!groupEnded(*process))
        process->signalGroup(SIGKILL);
    deadline = Clock::now() + timing.afterKill;
    while (!groupEnded(*process) && Clock::now() < deadline)
        co_await QCoro::sleepFor(timing.pollStep);
    process->reap();
    co_return false;
}

}
