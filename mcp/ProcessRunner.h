#pragma once

#include <chrono>
#include <string>
#include <vector>

// Child processes of kovi-mcp. A child never inherits standard input (that is
// Claude's JSON-RPC pipe) nor any other descriptor of ours, and it runs in its
// own session.
namespace ProcessRunner {

inline constexpr std::chrono::milliseconds defaultLimit{20000};
// How long a program asked to terminate may take before it is killed.
inline constexpr std::chrono::milliseconds defaultStopGrace{1000};

// Runs the program (first item, looked up in PATH when it has no slash) with its
// arguments, output to the null device, and waits for it for at most `limit`,
// looking every 50 ms. Returns its exit status, or -1 when it could not start,
// ended by a signal, or outlived the limit (it is then asked to terminate,
// killed when it is still there after `stopGrace`, and reaped).
int runProcess(const std::vector<std::string> &arguments,
               std::chrono::milliseconds limit = defaultLimit,
               std::chrono::milliseconds stopGrace = defaultStopGrace);

// Starts the program detached (its own session, no standard input, output to
// the null device); the started program is not a child of ours, so nothing is
// left to reap. With a `settle` time it is watched that long: false when it
// could not be started, or ended within that time with a failure (a status
// other than 0, or a signal); true when it ended well or still runs, on its own.
bool startDetached(const std::vector<std::string> &arguments,
                   std::chrono::milliseconds settle = std::chrono::milliseconds(0));

} // namespace ProcessRunner
