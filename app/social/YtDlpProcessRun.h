#pragma once

#include "foundation/ProcessTerminator.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <stop_token>

// One run of yt-dlp as the social engine starts it: its own process group (so
// the ffmpeg it starts is reached too), standard input from the null device, the
// minimal tool environment, both outputs drained as they come. The run ends when
// yt-dlp has exited and its outputs are closed, when a limit passes, or when the
// caller stops it; a limit or a stop ends the whole group (SIGTERM, then
// SIGKILL) and waits only a bounded time for a straggler holding the pipes, so a
// run can never hang and nothing it started outlives it. Blocks its thread: call
// it on a worker.
struct YtDlpRunLimits {
    // Ended when neither output has said anything for this long (0: never), so
    // a long download that keeps reporting progress is not cut short...
    std::chrono::milliseconds inactivity{0};
    // ...and in any case after this long.
    std::chrono::milliseconds absolute{std::chrono::seconds(180)};
    // How long the outputs may stay open after yt-dlp exited (or the outputs
    // closed while it still runs) before what is left of the group is stopped.
    std::chrono::milliseconds exitGrace{std::chrono::seconds(15)};
    // After the group was stopped: how long a process outside it may still hold
    // the pipes before they are given up.
    std::chrono::milliseconds outputDrain{std::chrono::seconds(2)};
    ProcessTerminator::Timing stopping; // 2 s after SIGTERM, 1 s after SIGKILL
    qsizetype maxCapturedBytes = 32 * 1024 * 1024;
};

struct YtDlpRunOutcome {
    enum class Ending { exited, timedOut, stopped, launchFailed };

    Ending ending = Ending::launchFailed;
    QByteArray standardOutput;
    QByteArray standardError;
    int status = -1;              // exit status; the signal's number when one ended it; -1 while running
    QString launchError;          // why it could not start
    qint64 elapsedSeconds = 0;    // from the start
    qint64 firedLimitSeconds = 0; // the limit that ended a timed-out run
};

namespace YtDlpProcessRun {

// `arguments` begins with the program's path. `onOutputLine` is called on the
// reader thread with each complete line of standard output (split at the
// line-feed byte, then decoded); a last line without a line feed is not passed.
// `onStarted` hears the pid (the group's id) once the child runs. A non-empty
// `workingDirectory` is yt-dlp's current folder, so relative output names land
// there without any folder text passing through yt-dlp.
YtDlpRunOutcome run(const QStringList &arguments, const YtDlpRunLimits &limits, std::stop_token stop,
                    const std::function<void(const QString &line)> &onOutputLine = {},
                    const std::function<void(pid_t)> &onStarted = {}, const QString &workingDirectory = {});

}
