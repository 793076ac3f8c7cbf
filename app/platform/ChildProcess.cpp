#include "platform/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

extern char **environ;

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

struct SpawnAttributes {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
    SpawnAttributes()
    {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttributes()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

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

    SpawnAttributes spawn;
    // Its own process group, default signal actions and an empty signal mask,
    // whatever this process blocks or ignores.
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setflags(&spawn.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    posix_spawnattr_setsigmask(&spawn.attributes, &emptyMask);
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, options.mergeStandardError ? outPipe[1] : errPipe[1],
                                     STDERR_FILENO);
    const QByteArray directory = options.workingDirectory.toLocal8Bit();
    if (!options.workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&spawn.actions, directory.constData());

    std::vector<QByteArray> argumentBytes = toBytes(QStringList{options.program} + options.arguments);
    std::vector<char *> argv = pointers(argumentBytes);
    std::vector<QByteArray> environmentBytes;
    std::vector<char *> envp;
    if (options.environment) {
        environmentBytes = toBytes(*options.environment);
        envp = pointers(environmentBytes);
    }
    const QByteArray program = options.program.toLocal8Bit();

    pid_t pid = -1;
    const int spawnError = ::posix_spawnp(&pid, program.constData(), &spawn.actions, &spawn.attributes, argv.data(),
                                          options.environment ? envp.data() : environ);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    if (spawnError != 0) {
        for (int *fd : {&outPipe[0], &errPipe[0], &wakePipe[0], &wakePipe[1]})
            closeFd(*fd);
        return fail(spawnError);
    }

    if (options.niceness > 0) {
        // Set from outside, just after the start: posix_spawn has no attribute
        // for it. Whatever the child starts later inherits the value.
        errno = 0;
        const int own = ::getpriority(PRIO_PROCESS, 0);
        if (errno == 0)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), std::min(own + options.niceness, 19));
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
