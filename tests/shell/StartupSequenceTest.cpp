// The start-up sequence, the launch maintenance, waking from sleep and the steps
// run when the main window comes on screen, against recording services, real
// stores and a logind stand-in on a private bus.
#include "ShellFakes.h"

#include "foundation/AppFolders.h"
#include "foundation/PerformanceMetrics.h"
#include "foundation/SettingKeys.h"
#include "shell/desktop/SleepWakeWatcher.h"
#include "shell/lifecycle/TransferResumeCoordinator.h"
#include "shell/startup/BundledMediaTools.h"
#include "shell/startup/KoviRadurevavaApp.h"
#include "shell/update/UpdaterService.h"
#include "support/ControlSwitchCases.h"
#include "support/EventLoopWait.h"
#include "support/FileContents.h"
#include "support/PrivateSessionBus.h"
#include "social/BundledToolsManager.h"
#include "social/StandInTools.h"

#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <thread>

using namespace kovi::test;

namespace {

// Drives the application object through launch, wake and window appearance, and judges it mostly
// by the order of entries in one journal. makeApp() supplies callbacks that log each step and
// store detached jobs, so the maintenance stands still until runDetached() or a test's own thread
// runs it. Sleep signals travel over a private bus and arrive later, so tests wait for their
// effect. The crash reporter is shared by the whole process, hence the reset around each test. The
// application has to go before the fixture and the job list that its callbacks use.
class StartupSequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // a bus.
        ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
        PerformanceMetrics::resetForTesting();
        CrashReporter::shared().setRecording(true);
        CrashReporter::shared().clearRecorded();
    }

    void TearDown() override
    {
        // Goes first, since its callbacks refer to the fixture and its bus connection is dropped
        // below.
        app.reset();
        // Start-up pauses hang tracking until a window appears, so a test that shows none would
        // leave it paused for the next one.
        CrashReporter::shared().resumeAppHangTracking();
        CrashReporter::shared().setRecording(false);
        // Qt keeps bus connections by name for the whole process. Dropping the names lets the next
        // test connect them to its own private bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("kovi-system"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    }

    // By default the maintenance is handed over during start(); with true it waits for the first
    // frame. The reference returned is valid until app is reset or makeApp() is called again.
    KoviRadurevavaApp &makeApp(bool maintenanceAfterFirstFrame = false)
    {
        KoviRadurevavaApp::Options options;
        options.maintenanceAfterFirstFrame = maintenanceAfterFirstFrame;
        options.systemBus = bus.connect(QStringLiteral("kovi-system"));
        // The job is only stored. The journal entry therefore marks when the work was handed over,
        // not when it ran.
        options.detach = [this](std::function<void()> job) {
            fixture.journal.add(QStringLiteral("detached"));
            detached.push_back(std::move(job));
        };
        options.makeUpdater = [](CrashReporter &reporter) {
            return std::make_unique<UpdaterService>(UpdaterService::Config{}, reporter);
        };
        options.onStep = [this](const QString &step) { fixture.journal.add(QStringLiteral("step:") + step); };
        app = std::make_unique<KoviRadurevavaApp>(fixture.services, std::move(options));
        return *app;
    }

    void runDetached()
    {
        // The list is moved out before the loop, so a job that detaches another one does not
        // change the vector being walked. Such a new job waits for the next call.
        auto jobs = std::move(detached);
        detached.clear();
        for (auto &job : jobs)
            job();
    }

    // Entries of the journal from `first` on, without the notification noise.
    QStringList journalFrom(const QString &first) const
    {
        const QStringList all = fixture.journal.entries();
        const qsizetype start = all.indexOf(first);
        // A missing entry gives an empty list, so the comparison that follows fails plainly.
        return start < 0 ? QStringList{} : all.mid(start);
    }

    // The argument is true just before the machine sleeps and false once it has woken. The message
    // is only sent here; the watcher handles it later, when the event loop runs.
    void sendPrepareForSleep(QDBusConnection &logind, bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(SleepWakeWatcher::objectPath, SleepWakeWatcher::interfaceName,
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        logind.send(signal);
    }

    PrivateSessionBus bus; // stands for the system bus
    ShellFixture fixture;
    // Jobs handed over and not yet run. A test that wants to see only later jobs clears the list
    // after start().
    std::vector<std::function<void()>> detached;
    std::unique_ptr<KoviRadurevavaApp> app;
};

}

