#pragma once

#include "platform/PlatformError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

struct ChildProcessOptions {
    QString program; // a path, or a name looked up in PATH
    QStringList arguments;
    QString workingDirectory;                // empty: the caller's
    std::optional<QStringList> environment; // "NAME=value" entries; absent: the caller's
    // Called on the reader thread with each chunk as it arrives.
    std::function<void(const QByteArray &)> onStandardOutput;
    std::function<void(const QByteArray &)> onStandardError;
    // Output kept for standardOutput()/standardError(); later bytes are dropped
    // (still read, so the child never blocks on a full pipe).
    qsizetype maxCapturedBytes = 16 * 1024 * 1024;
    // Standard error written into the standard output pipe, so that the two
    // streams keep the order in which the child wrote them (standardError() then
    // stays empty).
    bool mergeStandardError = false;
    // How much lower than this process the child runs (the nice value added),
    // for background work that must not compete with the window. 0: the same.
    int niceness = 0;
};

// A child process started in a process group of its own, with its output pipes
// drained on a reader thread while it runs (so a chatty child never blocks on a
// full pipe). The child is not reaped when it exits: it stays a zombie until
// reap(), so its pid, and with it the process group id, can never be reused
// while this object may still signal them. Signals go to the whole group, so
// grandchildren (yt-dlp's ffmpeg, a shell's children) are reached too.
// The group dies with this process, however it ends (a SIGKILL too): its leader
// is a small guard whose pid stands for the program's, and which ends as the
// program did. The child keeps no descriptor of this process but 0, 1 and 2.
class ChildProcess {
public:
    enum class WaitResult { exited, deadline, cancelled };

    // Returns nothing when the program could not be started; `error` then tells why.
    static std::shared_ptr<ChildProcess> start(const ChildProcessOptions &options, PlatformError *error = nullptr);

    // Kills the group with SIGKILL when the child has not exited, reaps it and
    // stops the reader.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }

    // True until the child (the group's leader) has exited.
    bool isRunning();
    // True when some member of the group other than an exited leader still lives.
    bool hasLiveGroupMembers();
    // Sends `signal` to every process of the group. Refused (false) once the
    // child has been reaped.
    bool signalGroup(int signal);

    // Blocks until the child exits, the deadline passes or a stop is requested.
    WaitResult waitForExit(std::chrono::milliseconds deadline, std::stop_token stop = {});

    // Collects the exit status of an exited child; afterwards no signal is sent.
    // Does nothing while the child runs.
    void reap();
    bool isReaped() const;
    std::optional<int> exitCode() const;          // set when it exited normally
    std::optional<int> terminationSignal() const; // set when a signal ended it

    // Everything read so far (complete once the child and its group are gone).
    QByteArray standardOutput() const;
    QByteArray standardError() const;
    // True when more output came than `maxCapturedBytes` keeps.
    bool outputWasCut() const;
    // Waits until both pipes reached end of file (every holder closed them).
    bool waitForOutputClosed(std::chrono::milliseconds deadline);

private:
    ChildProcess() = default;
    void readLoop(int outFd, int errFd, int wakeFd);

    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_wakeWriteFd = -1;
    int m_wakeReadFd = -1;
    std::thread m_reader;
    ChildProcessOptions m_options;

    mutable std::mutex m_mutex;
    bool m_exited = false;
    bool m_reaped = false;
    std::optional<int> m_exitCode;
    std::optional<int> m_signal;
    QByteArray m_stdout;
    QByteArray m_stderr;
    bool m_outputCut = false;
    bool m_outputClosed = false;
};
