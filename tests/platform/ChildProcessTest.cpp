/*
 * Runs real child processes and checks the contract of ChildProcess: a process group of their own,
 * output drained while they run, waits that end on exit, deadline or stop, and a group that ends
 * with its owner. Tests that read captured output first wait for it to close, and tests that read
 * an exit code or signal reap first. The death of the owner needs a second process, so this binary
 * starts itself again with one disabled test, and the pids come back through files in a shared
 * folder.
 */
#include "platform/ChildProcess.h"

#include "support/EventLoopWait.h"
#include "support/ProcessProbe.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using kovi::test::liveMembersOfGroup;

namespace {

// Takes the options by value, so only the program and arguments are replaced and the caller's copy
// stays as it was. The check here is non-fatal, since a fatal one cannot be used in a function
// that returns a value; callers assert on the pointer before using it.
std::shared_ptr<ChildProcess> shell(const QString &script, ChildProcessOptions options = {})
{
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), script};
    auto process = ChildProcess::start(options);
    EXPECT_TRUE(process);
    return process;
}

// Gives 0 both when the file is missing and when its text is not a number, so a polling caller can
// read 0 as "not there yet".
pid_t readPid(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(file.readAll().trimmed().toInt());
}

const char *familyFolderVariable = "KOVI_CHILD_FAMILY_DIR";

// A shell that starts a long sleep and writes both pids into `folder`: the
// family a program like yt-dlp makes when it starts ffmpeg.
const char *familyScript = "sleep 60 & echo $! > \"$0/grandchild.tmp\"; mv \"$0/grandchild.tmp\" \"$0/grandchild\";"
                           " echo $$ > \"$0/child.tmp\"; mv \"$0/child.tmp\" \"$0/child\"; wait";

}

// The process the test below kills: starts the family, then waits to be killed.
TEST(ChildProcessParent, DISABLED_StartsAFamilyAndWaits)
{
    const QString folder = qEnvironmentVariable(familyFolderVariable);
    // Started by hand without the folder, the test stops here instead of waiting forever.
    ASSERT_FALSE(folder.isEmpty());
    ChildProcessOptions options;
    options.program = QStringLiteral("/bin/sh");
    // With sh -c, the argument after the script becomes $0, so the folder needs no quoting into
    // the script text. The script writes each pid to a .tmp file and renames it, so a reader never
    // sees half a number.
    options.arguments = {QStringLiteral("-c"), QString::fromLatin1(familyScript), folder};
    // Started from a thread that ends at once: the child's life follows the
    // process, not the thread that asked for it.
    std::shared_ptr<ChildProcess> process;
    std::thread([&] { process = ChildProcess::start(options); }).join();
    ASSERT_TRUE(process);
    // The loop never ends, so the shared_ptr is never destroyed and the child cannot be ended by
    // its destructor: only the kill of this process is left to do it.
    for (;;)
        QThread::sleep(1);
}

TEST(ChildProcess, RunsInItsOwnProcessGroupWithOutputDrainedWhileRunning)
{
    std::atomic<qint64> streamed{0};
    ChildProcessOptions options;
    options.onStandardOutput = [&](const QByteArray &chunk) { streamed += chunk.size(); };
    // Far more than a pipe holds: the child would block if nobody read.
    auto process = shell(QStringLiteral("head -c 3000000 /dev/zero; echo falhou >&2; exit 3"), options);
    ASSERT_TRUE(process);
    // The child leads its own group, so a signal to that group does not reach the test.
    EXPECT_EQ(::getpgid(process->pid()), process->pid());
    EXPECT_EQ(process->waitForExit(20s), ChildProcess::WaitResult::exited);
    // Exit and end of output are separate events: bytes can still sit in the pipe after the
    // program has ended, so the sizes are read only after both.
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
    // "um\n" takes 3 bytes and "dois\n" 5, which leaves 2 of the 10 for "tr". The child still
    // exits, so reading goes on after the limit is reached.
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
    // getpriority() may return -1 as a real value, so only errno tells a failure, and it must be
    // cleared first.
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    // Niceness adds to the parent's and stops at 19: from 0 it becomes 10, from 12 it becomes 19.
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
    // Nothing follows "olá" because HOME is empty: the given list replaces the environment instead
    // of adding to it. The path is canonical because pwd reports the folder with symbolic links
    // resolved.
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
    // A zero timeout is a plain poll that returns at once.
    EXPECT_EQ(process->waitForExit(0ms), ChildProcess::WaitResult::deadline);
    EXPECT_EQ(process->waitForExit(60ms), ChildProcess::WaitResult::deadline);
    std::stop_source stop;
    // Declared after the stop source, so the thread is joined before the source it refers to is
    // destroyed.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(30ms);
        stop.request_stop();
    });
    EXPECT_EQ(process->waitForExit(30s, stop.get_token()), ChildProcess::WaitResult::cancelled);
    // Giving up the wait does not touch the child.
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
    // Once reaped, the number may be given to another process, so the signal is refused.
    EXPECT_FALSE(process->signalGroup(SIGKILL));
}

