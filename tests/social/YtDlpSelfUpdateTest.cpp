#include "MediaToolsFixture.h"
#include "StandInTools.h"

#include "foundation/SettingKeys.h"
#include "social/ToolVerificationFingerprint.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace kovi::test;
using namespace std::chrono_literals;

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of the result type; inside the anonymous namespace below it would not be picked up
// and failures would not show the readable description.
inline void PrintTo(const YtDlpUpdateResult &result, std::ostream *out)
{
    *out << result.describe().toStdString();
}

namespace {


// Adds to the fixture a way to provision a scripted yt-dlp and the checks shared by the tests that
// end in a rollback.
class YtDlpSelfUpdateTest : public MediaToolsFixture {
protected:
    // A bundled yt-dlp doing `onUpdate` when asked to update, provisioned.
    BundledToolsManager &startWith(const QString &onUpdate)
    {
        writeScript(QDir(ownBundledFolder()).filePath(ytDlp), standin::ytDlp(onUpdate));
        writeScript(QDir(ownBundledFolder()).filePath(QStringLiteral("ffmpeg")), standin::ffmpeg());
        BundledToolsManager &tools = startWithOwnTools();
        // Provisioning must install the script written above. Tests that call this method more
        // than once still have the managed copy of the round before, which has to go first.
        QFile::remove(managed(ytDlp));
        tools.provisionToolsIfNeeded();
        // Taken after provisioning, so it holds the bytes as installed, before an update can touch
        // them.
        original = contents(managed(ytDlp));
        return tools;
    }

    // The backup sits beside the managed copy under a suffixed name. One test's shell script
    // spells the same name as `$0.last-known-good`, so the two must change together.
    QString backup() const { return managed(ytDlp) + QStringLiteral(".last-known-good"); }

    // Counts launches whose whole argument list is exactly `--update-to nightly`. Version runs of
    // the same script are recorded too, but do not match and are left out.
    int updateRuns()
    {
        int count = 0;
        for (const ToolLaunch &launch : recordedLaunches())
            count += launch.arguments == QStringList{QStringLiteral("--update-to"), QStringLiteral("nightly")};
        return count;
    }

    // Reads the stored proof rather than the manager's cached one. A setting that is absent is
    // decoded as an empty byte array, and so counts as no proof for yt-dlp.
    bool hasFingerprint()
    {
        return ToolFingerprintCacheJson::decode(defaults->data(SettingKeys::toolsVerificationV1).value_or(QByteArray()))
                   .count(ytDlp)
            == 1;
    }

    // After a rollback: the old copy is back, runs, and must be proven again.
    void expectRolledBack(BundledToolsManager &tools)
    {
        EXPECT_EQ(contents(managed(ytDlp)), original);
        EXPECT_EQ(modeOf(managed(ytDlp)), 0755);
        EXPECT_FALSE(QFileInfo::exists(backup()));
        // Both the cached path and the stored fingerprint must be gone: a proof left in either
        // place would vouch for a file that has since been replaced.
        EXPECT_FALSE(tools.cachedVerifiedPath(ytDlp));
        EXPECT_FALSE(hasFingerprint());
        // Comes last, so that the checks above see the state the rollback itself left, before this
        // run starts the restored copy once more.
        EXPECT_TRUE(tools.runsSuccessfully(managed(ytDlp), ytDlp));
    }

    // The one warning a failed update command leaves with the reporter.
    static void expectUpdateReport(int status, const QString &reason, const QString &errorLine)
    {
        const std::vector<CrashEvent> reported = events();
        // Guards `front()` below. A fatal assertion leaves just this helper, not the calling test,
        // and it requires the helper to return void.
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported.front().message, QStringLiteral("Falha ao atualizar yt-dlp; versão anterior restaurada"));
        EXPECT_EQ(reported.front().level, ReportLevel::warning);
        const QVariantMap &context = reported.front().extras;
        EXPECT_EQ(context.value(QStringLiteral("step")).toString(), QStringLiteral("ytdlp_update"));
        EXPECT_EQ(context.value(QStringLiteral("status")).toInt(), status);
        EXPECT_EQ(context.value(QStringLiteral("reason")).toString(), reason);
        EXPECT_EQ(context.value(QStringLiteral("errorLine")).toString(), errorLine);
    }

    // The managed copy as provisioned. startWith() fills it; a test that starts the manager itself
    // must fill it before calling expectRolledBack().
    QByteArray original;
};

}

