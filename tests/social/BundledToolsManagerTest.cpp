#include "MediaToolsFixture.h"
#include "StandInTools.h"

#include "foundation/SettingKeys.h"
#include "social/ToolVerificationFingerprint.h"

#include <QDateTime>

#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kovi::test;
using namespace std::chrono_literals;

namespace {


class BundledToolsManagerTest : public MediaToolsFixture {
protected:
    void SetUp() override
    {
        MediaToolsFixture::SetUp();
        writeScript(bundled(ytDlp), standin::ytDlp(standin::alreadyCurrent()));
        writeScript(bundled(ffmpeg), standin::ffmpeg());
    }

    QString bundled(const QString &tool) const { return QDir(ownBundledFolder()).filePath(tool); }

    ToolFingerprintCache fingerprints() const
    {
        return ToolFingerprintCacheJson::decode(defaults->data(SettingKeys::toolsVerificationV1).value_or(QByteArray()));
    }

    int versionRunsOf(const QString &tool)
    {
        int count = 0;
        for (const ToolLaunch &launch : recordedLaunches())
            count += QFileInfo(launch.path).fileName() == tool
                && launch.arguments == QStringList{MediaToolPaths::versionArgument(tool)};
        return count;
    }

    int updateRuns()
    {
        int count = 0;
        for (const ToolLaunch &launch : recordedLaunches())
            count += launch.arguments.contains(QStringLiteral("--update-to"));
        return count;
    }

    // A background pass whose yt-dlp version run hangs and ignores SIGTERM.
    void startHangingBackgroundPass(BundledToolsManager &tools)
    {
        writeScript(managed(ytDlp),
                    QStringLiteral("case \"$1\" in --linger) trap '' TERM; while :; do sleep 1; done;; esac\n")
                        + standin::hangs());
        defaults->remove(SettingKeys::toolsVerificationV1);
        tools.verifyToolsInBackground();
    }

    void setModificationTime(const QString &path, const QDateTime &time)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
};

}

TEST_F(BundledToolsManagerTest, ProvisioningCopiesEachMissingToolAndEveryToolOfANewBuild)
{
    BundledToolsManager &tools = startWithOwnTools();
    tools.provisionToolsIfNeeded();
    for (const QString &tool : {ytDlp, ffmpeg}) {
        EXPECT_EQ(contents(managed(tool)), contents(bundled(tool))) << tool.toStdString();
        EXPECT_EQ(modeOf(managed(tool)), 0755) << tool.toStdString();
    }
    EXPECT_EQ(defaults->string(SettingKeys::toolsProvisionedBuild), appBuild);
    tools.verifyTools();
    EXPECT_EQ(fingerprints().size(), 2u);

    // Same build: only a missing copy comes back; a changed one stays.
    QFile::remove(managed(ffmpeg));
    writeScript(managed(ytDlp), standin::ytDlp(standin::alreadyCurrent(), QStringLiteral("2025.05.05")));
    tools.provisionToolsIfNeeded();
    EXPECT_EQ(contents(managed(ffmpeg)), contents(bundled(ffmpeg)));
    EXPECT_TRUE(contents(managed(ytDlp)).contains("2025.05.05"));
    EXPECT_EQ(fingerprints().size(), 2u);
    EXPECT_TRUE(tools.cachedVerifiedPath(ytDlp));

    // A new build: both copied again, every proof forgotten.
    appBuild = QStringLiteral("0.2.0+7");
    BundledToolsManager &next = relaunch(setup(ownBundledFolder()));
    next.verifyTools(); // proven by fingerprint, before the new build is provisioned
    ASSERT_TRUE(next.cachedVerifiedPath(ytDlp));
    next.provisionToolsIfNeeded();
    EXPECT_EQ(contents(managed(ytDlp)), contents(bundled(ytDlp)));
    EXPECT_EQ(defaults->string(SettingKeys::toolsProvisionedBuild), appBuild);
    EXPECT_FALSE(defaults->contains(SettingKeys::toolsVerificationV1));
    EXPECT_FALSE(next.cachedVerifiedPath(ytDlp));
    EXPECT_FALSE(next.cachedVerifiedPath(ffmpeg));
    clearLaunches();
    next.verifyTools();
    EXPECT_EQ(versionRunsOf(ytDlp), 1);
    EXPECT_EQ(versionRunsOf(ffmpeg), 1);
    EXPECT_EQ(fingerprints().at(ytDlp).appBuild, appBuild);
}