TEST(ChildProcess, DestroyingARunningChildEndsItsWholeGroup)
{
    QTemporaryDir folder;
    auto process = shell(QStringLiteral("sleep 60 & echo $! > '%1/worker'; wait").arg(folder.path()));
    ASSERT_TRUE(process);
    // Copied now, because the object is gone when the group is checked.
    const pid_t group = process->pid();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return QFile::exists(folder.path() + QStringLiteral("/worker")); }));
    // The shell, its sleep and the guard that ties the group to this process.
    EXPECT_EQ(liveMembersOfGroup(group), 3);
    process.reset();
    EXPECT_TRUE(kovi::test::waitUntil([&] { return kovi::test::membersOfGroupLeftBehind(group) == 0; }, 5000));
}

// The checks of "no process left behind" must see a child that ended but was
// never reaped: a zombie of this process is still there, one of another parent
// is not.
TEST(ProcessProbe, AZombieChildOfTheTestIsLeftBehindUntilReaped)
{
    const pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output copied from the test process.
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    // A zombie counts as not alive yet still left behind; waitpid() is what removes it.
    EXPECT_TRUE(kovi::test::waitUntil([&] { return !kovi::test::processAlive(child); }, 5000));
    EXPECT_TRUE(kovi::test::processLeftBehind(child)) << "an unreaped child is left behind";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(kovi::test::processLeftBehind(child));
}

// A SIGKILL of the application must not leave its tools running: the child and
// everything it started end with the process that started them.
TEST(ChildProcess, AChildAndWhatItStartedDieWithAParentKilledBySigkill)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess parent;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(familyFolderVariable), folder.path());
    parent.setProcessEnvironment(environment);
    parent.setStandardOutputFile(QProcess::nullDevice());
    parent.setStandardErrorFile(QProcess::nullDevice());
    // The second flag picks the one test, and the first is needed because gtest skips DISABLED_
    // tests by default.
    parent.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=ChildProcessParent.DISABLED_StartsAFamilyAndWaits")});
    ASSERT_TRUE(parent.waitForStarted());
    pid_t child = 0;
    pid_t grandchild = 0;
    ASSERT_TRUE(kovi::test::waitUntil(
        [&] {
            child = readPid(folder.path() + QStringLiteral("/child"));
            grandchild = readPid(folder.path() + QStringLiteral("/grandchild"));
            return child > 0 && grandchild > 0;
        },
        60000));
    // Still running a moment later: the thread that started the child has ended.
    QThread::msleep(300);
    // Without this, a family that had died early would pass the final check for the wrong reason.
    EXPECT_TRUE(kovi::test::processAlive(child));
    EXPECT_TRUE(kovi::test::processAlive(grandchild));

    ::kill(pid_t(parent.processId()), SIGKILL);
    ASSERT_TRUE(parent.waitForFinished(10000));
    // Three seconds is far below the grandchild's 60-second sleep, so it cannot pass by simply
    // running out.
    const bool gone = kovi::test::waitUntil(
        [&] { return !kovi::test::processAlive(child) && !kovi::test::processAlive(grandchild); }, 3000);
    EXPECT_TRUE(gone) << "child alive: " << kovi::test::processAlive(child)
                      << ", grandchild alive: " << kovi::test::processAlive(grandchild);
    // Cleans up after a failed check, so no sleep outlives the test.
    for (pid_t pid : {child, grandchild}) {
        if (kovi::test::processAlive(pid))
            ::kill(pid, SIGKILL);
    }
}

TEST(ChildProcess, EndsAsItsProgramEndedAndKeepsNoOtherDescriptorOfThisProcess)
{
    // A descriptor this process opened without close-on-exec.
    int inherited[2] = {-1, -1};
    ASSERT_EQ(::pipe(inherited), 0);
    auto lister = shell(QStringLiteral("ls /proc/$$/fd"));
    ASSERT_TRUE(lister);
    ASSERT_EQ(lister->waitForExit(20s), ChildProcess::WaitResult::exited);
    ASSERT_TRUE(lister->waitForOutputClosed(5s));
    const QList<QByteArray> listed = lister->standardOutput().trimmed().split('\n');
    EXPECT_FALSE(listed.contains(QByteArray::number(inherited[0])));
    EXPECT_FALSE(listed.contains(QByteArray::number(inherited[1])));
    // Standard error must be listed, which shows that the listing itself worked.
    EXPECT_TRUE(listed.contains("2"));
    ::close(inherited[0]);
    ::close(inherited[1]);

    // In the last script TERM is ignored, so the reported signal has to be the INT the shell sent
    // itself.
    const std::pair<const char *, int> signalled[] = {{"kill -TERM $$", SIGTERM}, {"kill -KILL $$", SIGKILL},
                                                     {"trap '' TERM; kill -INT $$", SIGINT}};
    for (const auto &[script, signal] : signalled) {
        SCOPED_TRACE(script);
        auto process = shell(QString::fromLatin1(script));
        ASSERT_TRUE(process);
        ASSERT_EQ(process->waitForExit(20s), ChildProcess::WaitResult::exited);
        process->reap();
        EXPECT_EQ(process->terminationSignal(), signal);
        // A signalled child has no exit code at all, not a shell-style 128 plus the signal.
        EXPECT_FALSE(process->exitCode().has_value());
    }
}
