/*
 * Runs one program to its end on the calling thread, which blocks, and returns how it ended with
 * its status, output and duration. Output callbacks record the time of the last sign of life, and
 * the polling loop compares it with the limits. The loop only decides why the run is over; every
 * started run then goes through the same closing steps, which stop the process group, drain the
 * pipes and reap before the results are read.
 */
#include "social/YtDlpProcessRun.h"

#include "social/MediaToolPaths.h"
#include "social/TrustedToolFile.h"
#include "social/YtDlpError.h"
#include "social/YtDlpOutputLines.h"

#include <atomic>
#include <memory>

namespace YtDlpProcessRun {
namespace {

using Clock = std::chrono::steady_clock;

// A plain tick count lets the time be kept in an atomic integer shared between threads. The steady
// clock keeps the limits unaffected by changes to the system time.
qint64 ticksNow()
{
    return Clock::now().time_since_epoch().count();
}

std::chrono::milliseconds since(qint64 ticks)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()
                                                                 - Clock::duration(ticks));
}

// Rounds towards zero: 1999 ms gives 1.
qint64 wholeSeconds(std::chrono::milliseconds duration)
{
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

constexpr std::chrono::milliseconds pollStep{100};

}

// A non-empty launchError marks the early returns, where onStarted has not been called and no
// output has been gathered.
YtDlpRunOutcome run(const QStringList &arguments, const YtDlpRunLimits &limits, std::stop_token stop,
                    const std::function<void(const QString &line)> &onOutputLine,
                    const std::function<void(pid_t)> &onStarted, const QString &workingDirectory)
{
    YtDlpRunOutcome outcome;
    if (arguments.isEmpty()) {
        outcome.launchError = QStringLiteral("Nenhum programa indicado.");
        return outcome;
    }
    // Looked at again right before the start: a copy verified at launch may
    // have been replaced or opened to others since.
    if (!TrustedToolFile::isRunnable(arguments.constFirst())) {
        outcome.launchError = YtDlpError::notInstalled().description();
        return outcome;
    }

    // Touched by the reader thread only, apart from the atomic.
    auto lastActivity = std::make_shared<std::atomic<qint64>>(ticksNow());
    // The callbacks hold their own shared references to this and to the activity time, so both
    // stay valid for as long as the callbacks exist, even beyond this function.
    auto splitter = std::make_shared<YtDlpOutputLines::LineSplitter>();

    ChildProcessOptions options;
    options.program = arguments.constFirst();
    options.arguments = arguments.mid(1);
    options.workingDirectory = workingDirectory;
    options.environment = MediaToolPaths::minimalToolEnvironment();
    options.maxCapturedBytes = limits.maxCapturedBytes;
    // A chunk counts as activity even when it completes no line. Text after the last line feed
    // stays in the splitter and does not reach onOutputLine.
    options.onStandardOutput = [lastActivity, splitter, onOutputLine](const QByteArray &chunk) {
        lastActivity->store(ticksNow());
        const std::vector<QByteArray> lines = splitter->append(chunk);
        if (!onOutputLine)
            return;
        for (const QByteArray &line : lines)
            onOutputLine(YtDlpOutputLines::decode(line));
    };
    // Error output also holds off the inactivity limit, though its text is not passed on while the
    // run lasts.
    options.onStandardError = [lastActivity](const QByteArray &) { lastActivity->store(ticksNow()); };

    PlatformError error;
    const std::shared_ptr<ChildProcess> process = ChildProcess::start(options, &error);
    if (!process) {
        outcome.launchError = error.description;
        return outcome;
    }
    const qint64 started = ticksNow();
    if (onStarted)
        onStarted(process->pid());

    // While the run goes on: a stop, a limit, or yt-dlp's end with its outputs.
    std::optional<Clock::time_point> quietSince; // yt-dlp exited, or its outputs closed, at
    // Stands unless a stop or a limit overrides it, so running out of exitGrace is also reported
    // as an ordinary exit.
    outcome.ending = YtDlpRunOutcome::Ending::exited;
    for (;;) {
        if (stop.stop_requested()) {
            outcome.ending = YtDlpRunOutcome::Ending::stopped;
            break;
        }
        // Tested before inactivity, so it is the one reported when both have passed. Zero does not
        // switch it off, as it does for inactivity: the run would end on the first pass.
        if (since(started) >= limits.absolute) {
            outcome.ending = YtDlpRunOutcome::Ending::timedOut;
            outcome.firedLimitSeconds = wholeSeconds(limits.absolute);
            break;
        }
        if (limits.inactivity.count() > 0 && since(lastActivity->load()) >= limits.inactivity) {
            outcome.ending = YtDlpRunOutcome::Ending::timedOut;
            // The configured limit is reported, not the silence measured: a 90-second limit
            // noticed after 90.1 seconds gives 90.
            outcome.firedLimitSeconds = wholeSeconds(limits.inactivity);
            break;
        }
        // Exit and closed outputs are separate events: a child of yt-dlp may keep the pipes open
        // after it exits. Both together end the loop at once; either alone starts the exitGrace
        // period, which is not restarted on later passes.
        const bool running = process->isRunning();
        const bool outputOpen = !process->waitForOutputClosed(std::chrono::milliseconds(0));
        if (!running && !outputOpen)
            break;
        if (!running || !outputOpen) {
            if (!quietSince)
                quietSince = Clock::now();
            else if (Clock::now() - *quietSince >= limits.exitGrace)
                break; // what is left of the group is stopped below
        }
        // Waits for whichever event is still due. Waiting on outputs that are already closed would
        // return immediately and make the loop spin.
        if (running)
            process->waitForExit(pollStep, stop);
        else
            process->waitForOutputClosed(pollStep);
    }

    // Whatever is left of the group ends now: at once after a stop or a limit,
    // and any straggler after yt-dlp's own exit.
    ProcessTerminator::stop(*process, 0, limits.stopping);
    // Reads what was still in the pipes when the group was stopped, but for a bounded time, so a
    // pipe held open elsewhere cannot block the return.
    process->waitForOutputClosed(limits.outputDrain);
    process->reap();
    outcome.elapsedSeconds = wholeSeconds(since(started));
    // A death by signal leaves the signal's number here, so SIGKILL gives 9 and still reads as
    // non-zero; -1 means neither value was available.
    if (const std::optional<int> code = process->exitCode())
        outcome.status = *code;
    else if (const std::optional<int> signal = process->terminationSignal())
        outcome.status = *signal;
    else
        outcome.status = -1;
    outcome.standardOutput = process->standardOutput();
    outcome.standardError = process->standardError();
    return outcome;
}

}