TEST_F(BundledToolsManagerTest, WithoutABuildCopiesAreNeverForcedAndTheBuildNeverStored)
{
    appBuild.clear();
    BundledToolsManager &tools = startWithOwnTools();
    tools.provisionToolsIfNeeded();
    EXPECT_TRUE(QFileInfo::exists(managed(ytDlp)));
    EXPECT_FALSE(defaults->contains(SettingKeys::toolsProvisionedBuild));
    writeScript(managed(ffmpeg), standin::ffmpeg() + QStringLiteral("# a copy of its own\n"));
    tools.provisionToolsIfNeeded();
    EXPECT_TRUE(contents(managed(ffmpeg)).contains("a copy of its own"));
    tools.verifyTools();
    EXPECT_EQ(fingerprints().at(ffmpeg).appBuild, QString());
}

TEST_F(BundledToolsManagerTest, FingerprintsSpareTheVersionRunUntilTheFileChanges)
{
    BundledToolsManager &tools = startWithOwnTools();
    tools.provisionToolsIfNeeded();
    tools.verifyTools();
    const ToolFingerprintCache recorded = fingerprints();
    ASSERT_EQ(recorded.size(), 2u);
    const ToolVerificationFingerprint &entry = recorded.at(ytDlp);
    EXPECT_EQ(entry.path, managed(ytDlp));
    EXPECT_EQ(entry.appBuild, appBuild);
    EXPECT_EQ(entry.fileSize, quint64(QFileInfo(managed(ytDlp)).size()));
    EXPECT_EQ(ToolVerificationFingerprint::make(managed(ytDlp), appBuild), entry);

    // A later launch: the cache answers, and yt-dlp is warmed up once in the background.
    BundledToolsManager &second = relaunch(setup(ownBundledFolder()));
    second.verifyTools();
    std::vector<ToolLaunch> launched = recordedLaunches();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched.front().path, managed(ytDlp));
    EXPECT_EQ(launched.front().arguments, QStringList{QStringLiteral("--version")});
    EXPECT_EQ(launched.front().priority, ToolPriority::background);
    clearLaunches();
    second.verifyTools();
    EXPECT_TRUE(recordedLaunches().empty()) << "one warm-up per process";

    // Only the changed file runs again: ffmpeg's modification time moved.
    BundledToolsManager &third = relaunch(setup(ownBundledFolder()));
    setModificationTime(managed(ffmpeg), QDateTime::currentDateTimeUtc().addSecs(-3600));
    third.verifyTools();
    EXPECT_EQ(versionRunsOf(ffmpeg), 1);
    EXPECT_EQ(versionRunsOf(ytDlp), 1); // the warm-up
    EXPECT_EQ(fingerprints().at(ffmpeg), ToolVerificationFingerprint::make(managed(ffmpeg), appBuild));

    // Undecodable cache data counts as empty: everything runs again.
    defaults->setData(SettingKeys::toolsVerificationV1, QByteArray("{não é json"));
    BundledToolsManager &fourth = relaunch(setup(ownBundledFolder()));
    fourth.verifyTools();
    EXPECT_EQ(versionRunsOf(ytDlp), 1);
    EXPECT_EQ(versionRunsOf(ffmpeg), 1);
    EXPECT_EQ(fingerprints().size(), 2u);
}

