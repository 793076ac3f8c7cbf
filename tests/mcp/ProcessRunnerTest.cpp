#include "McpTestSupport.h"
#include "ProcessRunner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace McpTest;
using namespace std::chrono_literals;

namespace {

// Opens the gate (a FIFO) for writing once a program started on its own has
// reached it and reads it; -1 when it never does.
int openGateWhenReached(const std::string &gate)
{
    int writer = -1;
    for (int tries = 0; tries < 400 && writer < 0; ++tries) {
        // Fails until the program has reached the gate and is reading it.
        writer = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0)
            std::this_thread::sleep_for(25ms);
    }
    return writer;
}

} // namespace

TEST(ProcessRunner, ReportsExitStatusOrMinusOne)
{
    EXPECT_EQ(ProcessRunner::runProcess({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(ProcessRunner::runProcess({"true"}), 0);
    EXPECT_EQ(ProcessRunner::runProcess({"/nonexistent/program"}), -1);
    EXPECT_EQ(ProcessRunner::runProcess({""}), -1);
    EXPECT_EQ(ProcessRunner::runProcess({}), -1);
    EXPECT_EQ(ProcessRunner::runProcess({"sh", "-c", "kill -9 $$"}), -1);
}

TEST(ProcessRunner, ChildGetsNoInputNorOurDescriptorsAndRunsInItsOwnSession)
{
    TempFolder folder;
    const std::string out = folder.file("out");
    const int marker = dup(0);
    ASSERT_EQ(ProcessRunner::runProcess({"sh", "-c",
                                         "readlink /proc/self/fd/0 > '" + out + "'; ls /proc/self/fd | wc -l >> '" + out
                                             + "'; cut -d' ' -f6 /proc/$$/stat >> '" + out + "'"}),
              0);
    close(marker);
    const std::string text = readFile(out);
    EXPECT_EQ(text.substr(0, text.find('\n')), "/dev/null");
    // ls sees 0, 1, 2 and its own directory handle: nothing of ours leaked.
    EXPECT_NE(text.find("\n4\n"), std::string::npos) << text;
    const std::string session = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_NE(std::stol(session), static_cast<long>(getsid(0))) << text;
}

TEST(ProcessRunner, ProgramOutlivingTheLimitIsStoppedAndReaped)
{
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ProcessRunner::runProcess({"sh", "-c", "trap '' TERM; sleep 30"}, 300ms, 100ms), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 25s) << "stopped long before the program's 30 s";
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child is left behind";
    EXPECT_EQ(errno, ECHILD);
}

TEST(ProcessRunner, DetachedStartReturnsAtOnceAndLeavesNoChild)
{
    TempFolder folder;
    const std::string out = folder.file("out");
    const std::string gate = folder.file("gate");
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    // The program waits at the gate until the test opens it, so a start that
    // waited for the program would never return.
    ASSERT_TRUE(ProcessRunner::startDetached(
        {"sh", "-c", "read x < '" + gate + "'; readlink /proc/self/fd/0 > '" + out + ".tmp'; mv '" + out + ".tmp' '" + out + "'"}));
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    const int writer = openGateWhenReached(gate);
    ASSERT_GE(writer, 0) << "the program never reached the gate";
    EXPECT_EQ(write(writer, "go\n", 3), 3);
    close(writer);
    for (int tries = 0; tries < 400 && readFile(out).empty(); ++tries)
        std::this_thread::sleep_for(25ms);
    EXPECT_EQ(readFile(out), "/dev/null\n");
    EXPECT_FALSE(ProcessRunner::startDetached({"/nonexistent/kovi-radurevava"}));
}

TEST(ProcessRunner, DetachedStartWatchedForAWhileReportsAnEarlyFailure)
{
    // The application started with a URL hands it to a running instance and
    // ends, or becomes the instance and runs on: only a failure is an error.
    TempFolder folder;
    const std::string gate = folder.file("gate");
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    const std::vector<std::pair<std::vector<std::string>, bool>> cases{
        {{"sh", "-c", "exit 0"}, true},
        {{"sh", "-c", "exit 1"}, false},
        {{"sh", "-c", "kill -9 $$"}, false},
        // Runs until the test opens the gate: a start that waited for its end would never return.
        {{"sh", "-c", "read x < '" + gate + "'"}, true},
        {{"/nonexistent/kovi-radurevava", "kovidownloader://link?url=x"}, false},
    };
    for (const auto &[arguments, started] : cases) {
        EXPECT_EQ(ProcessRunner::startDetached(arguments, 300ms), started) << arguments.back();
        errno = 0;
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child is left behind";
        EXPECT_EQ(errno, ECHILD);
    }
    const int writer = openGateWhenReached(gate);
    EXPECT_GE(writer, 0) << "the program, running on its own, never reached the gate";
    if (writer >= 0) {
        EXPECT_EQ(write(writer, "go\n", 3), 3);
        close(writer);
    }
}
