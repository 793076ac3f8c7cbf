// The daemons that test fixtures start (a private session bus, a keyring) die
// with the test program that started them, however it ends.
#include "support/KeyringDaemon.h"
#include "support/PrivateSessionBus.h"
#include "support/ProcessProbe.h"
#include "support/RunnerGuard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace kovi::test;

namespace {

constexpr char pidFileVariable[] = "KOVI_FIXTURE_CHILDREN_PIDS";

pid_t findChildNamed(const QString &program)
{
    const std::vector<pid_t> children = processesWhere([](const ProcessEntry &entry) {
        return entry.parent == ::getpid() && isRunning(entry);
    });
    for (const pid_t pid : children) {
        QFile command(QStringLiteral("/proc/%1/comm").arg(pid));
        if (command.open(QIODevice::ReadOnly) && QString::fromUtf8(command.readAll()).trimmed() == program)
            return pid;
    }
    return 0;
}

}

// Run below as a test program of its own: it starts the fixtures' daemons, says
// which they are, and dies the way a crashing test program does.
TEST(FixtureChildrenChild, DISABLED_StartsDaemonsThenCrashes)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
    KeyringDaemon keyring(bus);
    if (!keyring.start())
        GTEST_SKIP() << keyring.failure().toStdString();
    QFile pids(qEnvironmentVariable(pidFileVariable));
    ASSERT_TRUE(pids.open(QIODevice::WriteOnly));
    for (const char *program : {"dbus-daemon", "gnome-keyring-d"})
        pids.write(QByteArray::number(findChildNamed(QString::fromLatin1(program))) + '\n');
    pids.close();
    ::raise(SIGSEGV);
}

TEST(FixtureChildren, DaemonsOfATestProgramThatCrashesDieWithIt)
{
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(QStringLiteral("pids"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(pidFileVariable), pidFile);
    // A test program of its own, guarded as CTest starts one.
    environment.remove(QString::fromLatin1(guardedRunnerVariable));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=FixtureChildrenChild.DISABLED_StartsDaemonsThenCrashes")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(60000));
    // It ends as its runner did: killed by the signal, or failed where the
    // sanitizer's handler turned the signal into an exit code.
    EXPECT_TRUE(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);

    QFile pids(pidFile);
    if (!pids.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the keyring daemon could not start here";
    const QList<QByteArray> lines = pids.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const pid_t daemon = lines.at(i).toInt();
        ASSERT_GT(daemon, 0) << "daemon " << i << " was not found among the fixture's children";
        QDeadlineTimer deadline(10000);
        while (processAlive(daemon) && !deadline.hasExpired())
            QThread::msleep(20);
        EXPECT_FALSE(processAlive(daemon)) << "daemon " << i << " outlived its test program";
        if (processAlive(daemon))
            ::kill(daemon, SIGKILL);
    }
}