TEST_F(BundledToolsManagerTest, CandidatesGoManagedBundledThenSystemAndOnlyTrustedOnesCount)
{
    QFile::remove(bundled(ffmpeg));
    BundledToolsManager &tools = startWithOwnTools();
    EXPECT_EQ(tools.candidatePaths(ffmpeg), (QStringList{managed(ffmpeg), QDir(systemFolder()).filePath(ffmpeg)}));
    EXPECT_EQ(tools.candidatePaths(ytDlp),
              (QStringList{managed(ytDlp), bundled(ytDlp), QDir(systemFolder()).filePath(ytDlp)}));

    // Nothing anywhere: the first system folder's path, and not available.
    EXPECT_EQ(tools.toolPath(ffmpeg), QDir(systemFolder()).filePath(ffmpeg));
    EXPECT_FALSE(tools.isToolAvailable(ffmpeg));
    // Before provisioning, the bundled copy is the one to run.
    EXPECT_EQ(tools.toolPath(ytDlp), bundled(ytDlp));
    EXPECT_TRUE(tools.isToolAvailable(ytDlp));

    const QString systemFfmpeg = QDir(systemFolder()).filePath(ffmpeg);
    writeScript(systemFfmpeg, standin::ffmpeg());
    EXPECT_EQ(tools.toolPath(ffmpeg), systemFfmpeg);
    // A folder that others may write to is never run from.
    QFile::setPermissions(systemFolder(), QFile::permissions(systemFolder()) | QFileDevice::WriteGroup);
    EXPECT_FALSE(tools.isToolAvailable(ffmpeg));
    tools.verifyTools();
    EXPECT_EQ(versionRunsOf(ffmpeg), 0);
    EXPECT_FALSE(tools.cachedVerifiedPath(ffmpeg));
    QFile::setPermissions(systemFolder(), QFile::permissions(systemFolder()) & ~QFileDevice::WriteGroup);

    tools.verifyTools();
    EXPECT_EQ(tools.cachedVerifiedPath(ffmpeg), systemFfmpeg);
    EXPECT_EQ(tools.toolPath(ffmpeg), systemFfmpeg);
}

// The proof of a version run is no licence to run a file that others may have
// changed since: its attributes are looked at again before every use.
TEST_F(BundledToolsManagerTest, AVerifiedCopyOpenedToOthersAfterwardsIsNoLongerRun)
{
    BundledToolsManager &tools = startWithOwnTools();
    tools.provisionToolsIfNeeded();
    tools.verifyTools();
    ASSERT_EQ(tools.cachedVerifiedPath(ytDlp), managed(ytDlp));
    struct Opening {
        const char *what;
        QString path;
        mode_t added;
        bool anotherCandidateRuns; // the bundled copy lies outside what was opened
    };
    const Opening openings[] = {
        {"the copy, group-writable", managed(ytDlp), S_IWGRP, true},
        {"the copy, writable by all", managed(ytDlp), S_IWOTH, true},
        {"a folder above the managed one", root.path(), S_IWGRP, false},
    };
    for (const Opening &opening : openings) {
        SCOPED_TRACE(opening.what);
        const QByteArray name = QFile::encodeName(opening.path);
        struct stat before {};
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        ASSERT_EQ(::chmod(name.constData(), (before.st_mode & 07777) | opening.added), 0);
        EXPECT_NE(tools.toolPath(ytDlp), managed(ytDlp));
        EXPECT_EQ(tools.isToolAvailable(ytDlp), opening.anotherCandidateRuns);
        ASSERT_EQ(::chmod(name.constData(), before.st_mode & 07777), 0);
        EXPECT_EQ(tools.toolPath(ytDlp), managed(ytDlp));
    }
    EXPECT_EQ(versionRunsOf(ytDlp), 1) << "a check of attributes, not a version run";
}