TEST_F(StartupSequenceTest, StartupRunsEveryStepInOrderBeforeAnyWindow)
{
    // The ids are given out of order and the journal still reads req-1,req-2, so the expected text
    // does not depend on how a set arranges them.
    fixture.social.active = {QStringLiteral("req-2"), QStringLiteral("req-1")};
    makeApp().start();

    const QStringList expected{
        QStringLiteral("step:delegate"),
        QStringLiteral("step:updater"),
        QStringLiteral("step:crashReporter"),
        QStringLiteral("step:hangTrackingPaused"),
        QStringLiteral("step:launchTransaction"),
        QStringLiteral("social.activeRequests"),
        QStringLiteral("statuses.markInterrupted:req-1,req-2"),
        QStringLiteral("step:socialQueue"),
        QStringLiteral("detached"),
        QStringLiteral("step:maintenanceStarted"),
        QStringLiteral("step:wakeObserver"),
    };
    // The whole journal is compared, so an extra step fails just like a missing or misplaced one.
    // None of the maintenance's own steps appear, because the stored job is not run in this test.
    EXPECT_EQ(fixture.journal.entries(), expected);
    EXPECT_TRUE(CrashReporter::shared().isStarted());
    // Tracking stays paused after start(); it is resumed by the appearance of the main window.
    EXPECT_TRUE(CrashReporter::shared().isAppHangTrackingPaused());
}

TEST_F(StartupSequenceTest, ControlSocketOpensOnlyWhenClaudeControlIsOn)
{
    struct Case {
        const char *name;
        // An absent value means that the key is removed, which is a different case from a stored
        // false.
        std::optional<UserDefaults::Json> stored;
        bool opens;
    };
    // Json("true") builds a JSON text and Json(true) a JSON boolean, and only the boolean may open
    // the socket. The shared rows are parsed instead, so true written there without quotes is a
    // boolean.
    std::vector<Case> cases{
        {"absent", std::nullopt, false},
        {"false", UserDefaults::Json(false), false},
        {"text true is not a Bool", UserDefaults::Json("true"), false},
        {"true", UserDefaults::Json(true), true},
    };
    // Row for row as kovi-mcp reads the same values: it starts the application
    // only when this opens the socket.
    for (const kovi::test::ControlSwitchCase &shared : kovi::test::controlSwitchCases)
        cases.push_back({shared.stored ? shared.stored : "absent (shared table)",
                         shared.stored ? std::optional(UserDefaults::Json::parse(shared.stored)) : std::nullopt, shared.on});
    for (const Case &c : cases) {
        if (c.stored)
            fixture.defaults.set(SettingKeys::claudeControlEnabled, *c.stored);
        else
            fixture.defaults.remove(SettingKeys::claudeControlEnabled);
        ShellFixture &f = fixture;
        // The journal keeps growing over the cases, so each one looks only at the entries added
        // after this count.
        const qsizetype before = f.journal.entries().size();
        makeApp().start();
        const QStringList added = f.journal.entries().mid(before);
        const QString socket = QDir(AppFolders::applicationSupportDirectory()).filePath(QStringLiteral("control.sock"));
        // The expected entry contains both the flag and the full socket path, so opening at
        // another path would fail the case as well.
        const QString call = QStringLiteral("control.setEnabled:1:") + socket;
        EXPECT_EQ(added.contains(call), c.opens) << c.name;
        if (c.opens) {
            // After the social queue, before the maintenance.
            EXPECT_LT(added.indexOf(QStringLiteral("step:socialQueue")), added.indexOf(call)) << c.name;
            EXPECT_LT(added.indexOf(call), added.indexOf(QStringLiteral("step:maintenanceStarted"))) << c.name;
        }
        // The application and its unrun job are dropped together, so neither reaches into the next
        // case.
        app.reset();
        detached.clear();
    }
}

