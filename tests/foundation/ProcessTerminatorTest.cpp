/*
 * Starts real shell processes and checks how they are ended: left alone during the grace time,
 * then asked with SIGTERM, then killed with SIGKILL. The result of stop() tells whether the
 * process ended by itself, so false is the expected answer wherever a signal was needed. The
 * blocking and the coroutine forms are held to the same results. Later tests look past the process
 * itself to the rest of its group, whose members may ignore SIGTERM or outlive their leader.
 */
#include "foundation/ProcessTerminator.h"

#include "support/EventLoopWait.h"
#include "support/ProcessProbe.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;
using kovi::test::liveMembersOfGroup;
using kovi::test::membersOfGroupLeftBehind;
using kovi::test::processAlive;
using kovi::test::processLeftBehind;
using kovi::test::waitUntil;

namespace {

// A fine polling step; the waits end as soon as the group is gone, so they are
// long enough for a loaded machine and cost nothing when the process obeys.
const ProcessTerminator::Timing quick{20ms, 3000ms, 3000ms};
// For processes that ignore SIGTERM: a short wait before the kill.
const ProcessTerminator::Timing impatient{20ms, 300ms, 3000ms};

std::shared_ptr<ChildProcess> shell(const QString &script)
{
    ChildProcessOptions options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), script};
    auto process = ChildProcess::start(options);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_TRUE(process);
    return process;
}

// Gives -1 while the file cannot be opened and 0 while it holds no number, since toInt() returns 0
// on failure. Callers poll until the result is above zero.
pid_t readPid(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return static_cast<pid_t>(file.readAll().trimmed().toInt());
}

// A leader that dies on SIGTERM, a child that ignores it and loops, and a
// grandchild (forked by the child, so it ignores SIGTERM too).
struct ProcessFamily {
    QTemporaryDir folder;
    std::shared_ptr<ChildProcess> leader;
    pid_t child = -1;
    pid_t grandchild = -1;

    ProcessFamily()
    {
        QFile script(folder.path() + QStringLiteral("/family.sh"));
        script.open(QIODevice::WriteOnly);
        // The single quotes keep the outer shell from expanding `$!` and `$$`, so they give the
        // pids of the sleep and of the inner shell. An ignored signal stays ignored across fork
        // and exec, which is how the sleep inherits the trap. The final `wait` keeps the leader
        // alive until a signal arrives.
        script.write("#!/bin/sh\n"
                     "dir=\"$1\"\n"
                     "sh -c 'trap \"\" TERM; sleep 60 & echo $! > \"$1/grandchild\"; echo $$ > \"$1/child\";"
                     " while :; do sleep 0.05; done' child \"$dir\" &\n"
                     "wait\n");
        script.close();
        ChildProcessOptions options;
        options.program = QStringLiteral("/bin/sh");
        options.arguments = {script.fileName(), folder.path()};
        leader = ChildProcess::start(options);
        EXPECT_TRUE(leader);
        // The shell creates each file before it writes the number: wait for the
        // numbers, not for the files.
        EXPECT_TRUE(waitUntil([&] {
            child = readPid(folder.path() + QStringLiteral("/child"));
            grandchild = readPid(folder.path() + QStringLiteral("/grandchild"));
            return child > 0 && grandchild > 0;
        }));
    }

    bool allGone() const
    {
        // Looks at both pids and at the whole group, so a further member that was never recorded,
        // such as one of the short sleeps of the loop, counts as well.
        return !processLeftBehind(child) && !processLeftBehind(grandchild) && membersOfGroupLeftBehind(leader->pid()) == 0;
    }
};

}

TEST(ProcessTerminator, EndedProcessIsTrueAtOnceWithoutASignal)
{
    auto process = shell(QStringLiteral("exit 0"));
    ASSERT_TRUE(ProcessTerminator::waitForExit(*process, 10));
    // The process has already ended, so the grace time of 10 s is not used up. Exit code 0 shows
    // that its own ending is what was recorded.
    EXPECT_TRUE(ProcessTerminator::stop(*process, 10, quick));
    EXPECT_EQ(process->exitCode(), 0);

    auto other = shell(QStringLiteral("exit 0"));
    ASSERT_TRUE(ProcessTerminator::waitForExit(*other, 10));
    EXPECT_TRUE(QCoro::waitFor(ProcessTerminator::stopAsync(other, 10, quick)));
    EXPECT_EQ(other->exitCode(), 0);
}