TEST_F(YtDlpSelfUpdateTest, AnUpdateToANewerVersionGivesBothVersionsAndANewProof)
{
    BundledToolsManager &tools = startWith(standin::updatesTo(QStringLiteral("2025.01.02")));
    // The argument forces the update past the once-a-day rule, which TheDailyRule covers on its
    // own.
    const YtDlpUpdateResult result = tools.updateYtDlp(true);
    EXPECT_EQ(result, YtDlpUpdateResult::updated(QStringLiteral("stable@2023.03.04"), QStringLiteral("nightly@2025.01.02")));
    EXPECT_EQ(tools.toolVersion(managed(ytDlp), ytDlp), QStringLiteral("2025.01.02"));
    // The updated file has other bytes than the one proven at first, so a cached path and a
    // fingerprint here mean that the new copy was verified after the update.
    EXPECT_EQ(tools.cachedVerifiedPath(ytDlp), managed(ytDlp));
    EXPECT_TRUE(hasFingerprint());
    EXPECT_FALSE(QFileInfo::exists(backup()));
    // Exact equality works because the manager's time comes from the fixture's `now`, not from the
    // running clock.
    EXPECT_EQ(defaults->date(SettingKeys::ytdlpLastUpdate), now);
    EXPECT_TRUE(events().empty());
}

TEST_F(YtDlpSelfUpdateTest, TheVersionLinesDecideBetweenUpToDateAndUpdated)
{
    // The result is read from the lines the command prints. A latest line without a current one is
    // an update from an unknown version; a current line alone means up to date; with neither, the
    // update still counts, with a fixed text in place of the new version.
    const struct {
        const char *name;
        QString onUpdate;
        YtDlpUpdateResult expected;
    } cases[] = {
        {"same version before and after", standin::alreadyCurrent(),
         YtDlpUpdateResult::upToDate(QStringLiteral("nightly@2023.03.04"))},
        {"no current line", QStringLiteral("echo 'Latest version: nightly@2025.02.02 from x'\n"),
         YtDlpUpdateResult::updated(std::nullopt, QStringLiteral("nightly@2025.02.02"))},
        {"neither line", QStringLiteral("echo 'Updated yt-dlp'\n"),
         YtDlpUpdateResult::updated(std::nullopt, QStringLiteral("versão verificada"))},
        {"only the current line", QStringLiteral("echo 'Current version: stable@2023.03.04 from x'\n"),
         YtDlpUpdateResult::upToDate(QStringLiteral("stable@2023.03.04"))},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Every round provisions afresh, so a script from the round before cannot answer for this
        // one.
        BundledToolsManager &tools = startWith(testCase.onUpdate);
        EXPECT_EQ(tools.updateYtDlp(true), testCase.expected);
        EXPECT_FALSE(QFileInfo::exists(backup()));
        EXPECT_EQ(tools.cachedVerifiedPath(ytDlp), managed(ytDlp));
    }
}

// Here it is the check of the new copy that fails, not the update command. The user gets a message
// of its own and the old copy returns, but no event is sent.
TEST_F(YtDlpSelfUpdateTest, ACopyThatBreaksItselfIsRolledBackWithoutAReport)
{
    BundledToolsManager &tools = startWith(standin::breaksItself());
    EXPECT_EQ(tools.updateYtDlp(true),
              YtDlpUpdateResult::failed(QStringLiteral("A versão atualizada não respondeu ao diagnóstico.")));
    expectRolledBack(tools);
    EXPECT_TRUE(events().empty());
}

TEST_F(YtDlpSelfUpdateTest, AFailedCommandIsRolledBackAndReportedWithItsReason)
{
    // In the scripts `\\n` leaves a backslash and an n for the shell side to turn into line
    // breaks. The first case shows that the ERROR line is picked over the debug line before it;
    // the second, that lines holding nothing but blanks count as no output, giving `unknown` and
    // `sem saída`.
    const struct {
        const char *name;
        QString onUpdate;
        int status;
        const char *reason;
        QString errorLine;
    } cases[] = {
        {"GitHub refuses", standin::failsWith(QStringLiteral("[debug] x\\nERROR: Unable to download: HTTP Error 403: rate limit\\n"), 1),
         1, "github_rate_limit", QStringLiteral("ERROR: Unable to download: HTTP Error 403: rate limit")},
        {"blank output", standin::failsWith(QStringLiteral("\\n  \\n"), 2), 2, "unknown", QStringLiteral("sem saída")},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // expectUpdateReport() demands exactly one event, so the one from the previous round has
        // to be cleared.
        CrashReporter::shared().clearRecorded();
        BundledToolsManager &tools = startWith(testCase.onUpdate);
        const YtDlpUpdateResult result = tools.updateYtDlp(true);
        EXPECT_EQ(result.kind, YtDlpUpdateResult::Kind::failed);
        expectRolledBack(tools);
        expectUpdateReport(testCase.status, QLatin1String(testCase.reason), testCase.errorLine);
    }
}

