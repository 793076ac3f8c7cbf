#include "platform/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <thread>
#include <vector>

extern char **environ;

namespace TiedChildSpawn {

// Starts a program whose whole process group dies with this process, however
// this process ends (a SIGKILL included). The kernel's parent-death signal
// reaches only a direct child and is cleared in that child's own children, so a
// program that starts others (yt-dlp starting ffmpeg) would leave them running.
// The program therefore runs under a small guard forked from this process: the
// guard leads a new process group, dies with this process and then kills its
// whole group; the program, the guard's only child, dies with the guard. The
// guard ignores the signals sent to the group to stop the program, and once the
// program has ended it ends the same way (its exit status, or the signal that
// ended it), so the guard's pid serves as the program's pid and group id.
//
// The parent-death signal follows the thread that forked, not the process, so
// every fork happens on one thread kept for the life of the process; a worker
// thread ending never kills a child. The guard and the program keep no
// descriptor of this process but their standard input, output and error.

struct Request {
    const char *program = nullptr; // a path (looked up in PATH beforehand by the caller)
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    const char *directory = nullptr; // null: this process's
    int stdoutFd = -1;
    int stderrFd = -1;
    int niceness = 0; // added to this process's nice value; 0: the same
};

namespace {

// Sent to the guard when the thread that forked it, that is this process, ends.
// No code sends it to a child's group, so it never stops a run by mistake.
constexpr int parentDiedSignal = SIGUSR1;

// What runs between fork and exec uses only async-signal-safe calls: the other
// threads of this process may hold any lock at the moment of the fork.

void killOwnGroup(int)
{
    ::kill(0, SIGKILL);
    ::_exit(128 + SIGKILL);
}

[[noreturn]] void failWith(int report, int error)
{
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

void setEveryDisposition(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        // The guard must keep seeing its child end, so SIGCHLD is never ignored.
        if (signal == SIGKILL || signal == SIGSTOP || (handler == SIG_IGN && signal == SIGCHLD))
            continue;
        ::sigaction(signal, &action, nullptr); // signals the C library keeps for itself refuse: fine
    }
}

void unblockAll()
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// `fd` moved to 3 or above, so that setting up 0, 1 and 2 cannot close it.
int aboveStandard(int fd, bool closeOnExec)
{
    if (fd >= 3)
        return fd;
    return ::fcntl(fd, closeOnExec ? F_DUPFD_CLOEXEC : F_DUPFD, 3);
}

void closeRange(unsigned first, unsigned last)
{
    if (first > last)
        return;
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, first, last, 0) == 0)
        return;
#endif
    struct rlimit limit {};
    unsigned end = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        end = static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, end));
    for (unsigned fd = first; fd <= last && fd < end; ++fd)
        ::close(static_cast<int>(fd));
}

[[noreturn]] void runProgram(const Request &request, int report, pid_t guard)
{
    setEveryDisposition(SIG_DFL);
    unblockAll();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != guard) // the guard died before the line above
        ::_exit(127);
    ::execve(request.program, request.argv, request.envp);
    failWith(report, errno);
}

