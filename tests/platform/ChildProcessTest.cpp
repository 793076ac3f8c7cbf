#include "platform/ChildProcess.h"

#include "support/EventLoopWait.h"
#include "support/ProcessProbe.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using kovi::test::liveMembersOfGroup;

namespace {

std::shared_ptr<ChildProcess> shell(const QString &script, ChildProcessOptions options = {})
{
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), script};
    auto process = ChildProcess::start(options);
    EXPECT_TRUE(process);
    return process;
}

}

TEST(ChildProcess, RunsInItsOwnProcessGroupWithOutputDrainedWhileRunning)
{
    std::atomic<qint64> streamed{0};
    ChildProcessOptions options;
    options.onStandardOutput = [&](const QByteArray &chunk) { streamed += chunk.size(); };
    // Far more than a pipe holds: the child would block if nobody read.
    auto process = shell(QStringLiteral("head -c 3000000 /dev/zero; echo falhou >&2; exit 3"), options);
    ASSERT_TRUE(process);
    EXPECT_EQ(::getpgid(process->pid()), process->pid());
    EXPECT_EQ(process->waitForExit(20s), ChildProcess::WaitResult::exited);
    ASSERT_TRUE(process->waitForOutputClosed(5s));
    process->reap();
    EXPECT_EQ(process->exitCode(), 3);
    EXPECT_FALSE(process->terminationSignal().has_value());
    EXPECT_EQ(process->standardOutput().size(), 3000000);
    EXPECT_EQ(streamed.load(), 3000000);
    EXPECT_EQ(process->standardError(), QByteArray("falhou\n"));
}

TEST(ChildProcess, MergedStreamsKeepTheirOrderAndACutIsTold)
{
    ChildProcessOptions options;
    options.mergeStandardError = true;
    options.maxCapturedBytes = 10;
    auto process = shell(QStringLiteral("echo um; echo dois >&2; echo três; head -c 100000 /dev/zero"), options);
    ASSERT_TRUE(process);
    EXPECT_EQ(process->waitForExit(20s), ChildProcess::WaitResult::exited);
    ASSERT_TRUE(process->waitForOutputClosed(5s));
    EXPECT_EQ(process->standardOutput(), QByteArray("um\ndois\ntr"));
    EXPECT_TRUE(process->outputWasCut());
    EXPECT_TRUE(process->standardError().isEmpty());

    auto whole = shell(QStringLiteral("echo um"));
    ASSERT_TRUE(whole);
    whole->waitForExit(20s);
    ASSERT_TRUE(whole->waitForOutputClosed(5s));
    EXPECT_EQ(whole->standardOutput(), QByteArray("um\n"));
    EXPECT_FALSE(whole->outputWasCut());
}

TEST(ChildProcess, BackgroundWorkRunsAtALowerPriority)
{
    ChildProcessOptions options;
    options.niceness = 10;
    auto process = shell(QStringLiteral("sleep 30"), options);
    ASSERT_TRUE(process);
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(process->pid())), std::min(own + 10, 19));
}

TEST(ChildProcess, UsesTheGivenFolderAndEnvironment)
{
    QTemporaryDir folder;
    ChildProcessOptions options;
    options.workingDirectory = folder.path();
    options.environment = QStringList{QStringLiteral("KOVI_TEST_VALUE=olá")};
    auto process = shell(QStringLiteral("pwd; printf '%s' \"$KOVI_TEST_VALUE\"; printf '%s' \"$HOME\""), options);
    ASSERT_TRUE(process);
    process->waitForExit(10s);
    process->waitForOutputClosed(5s);
    EXPECT_EQ(QString::fromUtf8(process->standardOutput()), QDir(folder.path()).canonicalPath() + QStringLiteral("\nolá"));
}

TEST(ChildProcess, MissingProgramIsAClearError)
{
    ChildProcessOptions options;
    options.program = QStringLiteral("/nonexistent/kovi-tool");
    PlatformError error;
    EXPECT_FALSE(ChildProcess::start(options, &error));
    EXPECT_EQ(error.domain, ErrorDomain::posix);
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.description, QStringLiteral("Não foi possível iniciar o programa kovi-tool."));
}

TEST(ChildProcess, WaitEndsOnDeadlineOrStop)
{
    auto process = shell(QStringLiteral("sleep 30"));
    ASSERT_TRUE(process);
    EXPECT_EQ(process->waitForExit(0ms), ChildProcess::WaitResult::deadline);
    EXPECT_EQ(process->waitForExit(60ms), ChildProcess::WaitResult::deadline);
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(30ms);
        stop.request_stop();
    });
    EXPECT_EQ(process->waitForExit(30s, stop.get_token()), ChildProcess::WaitResult::cancelled);
    EXPECT_TRUE(process->isRunning());
}

TEST(ChildProcess, NeverSignalsAfterReaping)
{
    auto process = shell(QStringLiteral("exit 0"));
    ASSERT_TRUE(process);
    process->waitForExit(10s);
    // Exited but not reaped: the group id is still this child's.
    EXPECT_FALSE(process->isRunning());
    EXPECT_FALSE(process->isReaped());
    process->reap();
    EXPECT_TRUE(process->isReaped());
    EXPECT_EQ(process->exitCode(), 0);
    EXPECT_FALSE(process->signalGroup(SIGKILL));
}

TEST(ChildProcess, DestroyingARunningChildEndsItsWholeGroup)
{
    QTemporaryDir folder;
    auto process = shell(QStringLiteral("sleep 60 & echo $! > '%1/worker'; wait").arg(folder.path()));
    ASSERT_TRUE(process);
    const pid_t group = process->pid();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return QFile::exists(folder.path() + QStringLiteral("/worker")); }));
    EXPECT_EQ(liveMembersOfGroup(group), 2);
    process.reset();
    EXPECT_TRUE(kovi::test::waitUntil([&] { return kovi::test::membersOfGroupLeftBehind(group) == 0; }, 5000));
}

// The checks of "no process left behind" must see a child that ended but was
// never reaped: a zombie of this process is still there, one of another parent
// is not.
TEST(ProcessProbe, AZombieChildOfTheTestIsLeftBehindUntilReaped)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(kovi::test::waitUntil([&] { return !kovi::test::processAlive(child); }, 5000));
    EXPECT_TRUE(kovi::test::processLeftBehind(child)) << "an unreaped child is left behind";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(kovi::test::processLeftBehind(child));
}