TEST_F(BundledToolsManagerTest, AToolThatNothingRunsIsReportedAndForgotten)
{
    BundledToolsManager &tools = startWithOwnTools();
    tools.provisionToolsIfNeeded();
    tools.verifyTools();
    ASSERT_TRUE(tools.cachedVerifiedPath(ffmpeg));

    // Every copy of ffmpeg broken: the managed one is copied again from the
    // bundled one, which does not run either.
    writeScript(bundled(ffmpeg), QStringLiteral("exit 1\n"));
    writeScript(managed(ffmpeg), QStringLiteral("exit 1\n# changed\n"));
    CrashReporter::shared().clearRecorded();
    tools.verifyTools();
    EXPECT_FALSE(tools.cachedVerifiedPath(ffmpeg));
    EXPECT_EQ(fingerprints().count(ffmpeg), 0u);
    EXPECT_EQ(fingerprints().count(ytDlp), 1u);
    EXPECT_EQ(contents(managed(ffmpeg)), contents(bundled(ffmpeg)));
    const std::vector<CrashEvent> reported = events();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front().message, QStringLiteral("Ferramenta de mídia não executável"));
    EXPECT_EQ(reported.front().level, ReportLevel::error);
    EXPECT_EQ(reported.front().extras.value(QStringLiteral("tool")).toString(), ffmpeg);

    // No managed copy and no bundled one: nothing is copied, still reported.
    QFile::remove(managed(ffmpeg));
    QFile::remove(bundled(ffmpeg));
    tools.verifyTools();
    EXPECT_FALSE(QFileInfo::exists(managed(ffmpeg)));
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(BundledToolsManagerTest, WhatChangesTheToolsAvailabilityIsToldToTheMainThread)
{
    BundledToolsManager &tools = startWithOwnTools();
    QObject screen; // a listener on the main thread, as a social screen is
    int told = 0;
    QObject::connect(&tools.availabilitySignal(), &ToolAvailabilitySignal::changed, &screen, [&] { ++told; });

    tools.provisionToolsIfNeeded();
    EXPECT_GE(told, 1) << "provisioning";
    int before = told;
    tools.verifyTools();
    EXPECT_GT(told, before) << "verification";

    // From a worker thread the listener is called on its own thread, later.
    QFile::remove(managed(ffmpeg));
    before = told;
    std::thread worker([&] { tools.verifyTools(); });
    worker.join();
    EXPECT_EQ(told, before) << "not on the worker";
    EXPECT_TRUE(waitUntil([&] { return told > before; }));
}

TEST_F(BundledToolsManagerTest, ABrokenManagedCopyIsRepairedBeforeAnyOtherCandidateTakesItsPlace)
{
    writeScript(QDir(systemFolder()).filePath(ytDlp), standin::ytDlp(standin::alreadyCurrent(), QStringLiteral("1.0")));
    BundledToolsManager &tools = startWithOwnTools();
    tools.provisionToolsIfNeeded();
    writeScript(managed(ytDlp), QStringLiteral("exit 9\n"));
    tools.verifyTools();
    EXPECT_EQ(tools.cachedVerifiedPath(ytDlp), managed(ytDlp));
    EXPECT_EQ(contents(managed(ytDlp)), contents(bundled(ytDlp)));
    EXPECT_EQ(fingerprints().at(ytDlp).path, managed(ytDlp));
}

TEST_F(BundledToolsManagerTest, ALaunchHoldKeepsReplacementsOutAndARunningBackgroundPassEndsWithTheManager)
{
    BundledToolsManager &tools = startWithOwnTools();
    {
        const auto hold = tools.holdForLaunch(ffmpeg);
        tools.provisionToolsIfNeeded(); // waits `replacementWait` for ffmpeg, then leaves it
        EXPECT_TRUE(QFileInfo::exists(managed(ytDlp)));
        EXPECT_FALSE(QFileInfo::exists(managed(ffmpeg)));
    }
    tools.provisionToolsIfNeeded();
    EXPECT_TRUE(QFileInfo::exists(managed(ffmpeg)));

    // A version run that hangs: the manager's end stops it and its group.
    startHangingBackgroundPass(tools);
    ASSERT_TRUE(waitUntil([&] { return livingRecordedProcesses() >= 1; }, 20000));
    manager.reset();
    EXPECT_EQ(livingRecordedProcesses(), 0);
}

// The quit stops the tools through the shared manager, which is never destroyed:
// the stop itself must end the background pass, and no pass may start after it.
TEST_F(BundledToolsManagerTest, TheQuitsStopEndsARunningBackgroundPassAndRefusesTheNextOne)
{
    BundledToolsManager &tools = startWithOwnTools();
    tools.provisionToolsIfNeeded();
    startHangingBackgroundPass(tools);
    ASSERT_TRUE(waitUntil([&] { return livingRecordedProcesses() >= 1; }, 20000));

    tools.stopChildProcesses();
    EXPECT_EQ(livingRecordedProcesses(), 0) << "the stop returned with a version run still alive";

    const std::size_t launches = recordedLaunches().size();
    tools.verifyToolsInBackground();
    tools.waitForBackgroundWork();
    EXPECT_EQ(recordedLaunches().size(), launches) << "a pass started after the quit's stop";
}

