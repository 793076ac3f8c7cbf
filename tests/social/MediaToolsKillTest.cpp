// The managed media tools killed at any moment: a process that provisions,
// verifies, repairs and updates the managed copies over and over is killed with
// SIGKILL together with every tool it started (the whole session, as when the
// computer loses power), and the next launch must find working copies and
// nothing left over. The test runs this test program again as that process.
#include "foundation/UserDefaults.h"
#include "social/BundledToolsManager.h"
#include "social/MediaToolPaths.h"
#include "social/ToolRuns.h"
#include "support/EventLoopWait.h"
#include "support/FileContents.h"
#include "support/ProcessProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <random>
#include <string>

#include <unistd.h>

using namespace kovi::test;
using namespace std::chrono_literals;
using MediaToolPaths::ffmpeg;
using MediaToolPaths::ytDlp;

namespace {

const char *folderVariable = "KOVI_MEDIA_TOOLS_KILL_DIR";

// The build the process and the next launch share: a launch of the same build
// keeps the managed copies it finds.
const QString build = QStringLiteral("0.1.0+1");

// Comment lines after the script's end, so that copies and rewrites take long
// enough to be killed half-way.
QByteArray padding(qsizetype bytes)
{
    const QByteArray line = "# " + QByteArray(76, 'x') + '\n';
    return line.repeated(bytes / line.size());
}

// A yt-dlp whose update makes a copy one version newer, rewriting its own file
// in place as yt-dlp does with a zip copy (cut to nothing, then written again),
// and breaks itself at every fourth version, which the update rolls back.
QByteArray ytDlpStandIn(const QString &version)
{
    return QStringLiteral("#!/bin/sh\n"
                          "VERSION=%1\n"
                          "case \"$1\" in\n"
                          "--version) echo \"$VERSION\"; exit 0 ;;\n"
                          "--update-to)\n"
                          "  N=${VERSION##*.}; NEXT=${VERSION%.*}.$((N + 1))\n"
                          "  echo \"Current version: stable@$VERSION from yt-dlp/yt-dlp\"\n"
                          "  echo \"Latest version: nightly@$NEXT from yt-dlp/yt-dlp-nightly-builds\"\n"
                          "  NEW=$(mktemp) || exit 1\n"
                          "  if [ $((N % 4)) -eq 3 ]; then printf '#!/bin/sh\\nexit 3\\n' > \"$NEW\"\n"
                          "  else sed \"s/^VERSION=.*/VERSION=$NEXT/\" \"$0\" > \"$NEW\"; fi\n"
                          "  : > \"$0\"\n"
                          "  sleep 0.05\n"
                          "  cat \"$NEW\" > \"$0\"\n"
                          "  rm -f \"$NEW\"\n"
                          "  exit 0 ;;\n"
                          "esac\n"
                          "exit 2\n")
               .arg(version)
               .toUtf8()
        + padding(2 << 20);
}

QByteArray ffmpegStandIn()
{
    return "#!/bin/sh\necho 'ffmpeg version 5.1.9-kovi Copyright (c) 2000-2025 the FFmpeg developers'\nexit 0\n"
        + padding(4 << 20);
}

void writeProgram(const QString &path, const QByteArray &bytes)
{
    writeFile(path, bytes);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                    | QFileDevice::ExeOther);
}

// The tools of one world of files: `folder`/managed, /bundled, /settings.json.
BundledToolsManager::Setup setupIn(const QString &folder, UserDefaults &defaults)
{
    BundledToolsManager::Setup made;
    made.managedFolder = folder + QStringLiteral("/managed");
    made.bundledFolder = folder + QStringLiteral("/bundled");
    made.appBuild = build;
    made.defaults = &defaults;
    made.now = [] { return QDateTime::currentDateTimeUtc(); };
    made.limits.stopping.afterTerminate = 300ms;
    made.limits.stopping.afterKill = 300ms;
    made.replacementWait = 200ms;
    return made;
}

// Kills every process of `session` until none is left: the killed ones may
// have been starting others.
bool killSession(pid_t session)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        const std::vector<pid_t> members =
            processesWhere([&](const ProcessEntry &entry) { return entry.session == session && isRunning(entry); });
        if (members.empty())
            return true;
        for (pid_t pid : members)
            ::kill(pid, SIGKILL);
        QThread::msleep(10);
    }
    return false;
}

}

