// The running Claude Desktop found among this user's real processes, whichever
// way its package starts it: its own executable, or a launcher script that the
// shell runs (the kernel then names the process after the script, while its
// executable and first argument are the shell's).
#include "control/ClaudeDesktopLocator.h"
#include "support/EventLoopWait.h"
#include "support/FileContents.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace kovi::test;

namespace {

void makeExecutable(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(ClaudeDesktopLocator, FindsClaudeDesktopStartedByItsOwnProgramOrByALauncherScript)
{
    QTemporaryDir scratch;
    struct Case {
        const char *name;
        const char *file;
        QByteArray script; // empty: a copy of sleep
        bool found;
    };
    const Case cases[] = {
        {"its own executable", "claude-desktop", {}, true},
        {"a launcher script the shell runs", "claude-desktop", "#!/bin/bash\nsleep 600 &\nwait\n", true},
        {"a launcher script of the packaged build", "claude-desktop-bin", "#!/bin/bash\nsleep 600 &\nwait\n", true},
        // Claude Code's command-line program is not Claude Desktop.
        {"Claude Code's program", "claude", "#!/bin/bash\nsleep 600 &\nwait\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder(scratch.filePath(QStringLiteral("XXXXXX")));
        const QString program = folder.filePath(QString::fromLatin1(c.file));
        if (c.script.isEmpty())
            ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
        else
            writeFile(program, c.script);
        makeExecutable(program);

        ASSERT_FALSE(ClaudeDesktopLocator::running().has_value());
        QProcess desktop;
        // Its own process group, so that the script's child goes with it.
        desktop.setChildProcessModifier([] { ::setpgid(0, 0); });
        desktop.start(program, c.script.isEmpty() ? QStringList{QStringLiteral("600")} : QStringList{});
        ASSERT_TRUE(desktop.waitForStarted());
        const pid_t pid = static_cast<pid_t>(desktop.processId());
        if (c.found) {
            EXPECT_TRUE(waitUntil([&] { return ClaudeDesktopLocator::running() == pid; }))
                << "found: " << ClaudeDesktopLocator::running().value_or(-1) << ", started: " << pid;
        } else {
            // The shell has named itself after its script once its child runs.
            ASSERT_TRUE(waitUntil([&] { return readFile(QStringLiteral("/proc/%1/comm").arg(pid)).startsWith(c.file); }));
            EXPECT_FALSE(ClaudeDesktopLocator::running().has_value());
        }
        ::kill(-pid, SIGKILL);
        desktop.waitForFinished();
    }
}

}