[[noreturn]] void runGuard(const Request &request, int report, pid_t parent, bool changeNice, int niceValue)
{
    // Only plain system calls from here on: this is a copy of a process with
    // many threads, and a lock one of them held stays held in the copy (naming
    // the thread, for one, takes the sanitizer's thread-registry lock).
    ::setpgid(0, 0);
    // The group's stop signals are meant for the program: the guard outlives
    // them and then ends as the program did.
    setEveryDisposition(SIG_IGN);
    struct sigaction onParentDeath {};
    onParentDeath.sa_handler = killOwnGroup;
    sigemptyset(&onParentDeath.sa_mask);
    ::sigaction(parentDiedSignal, &onParentDeath, nullptr);
    unblockAll();
    ::prctl(PR_SET_PDEATHSIG, parentDiedSignal);
    if (::getppid() != parent) // this process died before the line above
        killOwnGroup(0);
    if (changeNice)
        ::setpriority(PRIO_PROCESS, 0, niceValue);

    const int out = aboveStandard(request.stdoutFd, false);
    const int err = aboveStandard(request.stderrFd, false);
    report = aboveStandard(report, true);
    const int null = ::open("/dev/null", O_RDONLY);
    if (report < 0)
        ::_exit(127);
    if (out < 0 || err < 0 || null < 0)
        failWith(report, errno);
    if ((null != 0 && ::dup2(null, 0) < 0) || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
        failWith(report, errno);
    closeRange(3, static_cast<unsigned>(report) - 1);
    closeRange(static_cast<unsigned>(report) + 1, UINT_MAX);
    if (request.directory && ::chdir(request.directory) != 0)
        failWith(report, errno);

    const pid_t guard = ::getpid();
    const pid_t program = ::fork();
    if (program < 0)
        failWith(report, errno);
    if (program == 0)
        runProgram(request, report, guard);
    ::close(report);
    // Only the program and what it starts hold the output pipes.
    ::dup2(0, 1);
    ::dup2(0, 2);

    int status = 0;
    while (::waitpid(program, &status, 0) < 0) {
        if (errno != EINTR)
            ::_exit(127);
    }
    if (WIFEXITED(status))
        ::_exit(WEXITSTATUS(status));
    const int signal = WTERMSIG(status);
    const struct rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::kill(guard, signal);
    ::_exit(128 + signal);
}

pid_t spawnOnThisThread(const Request &request, int &error)
{
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, 0);
    const bool changeNice = request.niceness > 0 && errno == 0;
    const int niceValue = std::min(own + request.niceness, 19);
    const pid_t parent = ::getpid();

    const pid_t guard = ::fork();
    if (guard < 0) {
        error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (guard == 0)
        runGuard(request, report[1], parent, changeNice, niceValue);
    // Also from here, so that the group exists before anyone signals it.
    ::setpgid(guard, guard);
    ::close(report[1]);

    // End of file: the program was started (its copy closed on exec).
    int childError = 0;
    ssize_t got = -1;
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got != static_cast<ssize_t>(sizeof childError))
        return guard;
    while (::waitpid(guard, nullptr, 0) < 0 && errno == EINTR) {
    }
    error = childError;
    return -1;
}

// The one thread every child is forked from, kept for the life of the process.
class LaunchThread {
public:
    static LaunchThread &instance()
    {
        static LaunchThread *thread = new LaunchThread(); // never ends, never destroyed
        return *thread;
    }

    void run(std::function<void()> job)
    {
        std::packaged_task<void()> task(std::move(job));
        std::future<void> done = task.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(task));
        }
        m_wake.notify_one();
        done.get();
    }

private:
    LaunchThread()
    {
        std::thread([this] { loop(); }).detach();
    }

    [[noreturn]] void loop()
    {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                task = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_jobs;
};

}

// The guard's pid (the group's id), or -1 with `error` set to the errno of what
// failed (the fork, the change of folder, or the program's exec).
pid_t spawn(const Request &request, int &error)
{
    pid_t pid = -1;
    int failure = 0;
    LaunchThread::instance().run([&] { pid = spawnOnThisThread(request, failure); });
    error = failure;
    return pid;
}

}


namespace {

using SteadyClock = std::chrono::steady_clock;

// A descriptor that refers to this very process, whatever happens to its pid.
// -1 on kernels without pidfds (before 5.3): waits then poll with sleeps.
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The file to execute: a name without a slash is looked up in PATH, as the
// shell would.
std::optional<QByteArray> resolvedProgram(const QString &program)
{
    if (program.contains(QLatin1Char('/')))
        return program.toLocal8Bit();
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return std::nullopt;
    return found.toLocal8Bit();
}

std::vector<QByteArray> toBytes(const QStringList &texts)
{
    std::vector<QByteArray> bytes;
    bytes.reserve(static_cast<size_t>(texts.size()));
    for (const QString &text : texts)
        bytes.push_back(text.toLocal8Bit());
    return bytes;
}

std::vector<char *> pointers(std::vector<QByteArray> &bytes)
{
    std::vector<char *> list;
    for (QByteArray &entry : bytes)
        list.push_back(entry.data());
    list.push_back(nullptr);
    return list;
}

// The process group id and state of a /proc/<pid>/stat line.
bool readStat(const QString &path, pid_t &group, char &state)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    const qsizetype close = line.lastIndexOf(')'); // the command name may hold blanks and parentheses
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 3 || fields.at(0).isEmpty())
        return false;
    state = fields.at(0).at(0);
    bool ok = false;
    group = static_cast<pid_t>(fields.at(2).toInt(&ok));
    return ok;
}

}

