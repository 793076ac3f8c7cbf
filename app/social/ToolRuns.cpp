/*
 * Runs a managed tool as a child process and turns its ending and output into a yes or no, a
 * version or an update outcome. Each run fills in its options, launches through start and then
 * goes through waitAndEnd, which also clears the process group. The two runs that read output do
 * so only after that, first waiting briefly for the pipe to close, then dropping a cut last line
 * and decoding strictly.
 */
#include "social/ToolRuns.h"

#include "social/MediaToolPaths.h"
#include "social/ToolOutputText.h"
#include "social/TrustedToolFile.h"

namespace ToolRuns {
namespace {

// The nice value added for background runs (the warm-up).
constexpr int backgroundNiceness = 10;

std::shared_ptr<ChildProcess> start(ChildProcessOptions options, ToolPriority priority, const ToolRunContext &context,
                                    PlatformError *error = nullptr)
{
    // Environment and niceness are set here for every run, replacing whatever the caller's options
    // held.
    options.environment = MediaToolPaths::toolEnvironment();
    options.niceness = priority == ToolPriority::background ? backgroundNiceness : 0;
    // Called before the launch is tried, so a child that then fails to start has been announced
    // too.
    if (context.onLaunch)
        context.onLaunch(options.program, options.arguments, priority);
    return ChildProcess::start(options, error);
}

// Waits for the child within `limit` (or until the stop), then makes sure that
// it and everything left in its group are gone and reaped. True when it ended by
// itself in time.
bool waitAndEnd(ChildProcess &process, std::chrono::milliseconds limit, const ToolRunContext &context,
                ChildProcess::WaitResult *how = nullptr)
{
    const ChildProcess::WaitResult waited = process.waitForExit(limit, context.stop);
    if (how)
        *how = waited;
    // Needed even after a normal exit, since descendants may still be running in the group. The
    // stop token is not passed on, so a cancelled run is cleaned up as well.
    const bool ended = ProcessTerminator::stop(process, 0, context.limits.stopping);
    return waited == ChildProcess::WaitResult::exited && ended;
}

// Output kept up to the cap: a cut may have split a character, so what follows
// the last complete line goes.
QByteArray keptOutput(const ChildProcess &process)
{
    QByteArray bytes = process.standardOutput();
    // With a cut after "abc\nde", the last newline is at 3 and 4 bytes stay, "abc\n". Without a
    // newline, -1 + 1 leaves nothing.
    if (process.outputWasCut())
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    return bytes;
}

}

bool runsSuccessfully(const QString &path, const QString &tool, ToolPriority priority, const ToolRunContext &context)
{
    // Checked before launching, so a stop already requested starts no process.
    if (!TrustedToolFile::isRunnable(path) || context.stop.stop_requested())
        return false;
    ChildProcessOptions options;
    options.program = path;
    options.arguments = {MediaToolPaths::versionArgument(tool)};
    options.maxCapturedBytes = context.limits.versionOutputBytes;
    const std::shared_ptr<ChildProcess> process = start(options, priority, context);
    if (!process)
        return false;
    // The exit code is empty when a signal ended the child, and an empty optional never equals 0,
    // so that counts as failure.
    return waitAndEnd(*process, context.limits.versionRun, context) && process->exitCode() == 0;
}

std::optional<QString> toolVersion(const QString &path, const QString &tool, const ToolRunContext &context)
{
    if (!TrustedToolFile::isRunnable(path) || context.stop.stop_requested())
        return std::nullopt;
    ChildProcessOptions options;
    options.program = path;
    options.arguments = {MediaToolPaths::versionArgument(tool)};
    options.maxCapturedBytes = context.limits.versionOutputBytes;
    const std::shared_ptr<ChildProcess> process = start(options, ToolPriority::normal, context);
    if (!process)
        return std::nullopt;
    // Output from a run that timed out, was stopped or failed is discarded, even if it already
    // contained a version.
    if (!waitAndEnd(*process, context.limits.toolVersion, context) || process->exitCode() != 0)
        return std::nullopt;
    // The group is gone: only a process that left it could still hold the pipe.
    process->waitForOutputClosed(context.limits.stopping.afterKill);
    return versionFromOutput(tool, keptOutput(*process));
}

UpdateCommandOutcome runUpdateCommand(const QString &path, const QStringList &arguments,
                                      const ToolRunContext &context)
{
    // Starts out as launchFailed with status -1, which is what a failed start returns, along with
    // the error text.
    UpdateCommandOutcome outcome;
    ChildProcessOptions options;
    options.program = path;
    options.arguments = arguments;
    options.mergeStandardError = true;
    options.maxCapturedBytes = context.limits.updateOutputBytes;
    PlatformError error;
    const std::shared_ptr<ChildProcess> process = start(options, ToolPriority::normal, context, &error);
    if (!process) {
        outcome.launchError = error.description;
        return outcome;
    }
    ChildProcess::WaitResult waited = ChildProcess::WaitResult::exited;
    const bool ended = waitAndEnd(*process, context.limits.updateCommand, context, &waited);
    if (!ended) {
        // Only a cancelled wait counts as stopped; every other unsuccessful ending is reported as
        // timedOut. Status stays -1 and the output is not read.
        outcome.ending = waited == ChildProcess::WaitResult::cancelled ? UpdateCommandOutcome::Ending::stopped
                                                                       : UpdateCommandOutcome::Ending::timedOut;
        return outcome;
    }
    outcome.ending = UpdateCommandOutcome::Ending::exited;
    // A child ended by a signal also has the ending exited, so status alone carries either number.
    if (const std::optional<int> code = process->exitCode())
        outcome.status = *code;
    else if (const std::optional<int> signal = process->terminationSignal())
        outcome.status = *signal;
    process->waitForOutputClosed(context.limits.stopping.afterKill);
    outcome.output = ToolOutputText::strictUtf8(keptOutput(*process)).value_or(QString());
    return outcome;
}

std::optional<QString> versionFromOutput(const QString &tool, const QByteArray &output)
{
    const std::optional<QString> text = ToolOutputText::strictUtf8(output);
    if (!text)
        return std::nullopt;
    QString line;
    // Stops at the first line with something other than spaces and tabs. If there is none, line
    // stays empty and the result is an empty string, not nullopt.
    for (const QString &candidate : text->split(QLatin1Char('\n'))) {
        if (!ToolOutputText::trimmedOfSpacesAndTabs(candidate).isEmpty()) {
            line = candidate;
            break;
        }
    }
    if (tool == MediaToolPaths::ffmpeg) {
        // "ffmpeg version 5.1.9-0+deb12u1 Copyright ...": the third word.
        const QStringList pieces = line.split(QLatin1Char(' '));
        // A line with fewer than three pieces falls through and is returned whole, trimmed.
        // Consecutive spaces produce empty pieces, which count too.
        if (pieces.size() >= 3)
            return pieces.at(2);
    }
    return ToolOutputText::trimmedOfSpacesAndTabs(line);
}

}