TEST_F(StartupSequenceTest, NoActiveSocialItemStillMarksWithAnEmptySet)
{
    makeApp().start();
    // Nothing follows the colon because no id is active. The call still has to be made, since with
    // no active item there is no request to spare from the marking.
    EXPECT_TRUE(fixture.journal.contains(QStringLiteral("statuses.markInterrupted:")));
}

TEST_F(StartupSequenceTest, MaintenanceRunsOffTheStartupInItsOrder)
{
    // A cached token left in the settings, which the purge step has to remove; its absence is
    // checked at the end.
    fixture.defaults.setString(QStringLiteral("kovi.keychain.cache.ana@example.com.access_token"), QStringLiteral("x"));
    makeApp().start();
    // One job carries the whole maintenance, which is what keeps its steps in a fixed order.
    ASSERT_EQ(detached.size(), 1u);
    runDetached();

    // Cutting the journal at the first maintenance step leaves out the entries that start-up wrote
    // before it.
    const QStringList maintenance = journalFrom(QStringLiteral("step:socialFolders"));
    const QStringList expected{
        QStringLiteral("step:socialFolders"),
        QStringLiteral("step:keychainCachePurged"),
        QStringLiteral("step:keychainMigrated"),
        QStringLiteral("tools.provision"),
        QStringLiteral("step:toolsProvisioned"),
        QStringLiteral("tools.updateYtDlp"),
        QStringLiteral("step:ytDlpUpdateChecked"),
        QStringLiteral("tools.verify"),
        QStringLiteral("step:toolsVerificationStarted"),
        QStringLiteral("step:downloadLeftoversSwept"),
        QStringLiteral("step:storeLeftoversSwept"),
    };
    EXPECT_EQ(maintenance, expected);
    EXPECT_TRUE(QFileInfo(QDir(AppFolders::downloadsRoot()).filePath(QStringLiteral("YouTube/MP3"))).isDir());
    EXPECT_TRUE(QFileInfo(QDir(AppFolders::downloadsRoot()).filePath(QStringLiteral("YouTube/Video"))).isDir());
    EXPECT_FALSE(fixture.defaults.contains(QStringLiteral("kovi.keychain.cache.ana@example.com.access_token")));
    // The keyring store records the migration on its own queue.
    EXPECT_TRUE(waitUntil([&] { return fixture.defaults.boolean(SettingKeys::keychainMigratedV3) == std::optional<bool>(true); }));
}

