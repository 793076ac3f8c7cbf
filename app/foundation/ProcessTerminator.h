#pragma once

#include "platform/ChildProcess.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

// Ends a child process in order: time to end by itself, then SIGTERM to its
// whole process group, then SIGKILL to the group, each with a bounded wait.
// The blocking form is for worker threads (never the main thread); the
// asynchronous form suspends instead of blocking and is not shortened by the
// caller's cancellation.
namespace ProcessTerminator {

struct Timing {
    std::chrono::milliseconds pollStep{50};
    std::chrono::milliseconds afterTerminate{2000};
    std::chrono::milliseconds afterKill{1000};
};

// True when the process is not running or stops before `limitSeconds` pass.
bool waitForExit(ChildProcess &process, double limitSeconds, const Timing &timing = {});
QCoro::Task<bool> waitForExitAsync(std::shared_ptr<ChildProcess> process, double limitSeconds, Timing timing = {});

// True when the process ended by itself within the grace time; false when it
// had to be asked or killed (whether or not it then ended). Members of the
// group still alive after the process itself ended are killed as well.
bool stop(ChildProcess &process, double graceSeconds, const Timing &timing = {});
QCoro::Task<bool> stopAsync(std::shared_ptr<ChildProcess> process, double graceSeconds, Timing timing = {});

}