// The process that is killed: provisions, verifies and updates (a forced update
// each round), and now and then copies a tool again, until it is killed.
TEST(MediaToolsKillChild, DISABLED_ProvisionsVerifiesAndUpdatesUntilKilled)
{
    const QString folder = qEnvironmentVariable(folderVariable);
    ASSERT_FALSE(folder.isEmpty());
    UserDefaults defaults(folder + QStringLiteral("/settings.json"));
    BundledToolsManager tools(setupIn(folder, defaults));
    QFile started(folder + QStringLiteral("/started"));
    ASSERT_TRUE(started.open(QIODevice::WriteOnly));
    started.close();
    for (int round = 0;; ++round) {
        tools.provisionToolsIfNeeded();
        tools.verifyTools();
        if (round % 3 == 2)
            tools.provisionTool(ffmpeg, true);
        tools.updateYtDlp(true);
        if (round % 7 == 6)
            tools.provisionTool(ytDlp, true);
    }
}

// KOVI_MEDIA_TOOLS_KILLS sets the number of kills (KOVI_MEDIA_TOOLS_KILL_SEED
// repeats a run).
TEST(MediaToolsKill, AKillAtAnyMomentLeavesWorkingCopiesAndNothingBehind)
{
    const auto seed = qEnvironmentVariableIsSet("KOVI_MEDIA_TOOLS_KILL_SEED")
        ? std::uint64_t(qEnvironmentVariable("KOVI_MEDIA_TOOLS_KILL_SEED").toULongLong())
        : std::uint64_t(std::random_device{}());
    const int kills = qEnvironmentVariableIntValue("KOVI_MEDIA_TOOLS_KILLS") > 0
        ? qEnvironmentVariableIntValue("KOVI_MEDIA_TOOLS_KILLS")
        : 8;
    SCOPED_TRACE("KOVI_MEDIA_TOOLS_KILL_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.path();
    QDir(folder).mkpath(QStringLiteral("bundled"));
    writeProgram(folder + QStringLiteral("/bundled/yt-dlp"), ytDlpStandIn(QStringLiteral("2024.0")));
    writeProgram(folder + QStringLiteral("/bundled/ffmpeg"), ffmpegStandIn());
    const QString managedFolder = folder + QStringLiteral("/managed");
    const QString backup = managedFolder + QStringLiteral("/yt-dlp.last-known-good");
    const QString started = folder + QStringLiteral("/started");

    int restoredFromBackup = 0;
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        QFile::remove(started);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(folderVariable), folder);
        child.setProcessEnvironment(environment);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.setStandardErrorFile(QProcess::nullDevice());
        // A session of its own: the kill reaches every tool it started, in
        // whatever process group.
        child.setChildProcessModifier([] { ::setsid(); });
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=MediaToolsKillChild.DISABLED_ProvisionsVerifiesAndUpdatesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); }, 60000));
        QThread::msleep(std::uniform_int_distribution<unsigned long>(0, 1500)(random));
        ASSERT_TRUE(killSession(pid_t(child.processId())));
        ASSERT_TRUE(child.waitForFinished(10000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);

        // What the kill left, seen before the next launch touches it.
        const QString managedYtDlp = managedFolder + QStringLiteral("/yt-dlp");
        const bool ran = ToolRuns::runsSuccessfully(managedYtDlp, ytDlp, ToolPriority::normal, ToolRunContext{});
        const QByteArray keptBackup = readFile(backup);

        UserDefaults defaults(folder + QStringLiteral("/settings.json"));
        {
            BundledToolsManager tools(setupIn(folder, defaults));
            EXPECT_EQ(tools.provisionToolsIfNeeded(), std::nullopt);
            tools.verifyTools();
            for (const QString &tool : {ytDlp, ffmpeg}) {
                SCOPED_TRACE(tool.toStdString());
                EXPECT_EQ(tools.cachedVerifiedPath(tool), tools.managedToolPath(tool));
                EXPECT_TRUE(tools.toolVersion(tools.managedToolPath(tool), tool));
            }
            if (!ran && !keptBackup.isEmpty()) {
                // The copy the update had backed up, not the older bundled one.
                EXPECT_TRUE(readFile(managedYtDlp) == keptBackup)
                    << "now " << readFile(managedYtDlp).left(24).toStdString() << ", backed up "
                    << keptBackup.left(24).toStdString();
                ++restoredFromBackup;
            }
            EXPECT_EQ(QDir(managedFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                      (QStringList{ffmpeg, ytDlp}))
                << "a temporary or the backup of a killed run is left";
        }
        defaults.flushSynchronously();
    }
    std::cout << "[ killed ] " << kills << " times; a broken copy came back from the update's backup "
              << restoredFromBackup << " times (seed " << seed << ")\n";
}