TEST_F(YtDlpSelfUpdateTest, ACommandThatHangsIsStoppedWithItsGroupAndRolledBack)
{
    // The limit has to be changed before the manager starts, so this test builds its setup by hand
    // instead of calling startWith(), and takes its own snapshot.
    BundledToolsManager::Setup made = setup(ownBundledFolder());
    writeScript(QDir(ownBundledFolder()).filePath(ytDlp), standin::ytDlp(standin::hangs()));
    made.limits.updateCommand = 1s;
    BundledToolsManager &tools = start(made);
    tools.provisionToolsIfNeeded();
    original = contents(managed(ytDlp));
    EXPECT_EQ(tools.updateYtDlp(true), YtDlpUpdateResult::failed(QStringLiteral("A atualização excedeu o tempo limite.")));
    // Checked before expectRolledBack(), which launches the tool again.
    EXPECT_EQ(livingRecordedProcesses(), 0);
    expectRolledBack(tools);
    // A command that was stopped has no exit code of its own: the report carries -1, and the
    // time-out message stands in for the error line.
    expectUpdateReport(-1, QStringLiteral("timeout"), QStringLiteral("A atualização excedeu o tempo limite."));
}

TEST_F(YtDlpSelfUpdateTest, OutputFarBeyondAPipeNeverStallsTheUpdate)
{
    // A child that writes more than a pipe can hold blocks until somebody reads. The manager must
    // therefore drain the output while the command runs; reading after its exit would leave both
    // sides waiting.
    BundledToolsManager::Setup made = setup(ownBundledFolder());
    made.limits.updateCommand = 5min; // a stalled pipe would show as a time-out
    writeScript(QDir(ownBundledFolder()).filePath(ytDlp), standin::ytDlp(standin::floods(QStringLiteral("2025.01.02"))));
    BundledToolsManager &tools = start(made);
    tools.provisionToolsIfNeeded();
    EXPECT_EQ(tools.updateYtDlp(true),
              YtDlpUpdateResult::updated(QStringLiteral("stable@2023.03.04"), QStringLiteral("nightly@2025.01.02")));
}

TEST_F(YtDlpSelfUpdateTest, WithoutAManagedCopyOrABackupNothingIsRun)
{
    BundledToolsManager &tools = startWith(standin::alreadyCurrent());
    // With the managed and the bundled copy both gone there is nothing to update and nothing to
    // provision from.
    QFile::remove(managed(ytDlp));
    QFile::remove(QDir(ownBundledFolder()).filePath(ytDlp));
    EXPECT_EQ(tools.updateYtDlp(true),
              YtDlpUpdateResult::failed(QStringLiteral("A cópia gerenciada do yt-dlp não foi encontrada.")));
    EXPECT_EQ(updateRuns(), 0);
    // The attempt counts for the day all the same.
    EXPECT_EQ(defaults->date(SettingKeys::ytdlpLastUpdate), now);

    // A backup that cannot be replaced: the update does not start.
    BundledToolsManager &again = startWith(standin::alreadyCurrent());
    // Turns the backup path into a folder with an entry inside. Deleting it as a file or as an
    // empty folder fails, so no backup can be written there.
    QDir().mkpath(backup() + QStringLiteral("/ocupado"));
    EXPECT_EQ(again.updateYtDlp(true),
              YtDlpUpdateResult::failed(QStringLiteral("Não foi possível criar a cópia de segurança do motor.")));
    EXPECT_EQ(updateRuns(), 0);
    // Without a backup there would be no way back, so the managed copy must be untouched.
    EXPECT_EQ(contents(managed(ytDlp)), original);
}

TEST_F(YtDlpSelfUpdateTest, ABackupThatVanishedIsReplacedByTheBundledCopy)
{
    // The update deletes the backup before failing: the rollback falls back to the bundled copy.
    BundledToolsManager &tools = startWith(
        QStringLiteral("rm -f \"$0.last-known-good\"\nprintf '#!/bin/sh\\nexit 3\\n' > \"$0\"\nexit 1\n"));
    // `$0` is the managed copy itself: the script deletes its backup, overwrites itself with one
    // that exits with 3, and then fails with 1. The bundled copy has the bytes that were
    // provisioned, so the usual rollback checks still hold.
    EXPECT_EQ(tools.updateYtDlp(true).kind, YtDlpUpdateResult::Kind::failed);
    expectRolledBack(tools);
}