// A data folder made under a umask of 002 is open to the group: the copies in it
// would never count as runnable, and the tools would fall back to other copies
// without a word. Provisioning makes the folder private; a folder it must not
// change (a link, a file, another user's folder) is refused with the reason.
TEST_F(BundledToolsManagerTest, TheManagedFolderIsMadePrivateOrRefusedWithTheReason)
{
    QFile::setPermissions(managedFolder(), QFile::permissions(managedFolder()) | QFileDevice::WriteGroup
                                               | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther);
    ASSERT_EQ(modeOf(managedFolder()), 0775);
    BundledToolsManager &tools = startWithOwnTools();
    EXPECT_EQ(tools.provisionToolsIfNeeded(), std::nullopt);
    EXPECT_EQ(modeOf(managedFolder()), 0700);
    tools.verifyTools();
    EXPECT_EQ(tools.cachedVerifiedPath(ytDlp), managed(ytDlp));
    EXPECT_EQ(tools.cachedVerifiedPath(ffmpeg), managed(ffmpeg));

    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    QFile::setPermissions(elsewhere, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
    const QString link = root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(elsewhere, link));
    const QString file = root.filePath(QStringLiteral("file"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    struct Case {
        const char *name;
        QString folder;
        QString shownAs;
    };
    std::vector<Case> cases{{"a link to a folder", link, link}, {"a file", file, file}};
    const QString othersFolder = root.filePath(QStringLiteral("others"));
    if (::geteuid() == 0) {
        QDir().mkpath(othersFolder);
        QFile::setPermissions(othersFolder, QFile::permissions(elsewhere));
        ASSERT_EQ(::chown(QFile::encodeName(othersFolder).constData(), 65534, 65534), 0);
        cases.push_back({"another user's folder", othersFolder, othersFolder});
    }
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const int modeBefore = modeOf(testCase.folder);
        BundledToolsManager::Setup made = setup(ownBundledFolder());
        made.managedFolder = testCase.folder;
        BundledToolsManager &refused = relaunch(made);
        const std::optional<QString> problem = refused.provisionToolsIfNeeded();
        ASSERT_TRUE(problem);
        EXPECT_EQ(*problem,
                  QStringLiteral("A pasta das ferramentas de mídia (") + testCase.shownAs
                      + QStringLiteral(") não é uma pasta do seu usuário: é um link simbólico, outro tipo de arquivo ou "
                                       "pertence a outra conta. Remova-a e tente de novo."));
        EXPECT_EQ(modeOf(testCase.folder), modeBefore);
        EXPECT_EQ(refused.updateYtDlp(true), YtDlpUpdateResult::failed(*problem));
        EXPECT_EQ(updateRuns(), 0);
    }
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "nothing is copied through the link";
    if (::geteuid() == 0) {
        EXPECT_TRUE(QDir(othersFolder).isEmpty());
    }
}

// A kill inside a copy leaves its temporary, ".<name>.XXXXXX", beside the
// managed copy. Provisioning takes away exactly those of the managed tools and
// of the update's backup: never another file, a link or what it leads to.
TEST_F(BundledToolsManagerTest, ProvisioningSweepsTheTemporariesOfKilledCopiesAndNothingElse)
{
    BundledToolsManager &tools = startWithOwnTools();
    tools.provisionToolsIfNeeded();
    const QString outside = root.filePath(QStringLiteral("outside"));
    writeScript(outside, QStringLiteral("exit 0\n"));
    const struct {
        const char *name;
        bool swept;
    } regularFiles[] = {
        {".yt-dlp.Ab12Cd", true},
        {".ffmpeg.x9Y8z7", true},
        {".yt-dlp.last-known-good.QwErTy", true},
        {".yt-dlp.Ab12C", false},
        {".yt-dlp.Ab12Cd7", false},
        {".yt-dlp.Ab_2Cd", false},
        {"yt-dlp.Ab12Cd", false},
        {".settings.json.Ab12Cd", false}, // another store's write, perhaps under way
    };
    for (const auto &entry : regularFiles)
        writeScript(QDir(managedFolder()).filePath(QLatin1String(entry.name)), QStringLiteral("exit 0\n"));
    ASSERT_TRUE(QFile::link(outside, QDir(managedFolder()).filePath(QStringLiteral(".ffmpeg.Link01"))));
    ASSERT_TRUE(QDir(managedFolder()).mkdir(QStringLiteral(".ffmpeg.Fold01")));
    const QString othersFile = QDir(managedFolder()).filePath(QStringLiteral(".yt-dlp.OtHeR1"));
    if (::geteuid() == 0) {
        writeScript(othersFile, QStringLiteral("exit 0\n"));
        ASSERT_EQ(::chown(QFile::encodeName(othersFile).constData(), 65534, 65534), 0);
    }

    clearLaunches();
    EXPECT_EQ(tools.provisionToolsIfNeeded(), std::nullopt);
    for (const auto &entry : regularFiles)
        EXPECT_EQ(QFileInfo::exists(QDir(managedFolder()).filePath(QLatin1String(entry.name))), !entry.swept)
            << entry.name;
    EXPECT_TRUE(QFileInfo(QDir(managedFolder()).filePath(QStringLiteral(".ffmpeg.Link01"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo(QDir(managedFolder()).filePath(QStringLiteral(".ffmpeg.Fold01"))).isDir());
    if (::geteuid() == 0) {
        EXPECT_TRUE(QFileInfo::exists(othersFile));
    }
    EXPECT_TRUE(QFileInfo::exists(managed(ytDlp)));
    EXPECT_TRUE(QFileInfo::exists(managed(ffmpeg)));
    EXPECT_TRUE(recordedLaunches().empty()) << "sweeping runs nothing";
}

// A kill during an update leaves the backup it made: the copy that ran before
// the update began, newer than the bundled one after earlier updates. When the
// managed copy no longer runs (yt-dlp rewrites its file in place), that backup
// takes its place; only when the backup does not run either does the bundled
// copy. A new build's copy supersedes the backup.
TEST_F(BundledToolsManagerTest, AManagedCopyThatAKilledUpdateBrokeComesBackFromTheUpdatesBackup)
{
    const QString backup = managed(ytDlp) + QStringLiteral(".last-known-good");
    const QString newer = standin::ytDlp(standin::alreadyCurrent(), QStringLiteral("2025.05.05"));
    const QString cutShort = QStringLiteral("#!/bin/sh\ncase \"$1\" in\n--vers");
    const struct {
        const char *name;
        std::optional<QString> managedCopy; // none: missing
        QString backupBody;                  // empty: a backup that does not run
        QString build;
        QString expectedVersion;
    } cases[] = {
        {"cut short by the rewrite", cutShort, newer, appBuild, QStringLiteral("2025.05.05")},
        {"emptied by the rewrite", QString(), newer, appBuild, QStringLiteral("2025.05.05")},
        {"missing", std::nullopt, newer, appBuild, QStringLiteral("2025.05.05")},
        {"a backup that does not run either", cutShort, QString(), appBuild, QStringLiteral("2023.03.04")},
        {"a new build", cutShort, newer, QStringLiteral("0.2.0+7"), QStringLiteral("2023.03.04")},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        appBuild = QStringLiteral("0.1.0+1");
        relaunch(setup(ownBundledFolder())).provisionToolsIfNeeded();
        writeScript(backup, testCase.backupBody.isEmpty() ? QStringLiteral("exit 3\n") : testCase.backupBody);
        QFile::setPermissions(backup, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(managed(ytDlp));
        if (testCase.managedCopy) {
            QFile copy(managed(ytDlp));
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.write(testCase.managedCopy->toUtf8());
            copy.close();
            QFile::setPermissions(managed(ytDlp), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner);
        }

        appBuild = testCase.build;
        BundledToolsManager &tools = relaunch(setup(ownBundledFolder()));
        tools.provisionToolsIfNeeded();
        tools.verifyTools();
        EXPECT_EQ(tools.cachedVerifiedPath(ytDlp), managed(ytDlp));
        EXPECT_EQ(tools.toolVersion(managed(ytDlp), ytDlp), testCase.expectedVersion);
        EXPECT_EQ(modeOf(managed(ytDlp)), 0755);
        EXPECT_FALSE(QFileInfo::exists(backup));
    }
}