std::shared_ptr<ChildProcess> ChildProcess::start(const ChildProcessOptions &options, PlatformError *error)
{
    auto fail = [&](int errorNumber) -> std::shared_ptr<ChildProcess> {
        if (error)
            *error = PlatformError::posix(errorNumber, QStringLiteral("Não foi possível iniciar o programa %1.")
                                                           .arg(QFileInfo(options.program).fileName()));
        return nullptr;
    };

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int wakePipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 || ::pipe2(wakePipe, O_CLOEXEC) != 0) {
        const int saved = errno;
        for (int *fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1], &wakePipe[0], &wakePipe[1]})
            closeFd(*fd);
        return fail(saved);
    }

    std::vector<QByteArray> argumentBytes = toBytes(QStringList{options.program} + options.arguments);
    std::vector<char *> argv = pointers(argumentBytes);
    std::vector<QByteArray> environmentBytes;
    std::vector<char *> envp;
    if (options.environment) {
        environmentBytes = toBytes(*options.environment);
        envp = pointers(environmentBytes);
    }
    const QByteArray directory = options.workingDirectory.toLocal8Bit();
    const std::optional<QByteArray> program = resolvedProgram(options.program);

    pid_t pid = -1;
    int spawnError = ENOENT;
    if (program) {
        TiedChildSpawn::Request request;
        request.program = program->constData();
        request.argv = argv.data();
        request.envp = options.environment ? envp.data() : environ;
        request.directory = options.workingDirectory.isEmpty() ? nullptr : directory.constData();
        request.stdoutFd = outPipe[1];
        request.stderrFd = options.mergeStandardError ? outPipe[1] : errPipe[1];
        request.niceness = options.niceness;
        pid = TiedChildSpawn::spawn(request, spawnError);
    }
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    if (pid < 0) {
        for (int *fd : {&outPipe[0], &errPipe[0], &wakePipe[0], &wakePipe[1]})
            closeFd(*fd);
        return fail(spawnError);
    }

    std::shared_ptr<ChildProcess> process(new ChildProcess());
    process->m_pid = pid;
    process->m_pidfd = openPidfd(pid);
    process->m_options = options;
    process->m_wakeWriteFd = wakePipe[1];
    process->m_wakeReadFd = wakePipe[0];
    const int outFd = outPipe[0];
    const int errFd = errPipe[0];
    const int wakeFd = wakePipe[0];
    ChildProcess *raw = process.get();
    process->m_reader = std::thread([raw, outFd, errFd, wakeFd] { raw->readLoop(outFd, errFd, wakeFd); });
    return process;
}

ChildProcess::~ChildProcess()
{
    if (isRunning())
        signalGroup(SIGKILL);
    else if (!isReaped() && hasLiveGroupMembers())
        signalGroup(SIGKILL);
    if (!isReaped()) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard lock(m_mutex);
        m_reaped = true;
    }
    // Give the reader a moment to take what the group wrote last, then stop it
    // even if a process outside the group still holds a pipe open.
    waitForOutputClosed(std::chrono::milliseconds(200));
    if (m_wakeWriteFd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeWriteFd, &byte, 1);
    }
    if (m_reader.joinable())
        m_reader.join();
    closeFd(m_wakeWriteFd);
    closeFd(m_wakeReadFd);
    closeFd(m_pidfd);
}