// A single stream paused or broken in an earlier run kept its bytes in a hidden
// file that only that run's memory named, and a killed join left its merged
// file: the launch takes such files away from the download folder, the folder of
// every pending download and their parts folders, but nothing this run may use,
// nothing that only looks alike, and never the target of a link.
TEST_F(StartupSequenceTest, TheLaunchSweepsWhatEarlierRunsOfDownloadsLeftBehind)
{
    // Upper case without braces is the form the sweep recognizes. The list of kept files has the
    // same kind of name in lower case to prove it.
    const auto uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    const auto make = [](const QString &path, qint64 ageSeconds) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
        file.close();
        struct timespec times[2] {};
        // Moves both the access and the modification time back. This comes after close(), because
        // a later write would set the modification time to now again. An age of 3600 makes the
        // file look one hour old.
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - ageSeconds;
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    const QString root = AppFolders::downloadsRoot();
    QTemporaryDir pendingFolder;
    QTemporaryDir otherFolder;
    QTemporaryDir outside;
    PendingTransfer record = pendingRecord(QStringLiteral("grande.iso"), PendingTransfer::PendingStatus::paused);
    // The pending record is what leads the sweep to this folder. otherFolder has no such record,
    // so an equally old file with a proper name has to stay there.
    record.localPath = pendingFolder.path();
    fixture.pendingStore.upsert(record);

    // These four cover the places to be swept: the downloads root, the folder of a pending
    // download, a parts folder inside it, and a run's folder one level deeper.
    const QString pausedStream = root + QStringLiteral("/.kovi-incoming-") + uuid();
    const QString killedJoin = pendingFolder.filePath(QStringLiteral(".kovi-merge-") + uuid());
    const QString joinInParts = pendingFolder.filePath(QStringLiteral(".kovi_parts/0123456789abcdef/.kovi-merge-") + uuid());
    const QString joinInRun = pendingFolder.filePath(QStringLiteral(".kovi_parts/0123456789abcdef/run-A/.kovi-merge-") + uuid());
    make(pausedStream, 3600);
    make(killedJoin, 3600);
    make(joinInParts, 3600);
    make(joinInRun, 3600);
    const QStringList kept{
        root + QStringLiteral("/.kovi-incoming-") + uuid(),        // written by this run
        root + QStringLiteral("/.kovi-incoming-") + uuid().toLower(), // not a name this application makes
        root + QStringLiteral("/.kovi-incoming-parte"),
        pendingFolder.filePath(QStringLiteral(".kovi_parts/0123456789abcdef/part-0")),
        otherFolder.filePath(QStringLiteral(".kovi-incoming-") + uuid()), // no download goes there
    };
    // Its name and folder would qualify it for removal, so its age of zero is the one thing that
    // keeps it. The other files are an hour old and have to be kept by their name or their place.
    make(kept[0], 0);
    for (qsizetype i = 1; i < kept.size(); ++i)
        make(kept[i], 3600);
    const QString precious = outside.filePath(QStringLiteral("precioso"));
    make(precious, 3600);
    // The link has a name the sweep looks for and its target is an hour old, so following the link
    // would lead to a file that seems ready for removal.
    const QString link = root + QStringLiteral("/.kovi-incoming-") + uuid();
    ASSERT_TRUE(QFile::link(precious, link));
    // A directory under a sweepable name: the name alone must not get it removed.
    const QString folderLikeAFile = root + QStringLiteral("/.kovi-merge-") + uuid();
    ASSERT_TRUE(QDir().mkpath(folderLikeAFile));

    makeApp().start();
    // The sweep is part of the stored job, so the files are still untouched until this call.
    runDetached();

    for (const QString &gone : {pausedStream, killedJoin, joinInParts, joinInRun})
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
    for (const QString &stays : kept)
        EXPECT_TRUE(QFileInfo::exists(stays)) << stays.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(precious));
    EXPECT_TRUE(QFileInfo(folderLikeAFile).isDir());
    // The downloads root is not one of this test's temporary folders, so what was kept there is
    // removed by hand. The remaining kept files go with their temporary folders, and removing the
    // link leaves its target alone.
    QFile::remove(link);
    QFile::remove(kept[0]);
    QFile::remove(kept[1]);
    QFile::remove(kept[2]);
    QDir(folderLikeAFile).removeRecursively();
}