TEST_F(YtDlpSelfUpdateTest, TheDailyRule)
{
    // The borders are in seconds: 86,399 since the last update is skipped, 86,400 runs. A date one
    // hour ahead is skipped like a recent one, but three days ahead runs, so a clock once set
    // wrong cannot block updates until that date arrives.
    const QDateTime today = now;
    const struct {
        const char *name;
        std::optional<QDateTime> last; // none: nothing stored
        bool force;
        bool runs;
    } cases[] = {
        {"never updated", std::nullopt, false, true},
        {"ten minutes ago", today.addSecs(-600), false, false},
        {"a second short of a day", today.addSecs(-86'399), false, false},
        {"exactly a day ago", today.addSecs(-86'400), false, true},
        {"two days ago", today.addDays(-2), false, true},
        {"an hour in the future", today.addSecs(3600), false, false},
        {"days in the future (a clock once set wrong)", today.addDays(3), false, true},
        {"ten minutes ago, forced", today.addSecs(-600), true, true},
        {"an hour in the future, forced", today.addSecs(3600), true, true},
    };
    BundledToolsManager &tools = startWith(standin::alreadyCurrent());
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // One manager serves all the cases, so the launch log and the stored date are reset before
        // each of them.
        clearLaunches();
        if (testCase.last)
            defaults->setDate(SettingKeys::ytdlpLastUpdate, *testCase.last);
        else
            defaults->remove(SettingKeys::ytdlpLastUpdate);
        const YtDlpUpdateResult result = tools.updateYtDlp(testCase.force);
        EXPECT_EQ(result.kind, testCase.runs ? YtDlpUpdateResult::Kind::upToDate : YtDlpUpdateResult::Kind::skipped);
        EXPECT_EQ(updateRuns(), testCase.runs ? 1 : 0);
        // A run stores today; a skipped one must leave the old date as it was, or repeated checks
        // would keep pushing the next update away.
        EXPECT_EQ(defaults->date(SettingKeys::ytdlpLastUpdate), testCase.runs ? std::optional(today) : testCase.last);
    }
    // A stored value that is not a date counts as absent.
    defaults->setString(SettingKeys::ytdlpLastUpdate, QStringLiteral("ontem"));
    EXPECT_EQ(tools.updateYtDlp(false).kind, YtDlpUpdateResult::Kind::upToDate);
}

TEST_F(YtDlpSelfUpdateTest, TwoChecksAtOnceUpdateOnce)
{
    BundledToolsManager &tools = startWith(standin::alreadyCurrent());
    YtDlpUpdateResult first;
    YtDlpUpdateResult second;
    // Neither call is forced, so the later one has to see that the other has already covered the
    // day. The results are read after both joins, when no thread writes them any more.
    std::thread one([&] { first = tools.updateYtDlp(false); });
    std::thread two([&] { second = tools.updateYtDlp(false); });
    one.join();
    two.join();
    EXPECT_EQ(updateRuns(), 1);
    // Either thread may win, so the pair is compared by its smaller and larger kind. This relies
    // on `upToDate` coming before `skipped` in the enumeration.
    EXPECT_EQ(std::min(int(first.kind), int(second.kind)), int(YtDlpUpdateResult::Kind::upToDate));
    EXPECT_EQ(std::max(int(first.kind), int(second.kind)), int(YtDlpUpdateResult::Kind::skipped));
}

TEST_F(YtDlpSelfUpdateTest, ARunningDownloadDefersTheUpdate)
{
    BundledToolsManager &tools = startWith(standin::alreadyCurrent());
    {
        // Holds the tool as a download would, until the end of this block. An unforced check steps
        // back quietly and stores no date; a forced one reports a failure, since somebody is
        // waiting for an answer.
        const auto download = tools.holdForLaunch(ytDlp);
        EXPECT_EQ(tools.updateYtDlp(false), YtDlpUpdateResult::skipped());
        EXPECT_FALSE(defaults->contains(SettingKeys::ytdlpLastUpdate)) << "the next check tries again";
        EXPECT_EQ(tools.updateYtDlp(true).kind, YtDlpUpdateResult::Kind::failed);
        EXPECT_EQ(updateRuns(), 0);
    }
    // The hold is released and no date was stored, so the same unforced call now runs.
    EXPECT_EQ(tools.updateYtDlp(false).kind, YtDlpUpdateResult::Kind::upToDate);
}

TEST_F(YtDlpSelfUpdateTest, QuittingStopsAnUpdateAndPutsTheOldCopyBack)
{
    writeScript(QDir(ownBundledFolder()).filePath(ytDlp), standin::ytDlp(standin::hangs()));
    BundledToolsManager &tools = startWithOwnTools();
    tools.provisionToolsIfNeeded();
    original = contents(managed(ytDlp));
    // Polls for up to 30 seconds (3000 waits of 10 ms) until the update command has been launched,
    // because stopping earlier would not test a running update. The update itself occupies the
    // test's own thread, and the jthread joins at the end of the scope.
    std::jthread quit([&] {
        for (int waited = 0; updateRuns() == 0 && waited < 3000; ++waited)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(200ms);
        tools.stopChildProcesses();
    });
    EXPECT_EQ(tools.updateYtDlp(true), YtDlpUpdateResult::failed(QStringLiteral("A atualização foi interrompida.")));
    EXPECT_EQ(contents(managed(ytDlp)), original);
    EXPECT_FALSE(QFileInfo::exists(backup()));
    EXPECT_TRUE(events().empty()) << "quitting is not a failure of the update";
}

// yt-dlp's process ends, but a program it started keeps the merged output pipe
// open and ignores SIGTERM. The update must not wait for the pipe to close: it
// ends at the leader's exit, stops what is left of its process group and
// decides the result from what was written.
TEST_F(YtDlpSelfUpdateTest, AGrandchildHoldingTheOutputNeitherHoldsTheUpdateNorOutlivesIt)
{
    BundledToolsManager::Setup made = setup(ownBundledFolder());
    made.limits.updateCommand = 10min; // waiting for the pipe would hang the test
    // `"$0" --linger &` starts the script a second time in the background, where it inherits the
    // output pipe. The loop holds the leader back until three lines are in the pids file: its own,
    // the one written from `$!`, and the grandchild's.
    writeScript(QDir(ownBundledFolder()).filePath(ytDlp),
                standin::ytDlp(QStringLiteral("\"$0\" --linger &\necho $! >> \"$PIDS\"\n"
                                              // until the grandchild has started too
                                              "while [ $(wc -l < \"$PIDS\") -lt 3 ]; do sleep 0.05; done\n")
                               + standin::alreadyCurrent() + QStringLiteral("exit 0\n")));
    BundledToolsManager &tools = start(made);
    tools.provisionToolsIfNeeded();

    // A future obtained from a promise does not block when destroyed, unlike one from std::async.
    // Together with the detached thread this lets the assertion below fail after two minutes
    // instead of hanging on a stuck update.
    std::promise<YtDlpUpdateResult> finished;
    std::future<YtDlpUpdateResult> result = finished.get_future();
    std::thread([&tools, done = std::move(finished)]() mutable { done.set_value(tools.updateYtDlp(true)); }).detach();
    // Two minutes is well below the ten-minute command limit, so an answer in this time cannot
    // come from the command's time-out.
    ASSERT_EQ(result.wait_for(2min), std::future_status::ready) << "the update waited for the grandchild";
    EXPECT_EQ(result.get(), YtDlpUpdateResult::upToDate(QStringLiteral("nightly@2023.03.04")));
    EXPECT_EQ(livingRecordedProcesses(), 0) << "the grandchild outlived the update";
    // The update, its grandchild (written by itself and by the update), the version run.
    EXPECT_EQ(contents(pidsFile()).count('\n'), 4);
    EXPECT_TRUE(events().empty());
}

// The update before this one was killed while yt-dlp rewrote its file: the
// managed copy is cut short and the backup of the copy that ran is still there.
// The next update starts from that copy, not from the broken one.
TEST_F(YtDlpSelfUpdateTest, AnUpdateAfterAKilledOneStartsFromTheCopyThatOneBackedUp)
{
    BundledToolsManager &tools = startWith(standin::updatesTo(QStringLiteral("2025.01.02")));
    writeScript(backup(), standin::ytDlp(standin::updatesTo(QStringLiteral("2025.01.02")), QStringLiteral("2024.06.06")));
    // Takes away the execute permission: the update has to make the restored copy runnable, not
    // just move its bytes back.
    QFile::setPermissions(backup(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A script cut off in the middle of a `case`, which the shell cannot parse.
    writeScript(managed(ytDlp), QStringLiteral("case \"$1\" in\n--vers"));
    EXPECT_EQ(tools.updateYtDlp(true),
              YtDlpUpdateResult::updated(QStringLiteral("stable@2024.06.06"), QStringLiteral("nightly@2025.01.02")));
    EXPECT_EQ(tools.toolVersion(managed(ytDlp), ytDlp), QStringLiteral("2025.01.02"));
    EXPECT_FALSE(QFileInfo::exists(backup()));
    EXPECT_TRUE(events().empty());
}