void ChildProcess::readLoop(int outFd, int errFd, int wakeFd)
{
    char buffer[65536];
    bool outOpen = true;
    bool errOpen = true;
    auto take = [&](int fd, bool isError) -> bool {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (count <= 0)
            return false;
        const QByteArray chunk(buffer, static_cast<qsizetype>(count));
        {
            std::lock_guard lock(m_mutex);
            QByteArray &kept = isError ? m_stderr : m_stdout;
            const qsizetype room = std::max<qsizetype>(m_options.maxCapturedBytes - kept.size(), 0);
            if (chunk.size() > room)
                m_outputCut = true;
            if (room > 0)
                kept.append(chunk.left(room));
        }
        const auto &callback = isError ? m_options.onStandardError : m_options.onStandardOutput;
        if (callback)
            callback(chunk);
        return true;
    };
    while (outOpen || errOpen) {
        pollfd fds[3] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[2].revents)
            break;
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            outOpen = take(outFd, false);
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            errOpen = take(errFd, true);
    }
    ::close(outFd);
    ::close(errFd);
    // The wake pipe's read end stays open until the destructor has written to
    // it, so that write can never raise SIGPIPE.
    std::lock_guard lock(m_mutex);
    m_outputClosed = true;
}

bool ChildProcess::isRunning()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_exited)
            return false;
    }
    siginfo_t info{};
    // WNOWAIT: look without reaping, so the pid stays ours.
    const int result = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT);
    std::lock_guard lock(m_mutex);
    if (result == 0 && info.si_pid == 0)
        return true;
    m_exited = true;
    if (result != 0)
        m_reaped = true; // reaped elsewhere: from now on nothing is signalled
    return false;
}

bool ChildProcess::hasLiveGroupMembers()
{
    if (isRunning())
        return true;
    if (isReaped())
        return false; // the group id may no longer be ours to look at
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&numeric));
        if (!numeric || pid == m_pid)
            continue;
        pid_t group = 0;
        char state = 0;
        if (readStat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"), group, state) && group == m_pid
            && state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

bool ChildProcess::signalGroup(int signal)
{
    // The leader is unreaped (a live process or a zombie), so the group id still
    // belongs to this child's group and cannot name anybody else's.
    std::lock_guard lock(m_mutex);
    if (m_reaped)
        return false;
    return ::kill(-m_pid, signal) == 0;
}

ChildProcess::WaitResult ChildProcess::waitForExit(std::chrono::milliseconds deadline, std::stop_token stop)
{
    const auto end = SteadyClock::now() + deadline;
    while (isRunning()) {
        if (stop.stop_requested())
            return WaitResult::cancelled;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now());
        if (left.count() <= 0)
            return WaitResult::deadline;
        const int step = static_cast<int>(std::min<qint64>(left.count(), 50));
        if (m_pidfd >= 0) {
            pollfd fd{m_pidfd, POLLIN, 0};
            ::poll(&fd, 1, step);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(step));
        }
    }
    return WaitResult::exited;
}

void ChildProcess::reap()
{
    if (isRunning() || isReaped())
        return;
    int status = 0;
    pid_t result = -1;
    do {
        result = ::waitpid(m_pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    std::lock_guard lock(m_mutex);
    m_reaped = true;
    if (result == m_pid) {
        if (WIFEXITED(status))
            m_exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            m_signal = WTERMSIG(status);
    }
}

bool ChildProcess::isReaped() const
{
    std::lock_guard lock(m_mutex);
    return m_reaped;
}

std::optional<int> ChildProcess::exitCode() const
{
    std::lock_guard lock(m_mutex);
    return m_exitCode;
}

std::optional<int> ChildProcess::terminationSignal() const
{
    std::lock_guard lock(m_mutex);
    return m_signal;
}

QByteArray ChildProcess::standardOutput() const
{
    std::lock_guard lock(m_mutex);
    return m_stdout;
}

QByteArray ChildProcess::standardError() const
{
    std::lock_guard lock(m_mutex);
    return m_stderr;
}

bool ChildProcess::outputWasCut() const
{
    std::lock_guard lock(m_mutex);
    return m_outputCut;
}

bool ChildProcess::waitForOutputClosed(std::chrono::milliseconds deadline)
{
    const auto end = SteadyClock::now() + deadline;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_outputClosed)
                return true;
        }
        if (SteadyClock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