// A run killed while a store replaced its file left a hidden temporary beside
// it. The launch removes those of the preferences and of every store, once they
// are old enough not to be a write under way; nothing that only looks alike.
TEST_F(StartupSequenceTest, TheLaunchRemovesTheTemporariesOfStoresAKilledRunLeft)
{
    const auto make = [](const QString &path, qint64 ageSeconds) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{");
        file.close();
        struct timespec times[2] {};
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - ageSeconds;
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    // Builds the hidden neighbour of a store. For pending_transfers.json and the suffix .Zz9y8X it
    // gives .pending_transfers.json.Zz9y8X in the same folder.
    const auto beside = [](const QString &store, const char *suffix) {
        const QFileInfo info(store);
        return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1String(suffix);
    };
    const QString preferences = fixture.defaults.filePath();
    const QString pending = QDir(AppFolders::applicationSupportDirectory()).filePath(QStringLiteral("pending_transfers.json"));
    // Both suffixes are a dot and six letters or digits. Among the kept names, .abc is too short
    // and .abcdef.bak goes on after the six.
    const QStringList gone{beside(preferences, ".a1B2c3"), beside(pending, ".Zz9y8X")};
    const QStringList kept{
        beside(preferences, ".q1w2e3"), // written a moment ago: maybe a write under way
        beside(pending, ".abc"),        // not a temporary's name
        beside(pending, ".abcdef.bak"),
    };
    for (const QString &path : gone)
        make(path, 3600);
    // This name has the right form, so only its fresh time protects it. The two below are old
    // enough and have to be kept for their names.
    make(kept[0], 0);
    make(kept[1], 3600);
    make(kept[2], 3600);

    makeApp().start();
    runDetached();

    for (const QString &path : gone)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString &path : kept) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        // Removed by the test so that it does not stay beside the store for the tests that follow.
        QFile::remove(path);
    }
}

// A speed test writes its file into the download folder the settings show, the
// one the user chose or the default one; a test killed while it wrote left the
// file there. The launch removes such files from both, and nothing that only
// looks alike, nor the target of a link.
TEST_F(StartupSequenceTest, TheLaunchRemovesWhatAKilledSpeedTestLeftInTheDownloadFolders)
{
    const auto testFileName = [] {
        return QStringLiteral(".kovi-disk-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    };
    // No age is set, unlike in the two sweeps above: a file written a moment ago has to go too, so
    // the name must be enough here. The file is closed when the lambda returns.
    const auto make = [](const QString &path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
    };
    QTemporaryDir chosen;
    QTemporaryDir outside;
    // Stored before the launch, which reads it to find the chosen folder. The default root has to
    // be swept even though another folder is set.
    fixture.defaults.setString(SettingKeys::downloadFolder, chosen.path());
    const QString root = AppFolders::downloadsRoot();
    const QString leftInChosen = chosen.filePath(testFileName());
    const QString leftInRoot = QDir(root).filePath(testFileName());
    make(leftInChosen);
    make(leftInRoot);
    // It has the right prefix but no identifier after it, so it is not a name that a speed test
    // gives.
    const QString lookalike = chosen.filePath(QStringLiteral(".kovi-disk-test-rascunho"));
    make(lookalike);
    const QString precious = outside.filePath(QStringLiteral("precioso"));
    make(precious);
    const QString link = chosen.filePath(testFileName());
    ASSERT_TRUE(QFile::link(precious, link));

    makeApp().start();
    runDetached();

    EXPECT_FALSE(QFileInfo::exists(leftInChosen));
    EXPECT_FALSE(QFileInfo::exists(leftInRoot));
    EXPECT_TRUE(QFileInfo::exists(lookalike));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // Comparing the bytes also catches a target that was emptied through the link rather than
    // deleted.
    EXPECT_EQ(readFile(precious), QByteArray("0123456789"));
    // The chosen folder is deleted when the test ends, so the setting must not go on naming it.
    fixture.defaults.remove(SettingKeys::downloadFolder);
}

TEST_F(StartupSequenceTest, WakingFromSleepChecksForAYtDlpUpdateOnce)
{
    makeApp().start();
    // Drops the launch maintenance unrun; it would log an update check of its own and spoil the
    // count below.
    detached.clear();
    QDBusConnection logind = bus.connect(QStringLiteral("fake-logind"));
    // The fake has to own the logind service name, because the watcher ignores signals from other
    // senders.
    ASSERT_TRUE(logind.registerService(SleepWakeWatcher::serviceName));
    const auto prepareForSleep = [&](bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(SleepWakeWatcher::objectPath, SleepWakeWatcher::interfaceName,
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        logind.send(signal);
    };

    prepareForSleep(true); // going to sleep: nothing to do
    prepareForSleep(false);
    // Messages from one connection arrive in order, so once the wake has produced a job the sleep
    // signal has been handled too. A single update check then proves that going to sleep started
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return !detached.empty(); }));
    runDetached();
    EXPECT_EQ(fixture.journal.entries().filter(QStringLiteral("tools.updateYtDlp")),
              QStringList{QStringLiteral("tools.updateYtDlp")});
    EXPECT_EQ(fixture.journal.entries().filter(QStringLiteral("step:woke")).size(), 1);
}

