#pragma once

#include "foundation/ProcessTerminator.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

// The three runs the managed tools need, on ChildProcess and ProcessTerminator:
// a version run that only asks whether a tool works, a version run that reads
// its version, and yt-dlp's self-update command. Each drains the child's output
// while it waits (a tool that writes a lot never blocks on a full pipe), keeps a
// bounded amount of it, stops the child's whole process group at its limit
// (SIGTERM, then SIGKILL) and always reaps it, so that no run outlives its call,
// not even a grandchild holding the output pipe. Every run blocks its thread:
// never call these on the main thread.

enum class ToolPriority { normal, background };

struct ToolRunLimits {
    std::chrono::milliseconds versionRun{std::chrono::seconds(120)};
    std::chrono::milliseconds toolVersion{std::chrono::seconds(10)};
    std::chrono::milliseconds updateCommand{std::chrono::seconds(180)};
    ProcessTerminator::Timing stopping; // 2 s after SIGTERM, 1 s after SIGKILL
    qsizetype versionOutputBytes = 64 * 1024;
    qsizetype updateOutputBytes = 1024 * 1024;
};

struct ToolRunContext {
    ToolRunLimits limits;
    // A stop ends a waiting run at once, as its limit would.
    std::stop_token stop;
    // Told of every child process about to start (the tests count them).
    std::function<void(const QString &path, const QStringList &arguments, ToolPriority priority)> onLaunch;
};

struct UpdateCommandOutcome {
    enum class Ending { exited, timedOut, stopped, launchFailed };
    Ending ending = Ending::launchFailed;
    int status = -1;    // the exit status; -1 unless it exited, the signal's number when one ended it
    QString output;     // standard output and error as written; empty when not UTF-8
    QString launchError; // why it could not start
};

namespace ToolRuns {

// True exactly when `path` may be run (TrustedToolFile) and, started with the
// tool's version argument and PATH set to the tools' own, exits with status 0
// within the version-run limit. `background` runs it at a lower priority.
bool runsSuccessfully(const QString &path, const QString &tool, ToolPriority priority, const ToolRunContext &context);

// The version the tool prints: the first non-blank line of its output (for
// ffmpeg that line's third word), or nothing when it cannot start, does not exit
// with 0 within the limit or prints something other than UTF-8.
std::optional<QString> toolVersion(const QString &path, const QString &tool, const ToolRunContext &context);

// Runs `path` with `arguments`, standard error merged into standard output.
UpdateCommandOutcome runUpdateCommand(const QString &path, const QStringList &arguments,
                                      const ToolRunContext &context);

// The version in a tool's version output (see toolVersion).
std::optional<QString> versionFromOutput(const QString &tool, const QByteArray &output);

}
