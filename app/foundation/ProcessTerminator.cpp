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

template <typename Done>
QCoro::Task<bool> waitSuspending(Done done, Clock::time_point deadline, Timing timing)
{
    if (done())
        co_return true;
    for (;;) {
        if (Clock::now() >= deadline)
            co_return false;
        co_await QCoro::sleepFor(timing.pollStep);
        if (done())
            co_return true;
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

QCoro::Task<bool> waitForExitAsync(std::shared_ptr<ChildProcess> process, double limitSeconds, Timing timing)
{
    co_return co_await waitSuspending([process] { return !process->isRunning(); }, deadlineAfter(limitSeconds), timing);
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
    if (co_await waitForExitAsync(process, graceSeconds, timing)) {
        killStragglers(*process);
        process->reap();
        co_return true;
    }
    process->signalGroup(SIGTERM);
    const auto done = [process] { return groupEnded(*process); };
    co_await waitSuspending(done, Clock::now() + timing.afterTerminate, timing);
    if (!groupEnded(*process))
        process->signalGroup(SIGKILL);
    co_await waitSuspending(done, Clock::now() + timing.afterKill, timing);
    process->reap();
    co_return false;
}

}
