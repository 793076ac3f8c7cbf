#include "MediaToolsFixture.h"
#include "StandInTools.h"

#include "foundation/SettingKeys.h"
#include "social/ToolVerificationFingerprint.h"

#include <QDateTime>

#include <gtest/gtest.h>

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
    writeScript(managed(ytDlp), QStringLiteral("case \"$1\" in --linger) trap '' TERM; while :; do sleep 1; done;; esac\n")
                                    + standin::hangs());
    defaults->remove(SettingKeys::toolsVerificationV1);
    tools.verifyToolsInBackground();
    ASSERT_TRUE(waitUntil([&] { return livingRecordedProcesses() >= 1; }, 20000));
    manager.reset();
    EXPECT_EQ(livingRecordedProcesses(), 0);
}