TEST(ProcessTerminator, ProcessEndingWithinTheGraceTimeIsNotSignalled)
{
    // Ends after 0.2 s, well inside the 10 s of grace. Code 4 can only come from the script, and
    // the missing termination signal confirms that nothing cut it short.
    auto process = shell(QStringLiteral("sleep 0.2; exit 4"));
    EXPECT_TRUE(ProcessTerminator::stop(*process, 10, quick));
    EXPECT_EQ(process->exitCode(), 4);
    EXPECT_FALSE(process->terminationSignal().has_value());
}

TEST(ProcessTerminator, WaitWithZeroLimitIsFalseForARunningProcess)
{
    auto process = shell(QStringLiteral("sleep 30"));
    // A limit of zero asks for the present state without waiting. The stop() at the end also ends
    // the sleep, which would otherwise run on for 30 s.
    EXPECT_FALSE(ProcessTerminator::waitForExit(*process, 0));
    EXPECT_FALSE(QCoro::waitFor(ProcessTerminator::waitForExitAsync(process, 0)));
    EXPECT_FALSE(ProcessTerminator::stop(*process, 0, quick));
}

TEST(ProcessTerminator, ProcessThatHonoursTheRequestIsNotKilled)
{
    // `exec` replaces the shell with sleep, so the signal recorded for the process is the one that
    // ended sleep itself. SIGTERM rather than SIGKILL shows that the request was enough.
    auto process = shell(QStringLiteral("exec sleep 30"));
    EXPECT_FALSE(ProcessTerminator::stop(*process, 0, quick));
    EXPECT_EQ(process->terminationSignal(), SIGTERM);

    auto other = shell(QStringLiteral("exec sleep 30"));
    EXPECT_FALSE(QCoro::waitFor(ProcessTerminator::stopAsync(other, 0, quick)));
    EXPECT_EQ(other->terminationSignal(), SIGTERM);
}

TEST(ProcessTerminator, ProcessThatIgnoresTheRequestIsKilled)
{
    auto process = shell(QStringLiteral("trap '' TERM; echo ready; while :; do sleep 0.05; done"));
    // Only once the trap is set does the process really ignore the request.
    ASSERT_TRUE(waitUntil([&] { return process->standardOutput().contains("ready"); }));
    // After 0.05 s of grace SIGTERM is sent and ignored, 300 ms pass, and SIGKILL follows, which
    // no process can ignore.
    EXPECT_FALSE(ProcessTerminator::stop(*process, 0.05, impatient));
    EXPECT_EQ(process->terminationSignal(), SIGKILL);
    EXPECT_TRUE(process->isReaped());
}

TEST(ProcessTerminator, StopEndsTheWholeGroupWithGrandchildren)
{
    ProcessFamily family;
    ASSERT_GT(family.child, 0);
    ASSERT_GT(family.grandchild, 0);
    // The leader obeys SIGTERM at once while its descendants ignore it, so stopping when the
    // leader is gone would leave them running.
    EXPECT_FALSE(ProcessTerminator::stop(*family.leader, 0, impatient));
    EXPECT_TRUE(family.leader->isReaped());
    // Waits because orphaned members are reaped by another process, which may happen a moment
    // after they are killed.
    EXPECT_TRUE(waitUntil([&] { return family.allGone(); }, 5000));
}

TEST(ProcessTerminator, AsyncStopEndsTheWholeGroupWithGrandchildren)
{
    ProcessFamily family;
    ASSERT_GT(family.grandchild, 0);
    EXPECT_FALSE(QCoro::waitFor(ProcessTerminator::stopAsync(family.leader, 0.05, impatient)));
    EXPECT_TRUE(waitUntil([&] { return family.allGone(); }, 5000));
}

TEST(ProcessTerminator, GroupMembersLeftByAProcessThatEndedAreKilledToo)
{
    QTemporaryDir folder;
    // The shell notes the pid of its background job and exits, leaving that job in its group. The
    // inner `exec` lets sleep keep the noted pid, with SIGTERM still ignored.
    auto process = shell(QStringLiteral("sh -c 'trap \"\" TERM; exec sleep 60' & echo $! > '%1/left'; exit 0")
                             .arg(folder.path()));
    pid_t left = -1;
    // The assignment inside the condition keeps the pid for the checks below.
    ASSERT_TRUE(waitUntil([&] { return (left = readPid(folder.path() + QStringLiteral("/left"))) > 0; }));
    // True because the shell ended by itself, yet the group is still cleared. As the survivor
    // ignores SIGTERM, only SIGKILL can remove it.
    EXPECT_TRUE(ProcessTerminator::stop(*process, 10, quick));
    EXPECT_TRUE(waitUntil([&] { return !processLeftBehind(left); }, 5000));
}
