/*
 * Runs other programs in two ways, with their standard streams on the null device. runProcess
 * spawns a direct child, polls it until the limit and ends it through stopAndReap if it is still
 * there. startDetached forks twice, so that the program is left to the system, and learns the
 * outcome from two sources: the exit status of the middle process and a pipe that reports a failed
 * exec.
 */
#include "ProcessRunner.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace ProcessRunner {
namespace {

// The pointers lead into the caller's strings, which must outlive the result and stay unchanged.
// The closing null is what exec uses to find the end of the list.
std::vector<char *> argvOf(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int exitStatusOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the child without blocking forever: a child that ignores the
// termination signal is killed, and either way it is reaped.
void stopAndReap(pid_t child, std::chrono::milliseconds grace)
{
    kill(child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        int status = 0;
        // Non-zero means either that the child was reaped or that there is nothing to wait for;
        // both end the work.
        if (waitpid(child, &status, WNOHANG) != 0)
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // SIGKILL cannot be caught or ignored, so a blocking wait is acceptable after it.
    kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// In the forked child, async-signal-safe only: waits at most `settle` for the
// program; true when it still runs or ended with status 0. An ended program is
// reaped here, one still running is left to the system.
bool settledWell(pid_t program, std::chrono::milliseconds settle)
{
    constexpr long stepNs = 20'000'000;
    // 100 ms makes 100,000,000 / 20,000,000 = 5 steps: six looks with five pauses between them. A
    // settle of 0 gives a single look and no pause.
    const long long steps = settle.count() * 1'000'000 / stepNs;
    for (long long step = 0; step <= steps; ++step) {
        int status = 0;
        const pid_t done = waitpid(program, &status, WNOHANG);
        if (done == program)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR)
            return false;
        if (step == steps)
            break;
        timespec pause{0, stepNs};
        // nanosleep stores the time left in pause, so an interrupted sleep goes on for the
        // remainder instead of starting over.
        while (nanosleep(&pause, &pause) < 0 && errno == EINTR) {
        }
    }
    return true;
}

} // namespace

int runProcess(const std::vector<std::string> &arguments, std::chrono::milliseconds limit,
               std::chrono::milliseconds stopGrace)
{
    if (arguments.empty() || arguments.front().empty())
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Closes everything from 3 up; the three standard descriptors were redirected by the actions
    // before it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored SIGPIPE and a blocked signal mask both survive exec, so each is reset for the
    // child.
    sigaddset(&defaults, SIGPIPE);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    auto argv = argvOf(arguments);
    pid_t child = 0;
    // posix_spawnp returns the error number itself, so 0 is the only success.
    const int spawned = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return -1;

    // The first look comes before any sleep, so a program that has already ended is answered
    // without delay.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return exitStatusOf(status);
        if (done < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stopAndReap(child, stopGrace);
    return -1;
}

bool startDetached(const std::vector<std::string> &arguments, std::chrono::milliseconds settle)
{
    if (arguments.empty() || arguments.front().empty())
        return false;
    // Built before the fork, because allocating memory is not async-signal-safe and must not
    // happen in the child.
    auto argv = argvOf(arguments);

    // A pipe that closes on exec tells whether the grandchild reached exec.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;

    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        setsid();
        // Once the middle process exits, the system adopts the grandchild. Until then the middle
        // process is its parent, the only one that can wait for it during the settle time.
        const pid_t grandchild = fork();
        if (grandchild < 0)
            _exit(1);
        if (grandchild > 0)
            _exit(settledWell(grandchild, settle) ? 0 : 1);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // Keep only the report pipe (as descriptor 3, closed by exec) open.
        if (report[1] != 3 && dup3(report[1], 3, O_CLOEXEC) < 0)
            _exit(1);
        // The report pipe now sits at 3 and everything above it can go. It is still close-on-exec,
        // so a successful exec closes it without writing.
        const int keep = 3;
        closefrom(4);
        signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Returns only on failure, and the byte written next is what tells the parent.
        execvp(argv[0], argv.data());
        const char failed = 1;
        (void)!write(keep, &failed, 1);
        _exit(127);
    }

    // The parent must drop its own write end, or the read below would never see the end of the
    // pipe.
    close(report[1]);
    int status = 0;
    // Blocks for up to about the settle time, since the middle process exits only after its watch.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    char failed = 0;
    ssize_t got = 0;
    do {
        // 0 bytes means that exec closed the pipe, 1 byte that exec failed. With no settle time
        // the middle process may exit with 0 before exec is even tried, so its status alone would
        // not be enough.
        got = read(report[0], &failed, 1);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    return exitStatusOf(status) == 0 && got == 0;
}

} // namespace ProcessRunner