// The same message is sent over two connections, equal in path, interface, member and argument, so
// that only the sender can tell them apart.
TEST_F(StartupSequenceTest, WakeSignalsFromAnotherSenderAreIgnored)
{
    makeApp().start();
    detached.clear();
    QDBusConnection logind = bus.connect(QStringLiteral("fake-logind"));
    ASSERT_TRUE(logind.registerService(SleepWakeWatcher::serviceName));
    // This connection does not own the logind name, and that is its only difference from the fake.
    QDBusConnection impostor = bus.connect(QStringLiteral("impostor"));
    QDBusMessage signal = QDBusMessage::createSignal(SleepWakeWatcher::objectPath, SleepWakeWatcher::interfaceName,
                                                     QStringLiteral("PrepareForSleep"));
    signal << false;
    impostor.send(signal);
    // A real wake afterwards proves the watcher was listening all along.
    logind.send(signal);
    ASSERT_TRUE(waitUntil([&] { return !detached.empty(); }));
    // Two jobs would mean that the first signal had been taken as a wake as well.
    EXPECT_EQ(detached.size(), 1u);
    // TearDown does not know this name, so the test drops it itself.
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

// Three records take three ways: the paused download and the paused upload are restored by their
// own services, and the interrupted one is only counted, which gives a pending count of 1.
TEST_F(StartupSequenceTest, WindowAppearanceRestoresPausedTransfersThenMarksTheFirstFrame)
{
    const PendingTransfer pausedDownload = pendingRecord(QStringLiteral("a.pdf"), PendingTransfer::PendingStatus::paused);
    const PendingTransfer pausedUpload = pendingRecord(QStringLiteral("b.mov"), PendingTransfer::PendingStatus::paused,
                                                       PendingTransfer::TransferType::upload);
    const PendingTransfer interrupted = pendingRecord(QStringLiteral("c.zip"), PendingTransfer::PendingStatus::interrupted);
    for (const PendingTransfer &record : {pausedDownload, pausedUpload, interrupted})
        fixture.pendingStore.upsert(record);

    KoviRadurevavaApp &kovi = makeApp();
    kovi.start();
    kovi.mainWindowAppeared();
    // The restoring and the counting finish after mainWindowAppeared() has returned, so both
    // results are waited for.
    ASSERT_TRUE(waitUntil([&] { return fixture.journal.contains(QStringLiteral("step:firstFrame")); }));
    ASSERT_TRUE(waitUntil([&] { return kovi.resumeCoordinator().pendingCount() == 1; }));

    const QStringList steps = journalFrom(QStringLiteral("downloads.restore:a.pdf"));
    // Only the first four entries are compared, since other work may be logged after the first
    // frame.
    EXPECT_EQ(steps.mid(0, 4), (QStringList{QStringLiteral("downloads.restore:a.pdf"), QStringLiteral("uploads.restore:b.mov"),
                                            QStringLiteral("step:pausedTransfersRestored"), QStringLiteral("step:firstFrame")}));
    EXPECT_FALSE(CrashReporter::shared().isAppHangTrackingPaused());

    // Reopening the window: nothing is restored twice, the leftover is offered again.
    kovi.resumeCoordinator().setPendingCount(0);
    kovi.mainWindowAppeared();
    ASSERT_TRUE(waitUntil([&] { return kovi.resumeCoordinator().pendingCount() == 1; }));
    EXPECT_EQ(fixture.downloads.restored.size(), 1);
    EXPECT_EQ(fixture.uploads.restored.size(), 1);
}

// The application itself starts its maintenance only once the first screen is
// drawn, and only once however often the window comes back.
TEST_F(StartupSequenceTest, MaintenanceAskedToWaitStartsAtTheFirstFrameOnce)
{
    KoviRadurevavaApp &kovi = makeApp(true);
    kovi.start();
    // With the waiting option start() hands over no job; it logs that it is waiting instead.
    EXPECT_TRUE(detached.empty());
    EXPECT_TRUE(fixture.journal.contains(QStringLiteral("step:maintenanceWaitsForFirstFrame")));
    EXPECT_FALSE(fixture.journal.contains(QStringLiteral("step:maintenanceStarted")));

    kovi.mainWindowAppeared();
    ASSERT_TRUE(waitUntil([&] { return fixture.journal.contains(QStringLiteral("step:maintenanceStarted")); }));
    // The hand-over follows the first frame directly, whereas in the default mode it happens
    // inside start().
    EXPECT_EQ(journalFrom(QStringLiteral("step:firstFrame")).mid(0, 3),
              (QStringList{QStringLiteral("step:firstFrame"), QStringLiteral("detached"),
                           QStringLiteral("step:maintenanceStarted")}));
    EXPECT_EQ(detached.size(), 1u);

    kovi.mainWindowAppeared();
    // The second appearance has to reach its own first-frame step before the jobs are counted, or
    // a second maintenance could still be on its way.
    ASSERT_TRUE(waitUntil([&] { return fixture.journal.entries().count(QStringLiteral("step:firstFrame")) == 2; }));
    EXPECT_EQ(detached.size(), 1u) << "the maintenance runs once";
    // Runs the delayed job through to its sweep, showing that it is the same maintenance and not
    // an empty placeholder.
    runDetached();
    EXPECT_TRUE(fixture.journal.contains(QStringLiteral("step:downloadLeftoversSwept")));
}

// A quit right after the first frame finds the maintenance inside a step on a
// worker. The application stays until the maintenance is out of its hands (its
// steps read the application's parts): nothing of it runs after the application went.
TEST_F(StartupSequenceTest, AQuitDuringTheMaintenanceWaitsForTheStepInProgress)
{
    std::latch insideProvision(1);
    std::latch releaseProvision(1);
    // Captures the latches by reference, so the worker has to be joined before this test returns.
    fixture.tools.duringProvision = [&] {
        insideProvision.count_down();
        releaseProvision.wait();
        fixture.journal.add(QStringLiteral("tools.provision.end"));
    };
    makeApp().start();
    ASSERT_EQ(detached.size(), 1u);
    std::thread worker([job = std::move(detached.front())] { job(); });
    detached.clear();
    // The application must not be destroyed until the worker is really inside the step, otherwise
    // the test would show nothing about waiting.
    insideProvision.wait();

    // The release needs a thread of its own because app.reset() blocks this one. The 100 ms let
    // the destruction begin while the step is still held.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        releaseProvision.count_down();
    });
    app.reset();
    // Logged right after the destructor returns, so its position separates what ran before the end
    // from what ran after it.
    fixture.journal.add(QStringLiteral("app.gone"));
    worker.join();
    releaser.join();

    // Read after both threads are joined, so an entry written late by the worker cannot be missed.
    const QStringList entries = fixture.journal.entries();
    const qsizetype gone = entries.indexOf(QStringLiteral("app.gone"));
    EXPECT_LT(entries.indexOf(QStringLiteral("tools.provision.end")), gone);
    for (qsizetype i = gone + 1; i < entries.size(); ++i)
        ADD_FAILURE() << "ran after the application went: " << entries.at(i).toStdString();
}

