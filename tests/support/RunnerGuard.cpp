#include "support/RunnerGuard.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kovi::test {
namespace {

volatile sig_atomic_t runnerToSignal = 0;

// A stop asked of the guard (CTest's, or Ctrl+C) is the runner's to answer.
void forwardToRunner(int signal)
{
    if (runnerToSignal > 0)
        ::kill(runnerToSignal, signal);
}

// The parent of a process, from the fields of /proc/<pid>/stat that follow
// the command name (which may hold spaces and parentheses).
pid_t parentOf(const std::string &pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    const std::string::size_type close = line.rfind(')');
    if (close == std::string::npos || close + 4 >= line.size())
        return 0;
    return static_cast<pid_t>(std::atoi(line.c_str() + close + 4));
}

std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return children;
    while (const dirent *entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (parentOf(name) == parent)
            children.push_back(static_cast<pid_t>(std::atoi(name.c_str())));
    }
    ::closedir(proc);
    return children;
}

// Every process the runner left comes to the guard as its parent dies; killing
// one hands its own children over in turn, until the guard has no child left.
void killWhatTheRunnerLeft()
{
    for (int round = 0; round < 2000; ++round) {
        const std::vector<pid_t> children = childrenOf(::getpid());
        for (const pid_t child : children)
            ::kill(child, SIGKILL);
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = ::waitpid(-1, &status, WNOHANG)) > 0) {
        }
        if (reaped < 0 && errno == ECHILD)
            return;
        if (children.empty())
            ::usleep(5000); // a child between its parent's death and its arrival here
    }
}

[[noreturn]] void endAs(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        ::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
    }
    // No exit handlers: the guard ran no test and has nothing to check or flush.
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}

void runUnderGuard()
{
    if (std::getenv(guardedRunnerVariable))
        return;
    const pid_t guard = ::getpid();
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return;
    const pid_t runner = ::fork();
    if (runner < 0)
        return;
    if (runner == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != guard) // the guard died before the line above
            ::_exit(1);
        ::setenv(guardedRunnerVariable, "1", 1);
        return;
    }

    runnerToSignal = runner;
    struct sigaction forward = {};
    forward.sa_handler = forwardToRunner;
    sigemptyset(&forward.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::sigaction(signal, &forward, nullptr);

    int runnerStatus = 0;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == runner) {
            runnerToSignal = 0; // its pid is free now and may soon name another process
            runnerStatus = status;
            break;
        }
        if (ended < 0 && errno != EINTR) {
            runnerStatus = W_EXITCODE(1, 0);
            break;
        }
        // Any other: an orphan of the runner that ended, reaped at once so that
        // no test sees it as a zombie still there.
    }
    killWhatTheRunnerLeft();
    endAs(runnerStatus);
}

}