TEST_F(StartupSequenceTest, TheMediaToolsAreProvisionedCheckedForAnUpdateAndVerifiedAtLaunchAndOnWake)
{
    // Stand-in tools in a bundled folder of their own; everything else is the real manager.
    QTemporaryDir tools;
    const QString bundled = tools.filePath(QStringLiteral("bundled"));
    const QString managed = tools.filePath(QStringLiteral("managed"));
    QDir().mkpath(bundled);
    // Writes a shell script and makes it executable. The file is closed before it can be run,
    // since Linux refuses to execute a file that is still open for writing.
    const auto writeTool = [&](const QString &name, const QString &body) {
        QFile file(QDir(bundled).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + body).toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    writeTool(QStringLiteral("yt-dlp"), standin::ytDlp(standin::alreadyCurrent()));
    writeTool(QStringLiteral("ffmpeg"), standin::ffmpeg());
    // Tools are also launched from the manager's background work, so the list of launches is
    // written and read under this lock.
    std::mutex launchesMutex;
    QStringList launches;
    BundledToolsManager::Setup setup;
    setup.managedFolder = managed;
    setup.bundledFolder = bundled;
    setup.appBuild = QStringLiteral("0.1.0+1");
    setup.defaults = &fixture.defaults;
    setup.onLaunch = [&](const QString &path, const QStringList &arguments, ToolPriority) {
        std::lock_guard lock(launchesMutex);
        launches << QFileInfo(path).fileName() + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    };
    const auto launched = [&] {
        std::lock_guard lock(launchesMutex);
        return launches;
    };
    BundledToolsManager manager(setup);
    BundledMediaTools mediaTools(manager);
    fixture.services.mediaTools = &mediaTools;

    makeApp().start();
    runDetached();
    EXPECT_TRUE(QFileInfo(QDir(managed).filePath(QStringLiteral("yt-dlp"))).isExecutable());
    EXPECT_TRUE(QFileInfo(QDir(managed).filePath(QStringLiteral("ffmpeg"))).isExecutable());
    EXPECT_TRUE(fixture.defaults.date(SettingKeys::ytdlpLastUpdate).has_value());
    // Verification goes on in the background after the maintenance job has returned, so the cached
    // paths and the list of launches are complete only after this wait.
    manager.waitForBackgroundWork();
    EXPECT_EQ(manager.cachedVerifiedPath(QStringLiteral("yt-dlp")), QDir(managed).filePath(QStringLiteral("yt-dlp")));
    EXPECT_EQ(manager.cachedVerifiedPath(QStringLiteral("ffmpeg")), QDir(managed).filePath(QStringLiteral("ffmpeg")));
    // The update proved yt-dlp; the verification ran ffmpeg and warmed yt-dlp up.
    EXPECT_EQ(launched(), (QStringList{QStringLiteral("yt-dlp --update-to nightly"), QStringLiteral("yt-dlp --version"),
                                       QStringLiteral("ffmpeg -version"), QStringLiteral("yt-dlp --version")}));

    // Waking the same day: the daily rule keeps the update off.
    QDBusConnection logind = bus.connect(QStringLiteral("fake-logind"));
    ASSERT_TRUE(logind.registerService(SleepWakeWatcher::serviceName));
    sendPrepareForSleep(logind, false);
    ASSERT_TRUE(waitUntil([&] { return !detached.empty(); }));
    runDetached();
    // The wake did detach a job and the job ran, yet the count is still 1: the date stored at
    // launch is too recent for another update.
    EXPECT_EQ(launched().filter(QStringLiteral("--update-to")).size(), 1);

    // Waking two days later: it runs again.
    fixture.defaults.setDate(SettingKeys::ytdlpLastUpdate, QDateTime::currentDateTimeUtc().addDays(-2));
    sendPrepareForSleep(logind, false);
    ASSERT_TRUE(waitUntil([&] { return !detached.empty(); }));
    runDetached();
    EXPECT_EQ(launched().filter(QStringLiteral("--update-to")).size(), 2);
    // The manager and its adapter are locals that go before TearDown runs, so the application that
    // uses them has to be released here.
    app.reset();
}
