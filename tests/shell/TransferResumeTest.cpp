// Resumption of pending transfers, the answers to the pending-transfers
// notification, and the notice of transfers that go on after the window closed,
// with a notification server of the test's own on a private bus.
#include "ShellFakes.h"

#include "accounts/AuthManager.h"
#include "browser/ThumbnailPruner.h"
#include "conflicts/ConflictCoordinator.h"
#include "foundation/concurrency/WorkerPool.h"
#include "shell/lifecycle/AppDelegate.h"
#include "shell/lifecycle/TransferResumeCoordinator.h"
#include "shell/lifecycle/RunningWork.h"
#include "shell/windows/MainWindowController.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"
#include "support/FakeNotificationServer.h"
#include "support/PrivateSessionBus.h"

#include <QDBusMessage>
#include <QFile>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

using namespace kovi::test;
using Status = PendingTransfer::PendingStatus;
using Type = PendingTransfer::TransferType;

namespace {

// Each test gets a fresh bus, notification server, set of fake services, coordinator and delegate.
// Tests seed the pending store and the fakes, call the coordinator or answer a notice as the
// server, then look at what the download and upload fakes restored.
class TransferResumeTest : public ::testing::Test {
protected:
    // The order matters: the server owns the well-known name before the application's connection
    // exists, so a notice posted at any later time finds a receiver. The delegate is given the
    // coordinator and the services, so it is built last. Because finishLaunching runs here, every
    // test starts with the launch work already posted.
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
        server.connection = bus.connect(QStringLiteral("resume-notification-server"));
        // Exported before the service name is claimed: a client that sees the name can then call
        // the object at once.
        ASSERT_TRUE(server.connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                                     QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
        fixture = std::make_unique<ShellFixture>(bus.connect(QStringLiteral("resume-application")));
        resume = std::make_unique<TransferResumeCoordinator>(fixture->services);
        delegate = std::make_unique<AppDelegate>(fixture->services, *resume);
        delegate->setRaiseMainWindow([this] { ++raises; });
        delegate->finishLaunching();
    }

    // Takes down in the reverse order of SetUp: the delegate goes before the coordinator it was
    // given, and the connections are dropped only after the objects using them. Connection names
    // are shared by the whole process, so dropping them frees the names for the next test.
    void TearDown() override
    {
        delegate.reset();
        resume.reset();
        fixture.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("resume-application"));
        QDBusConnection::disconnectFromBus(QStringLiteral("resume-notification-server"));
    }

    // Stores the record and returns it, so that a test can put its id into the held or refuse set
    // of a fake. The default address is the one most tests sign in; pass another to get a record
    // whose account is absent.
    PendingTransfer add(const QString &name, Status status, Type type = Type::download,
                        const QString &email = QStringLiteral("ana@example.com"))
    {
        const PendingTransfer record = pendingRecord(name, status, type, email);
        fixture->pendingStore.upsert(record);
        return record;
    }

    // Keeps the order of the records, so comparing the result with a list also checks the order in
    // which they were restored.
    QStringList names(const QList<PendingTransfer> &records) const
    {
        QStringList result;
        for (const PendingTransfer &record : records)
            result << record.fileName;
        return result;
    }

    // Declared first and so destroyed last, after the server whose connection runs over it.
    PrivateSessionBus bus;
    FakeNotificationServer server;
    std::unique_ptr<ShellFixture> fixture;
    std::unique_ptr<TransferResumeCoordinator> resume;
    std::unique_ptr<AppDelegate> delegate;
    int raises = 0;
};

}

// Of four records two count: the interrupted download and the failed upload. The paused one is
// left out for its status, the waiting one because its id is held by the download queue.
TEST_F(TransferResumeTest, PromptCountsLeftoversButNotPausedOrLiveTransfers)
{
    add(QStringLiteral("paused.pdf"), Status::paused);
    add(QStringLiteral("interrupted.pdf"), Status::interrupted);
    add(QStringLiteral("failed.mov"), Status::failed, Type::upload);
    const PendingTransfer live = add(QStringLiteral("running.iso"), Status::waiting);
    fixture->downloads.held.insert(live.id); // a task of this run holds it

    ASSERT_TRUE(awaitTask(resume->refreshPendingPrompt()));
    EXPECT_EQ(resume->pendingCount(), 2);
    // The notice crosses the bus to a server that lives on this thread, so the finished task does
    // not mean it has arrived; the event loop has to turn first.
    ASSERT_TRUE(waitUntil([&] { return !server.received.isEmpty(); }));
    EXPECT_TRUE(server.received.last().body.endsWith(QStringLiteral("2 transferências interrompidas. Deseja retomar?")))
        << server.received.last().body.toStdString();
    EXPECT_TRUE(server.received.last().actions.contains(QStringLiteral("RESUME_ALL")));
}

// The 3 is a marker that no record accounts for: a refresh that finds nothing to offer returns
// without writing the count, so the marker survives. resumeAll differs, as it sets zero when there
// are no records.
TEST_F(TransferResumeTest, NothingLeftOverPostsNothingAndKeepsTheCount)
{
    add(QStringLiteral("paused.pdf"), Status::paused);
    resume->setPendingCount(3);
    ASSERT_TRUE(awaitTask(resume->refreshPendingPrompt()));
    EXPECT_EQ(resume->pendingCount(), 3);
    EXPECT_TRUE(server.received.isEmpty());
}

// The first call takes the two paused records and skips the interrupted one, giving 2. The second
// finds both already in their queues and gives 0, so a repeated restore cannot duplicate a row.
// The type of the record picks the queue.
TEST_F(TransferResumeTest, RestoringPausedRecordsTwiceAddsEachOnce)
{
    const QList<PendingTransfer> records{
        add(QStringLiteral("a.pdf"), Status::paused), add(QStringLiteral("b.mov"), Status::paused, Type::upload),
        add(QStringLiteral("c.zip"), Status::interrupted)};
    EXPECT_EQ(resume->restorePausedTransfers(records), 2);
    EXPECT_EQ(resume->restorePausedTransfers(records), 0);
    EXPECT_EQ(names(fixture->downloads.restored), QStringList{QStringLiteral("a.pdf")});
    EXPECT_EQ(names(fixture->uploads.restored), QStringList{QStringLiteral("b.mov")});
}

// Six records go in. The paused one is left alone and not counted, three restart, and two stay
// pending: the one whose account is not signed in and the one the queue turns down.
TEST_F(TransferResumeTest, ResumeAllRestartsWhatCanRunAndCountsTheRest)
{
    // The address is spelled in three different cases across this test, so a match that minded
    // case would leave mine.pdf and upload.mov pending and make the count 4.
    fixture->signIn.setAccountEmails({QStringLiteral("Ana@Example.com")});
    add(QStringLiteral("paused.pdf"), Status::paused);
    add(QStringLiteral("mine.pdf"), Status::interrupted, Type::download, QStringLiteral("ANA@example.COM"));
    add(QStringLiteral("upload.mov"), Status::failed, Type::upload);
    add(QStringLiteral("other-account.pdf"), Status::waiting, Type::download, QStringLiteral("bia@example.com"));
    // This record has no account at all; its direct URL is what lets it restart without a matching
    // sign-in.
    PendingTransfer direct = pendingRecord(QStringLiteral("dropbox.zip"), Status::interrupted, Type::download, QString());
    direct.directDownloadURL = QStringLiteral("https://www.dropbox.com/s/x/dropbox.zip?dl=1");
    fixture->pendingStore.upsert(direct);
    const PendingTransfer refused = add(QStringLiteral("gone.pdf"), Status::interrupted);
    // The fake queue rejects this id although its account is signed in, which shows that a refusal
    // is counted as still pending and not as resumed.
    fixture->downloads.refuse.insert(refused.id);

    resume->resumeAll();

    EXPECT_EQ(names(fixture->downloads.restored), (QStringList{QStringLiteral("mine.pdf"), QStringLiteral("dropbox.zip")}));
    EXPECT_EQ(names(fixture->uploads.restored), QStringList{QStringLiteral("upload.mov")});
    // The other account's download and the one the queue refused are still pending.
    EXPECT_EQ(resume->pendingCount(), 2);
    // Resuming everything also drops the conflict answer remembered for the session, so an old
    // choice is not applied to the restarted transfers.
    EXPECT_TRUE(fixture->journal.contains(QStringLiteral("conflicts.clearSessionDefault")));
}

// The stale 4 must be overwritten, or the application would go on announcing transfers that no
// longer exist.
TEST_F(TransferResumeTest, ResumeAllWithNoRecordsLeavesZero)
{
    resume->setPendingCount(4);
    resume->resumeAll();
    EXPECT_EQ(resume->pendingCount(), 0);
}

// Each case posts a real prompt and answers it through the server, so the action travels the whole
// way over the bus to the delegate. A case with both flags false expects no change.
TEST_F(TransferResumeTest, NotificationAnswersResumeOrDiscardAndOthersChangeNothing)
{
    struct Case {
        const char *name;
        QString action;
        bool resumes;
        bool discards;
    };
    const std::vector<Case> cases{
        {"Retomar tudo", QStringLiteral("RESUME_ALL"), true, false},
        {"click on the notice", QStringLiteral("default"), true, false},
        {"Descartar", QStringLiteral("DISMISS"), false, true},
        {"unknown action", QStringLiteral("SNOOZE"), false, false},
    };
    fixture->signIn.setAccountEmails({QStringLiteral("ana@example.com")});
    // All cases share one fixture, so the records, held ids and restored list are cleared at the
    // start of each turn. The raise count and the received notices keep growing and are compared
    // with their values from before.
    for (const Case &c : cases) {
        for (const PendingTransfer &record : fixture->pendingStore.allTransfers())
            fixture->pendingStore.remove(record.id);
        fixture->downloads.held.clear();
        fixture->downloads.restored.clear();
        const int raisesBefore = raises;
        add(QStringLiteral("paused.pdf"), Status::paused);
        add(QStringLiteral("left.pdf"), Status::interrupted);
        const PendingTransfer live = add(QStringLiteral("live.pdf"), Status::waiting);
        fixture->downloads.held.insert(live.id);

        // Taken before the refresh, because notices of earlier cases are still in the list.
        // Waiting for growth makes sure that lastID below belongs to this case's prompt.
        const qsizetype before = server.received.size();
        ASSERT_TRUE(awaitTask(resume->refreshPendingPrompt()));
        // Only left.pdf counts: paused.pdf is paused and live.pdf is held.
        ASSERT_EQ(resume->pendingCount(), 1) << c.name;
        ASSERT_TRUE(waitUntil([&] { return server.received.size() > before; })) << c.name;
        server.invokeAction(server.lastID(), c.action);

        if (c.resumes) {
            ASSERT_TRUE(waitUntil([&] { return !fixture->downloads.restored.isEmpty(); })) << c.name;
            EXPECT_EQ(names(fixture->downloads.restored), QStringList{QStringLiteral("left.pdf")}) << c.name;
            // Resuming from a notice also brings the window forward, exactly once for each answer.
            EXPECT_EQ(raises, raisesBefore + 1) << c.name;
        } else if (c.discards) {
            ASSERT_TRUE(waitUntil([&] { return resume->pendingCount() == 0; })) << c.name;
            // Paused records and those of live transfers stay.
            QStringList kept = names(fixture->pendingStore.allTransfers());
            // Sorted because only which records remain matters, not the order in which the store
            // returns them.
            kept.sort();
            EXPECT_EQ(kept, (QStringList{QStringLiteral("live.pdf"), QStringLiteral("paused.pdf")})) << c.name;
        } else {
            // Give the answer time to arrive; nothing may change.
            waitUntil([] { return false; }, 200);
            EXPECT_TRUE(fixture->downloads.restored.isEmpty()) << c.name;
            EXPECT_EQ(resume->pendingCount(), 1) << c.name;
            EXPECT_EQ(fixture->pendingStore.allTransfers().size(), 3) << c.name;
        }
    }
}

TEST_F(TransferResumeTest, AnswersOfAnotherCategoryAreIgnored)
{
    add(QStringLiteral("left.pdf"), Status::interrupted);
    // With the account signed in, left.pdf could be resumed, so the category is the only thing
    // that stops the first answer.
    fixture->signIn.setAccountEmails({QStringLiteral("ana@example.com")});
    // Both action names are ones the delegate acts on under the pending-transfers category.
    // Calling the handler directly makes the check immediate, with no bus in between.
    delegate->handleNotificationResponse(QStringLiteral("DOWNLOAD_DONE"), QStringLiteral("RESUME_ALL"));
    delegate->handleNotificationResponse(QStringLiteral("DOWNLOAD_DONE"), QStringLiteral("DISMISS"));
    EXPECT_TRUE(fixture->downloads.restored.isEmpty());
    EXPECT_EQ(fixture->pendingStore.allTransfers().size(), 1);
}

// Without a dock, a window that hides while transfers run would leave no sign
// of the application: one notice says it goes on, and answering it shows the
// window, as the application wires the two.
TEST_F(TransferResumeTest, ClosingTheWindowWhileTransfersRunLeavesOneNoticeThatBringsItBack)
{
    const QString text = QStringLiteral("O Kovi Radurevava continua transferindo em segundo plano.");
    QQuickWindow window;
    window.resize(400, 300);
    int quits = 0;
    RunningWork work;
    // The function is asked anew whenever the controller needs to know, so changing the fakes'
    // flags in the loop changes what the next close does.
    work.add(RunningWork::Kind::driveTransfers, [this] { return fixture->downloads.active || fixture->uploads.active; });
    // The hooks are, in order: window shown, quit, and window hidden while transfers run. The
    // first and last lead to the delegate, which takes back or posts the notice; quitting is only
    // counted.
    MainWindowController controller(
        window, work,
        MainWindowController::Hooks{[this](QQuickWindow *) { delegate->mainWindowShown(); }, [&quits] { ++quits; },
                                    [this] { delegate->mainWindowHiddenWhileTransfersRun(); }});
    // Replaces the callback from SetUp, which only counts; here the answer has to put the window
    // back on screen for the next turn.
    delegate->setRaiseMainWindow([this, &controller] {
        ++raises;
        controller.raise();
    });
    window.show();

    // Uploads and downloads are tried one at a time, so each alone must be enough to keep the
    // application going.
    for (const char *running : {"downloads", "uploads"}) {
        SCOPED_TRACE(running);
        fixture->downloads.active = QLatin1String(running) == QLatin1String("downloads");
        fixture->uploads.active = !fixture->downloads.active;
        const qsizetype before = server.received.size();
        const qsizetype closedBefore = server.closed.size();
        const int raisesBefore = raises;
        ASSERT_TRUE(window.isVisible());
        // With work running, close hides the window at once, while the notice arrives later over
        // the bus; hence one direct check and one wait.
        window.close();
        EXPECT_FALSE(window.isVisible());
        ASSERT_TRUE(waitUntil([&] { return server.received.size() == before + 1; }));
        EXPECT_EQ(server.received.last().body, text);
        EXPECT_TRUE(server.received.last().actions.contains(QStringLiteral("SHOW_WINDOW")));

        // This is the click on the notice itself, not on its SHOW_WINDOW button.
        server.invokeAction(server.lastID(), QStringLiteral("default"));
        ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
        EXPECT_EQ(raises, raisesBefore + 1);
        // Back on screen, the notice has nothing more to say.
        ASSERT_TRUE(waitUntil([&] { return server.closed.size() == closedBefore + 1; }));
        EXPECT_EQ(server.closed.last(), server.lastID());
    }
    EXPECT_EQ(quits, 0);

    // Nothing running: closing quits, and no notice is posted.
    fixture->downloads.active = fixture->uploads.active = false;
    const qsizetype before = server.received.size();
    window.close();
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
    // An absence cannot be waited for, so a condition that never holds keeps the event loop
    // turning for 200 ms, in which a stray notice would arrive.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(server.received.size(), before);
}

// SetUp has already launched the delegate, so only the wait is left. The job runs on a worker, and
// the journal entry carries the 7 it was given.
TEST_F(TransferResumeTest, LaunchPrunesThumbnailsOfAWeek)
{
    ASSERT_TRUE(waitUntil([&] { return fixture->journal.contains(QStringLiteral("thumbnails.prune:7")); }));
}

namespace {

// A pruner that says when it is called after the delegate that posted it went,
// and that can be held inside its work.
class WatchedPruner : public ThumbnailPruner {
public:
    explicit WatchedPruner(Journal &journal) : m_journal(journal) {}
    // The start and end entries frame the hook, so the journal shows whether something else
    // happened while a pruning was under way. The argument is not used.
    void pruneDiskCache(int) override
    {
        if (delegateGone)
            m_journal.add(QStringLiteral("prune after the delegate went"));
        m_journal.add(QStringLiteral("prune.start"));
        if (during)
            during();
        m_journal.add(QStringLiteral("prune.end"));
    }

    // Written by the test's thread and read by a worker, hence atomic.
    std::atomic<bool> delegateGone{false};
    // Not guarded, so set it only while no pruning is queued or running.
    std::function<void()> during;

private:
    Journal &m_journal;
};

// Keeps every worker of the shared pool busy until released, so that work
// posted meanwhile stays queued.
class BusySharedPool {
public:
    // Posts one job per worker and returns when all have started. With four workers, four jobs
    // block and the latch goes from 4 to 0; a fifth job can then only queue.
    BusySharedPool() : m_count(WorkerPool::shared().maxThreads()), m_started(m_count)
    {
        for (int i = 0; i < m_count; ++i)
            WorkerPool::shared().post([this] {
                m_started.count_down();
                m_release.wait();
            });
        m_started.wait();
    }
    // The blocked jobs use this object's latches, so it must not go before they are released, even
    // when a test leaves its scope early.
    ~BusySharedPool() { releaseAndDrain(); }

    // Releases the workers and returns once every job queued before has ended:
    // the last jobs hold every worker at once, which none can do while another job runs.
    void releaseAndDrain()
    {
        // The explicit call is followed by the one in the destructor, and counting a latch down
        // below zero is undefined.
        if (std::exchange(m_drained, true))
            return;
        m_release.count_down();
        // Held by shared pointers because a job may still be inside count_down when this function
        // returns.
        auto together = std::make_shared<std::latch>(m_count);
        auto left = std::make_shared<std::latch>(m_count);
        for (int i = 0; i < m_count; ++i)
            WorkerPool::shared().post([together, left] {
                together->arrive_and_wait();
                left->count_down();
            });
        left->wait();
    }

private:
    const int m_count;
    std::latch m_started;
    std::latch m_release{1};
    bool m_drained = false;
};

}

// The pruning posted at launch runs on the shared pool and reads the pruner of
// the services, which may go as soon as the delegate has (the application quits
// before the worker got to it): a pruning not started by then never starts, and
// one under way holds the delegate's end until it is done.
TEST_F(TransferResumeTest, ThePruningPostedAtLaunchNeverOutlivesTheDelegate)
{
    // A copy, so that only the delegates made below see the watched pruner; the fixture's own
    // delegate keeps the fake one.
    ShellServices services = fixture->services;
    WatchedPruner pruner(fixture->journal);
    services.thumbnails = &pruner;

    {
        // The pool is filled before the launch, so the pruning is surely still queued when the
        // delegate goes.
        BusySharedPool busy;
        auto launched = std::make_unique<AppDelegate>(services, *resume);
        launched->finishLaunching();
        launched.reset();
        pruner.delegateGone = true;
        // Once this returns, the queued job has had its turn, so a missing prune.start entry means
        // that it was dropped and not just late.
        busy.releaseAndDrain();
        EXPECT_FALSE(fixture->journal.contains(QStringLiteral("prune.start"))) << "a queued pruning ran after all";
    }

    pruner.delegateGone = false;
    std::latch inside(1);
    std::latch release(1);
    pruner.during = [&] {
        inside.count_down();
        release.wait();
    };
    auto launched = std::make_unique<AppDelegate>(services, *resume);
    launched->finishLaunching();
    // Returns only when a worker is inside the pruning, so the reset below meets work under way
    // and not work still queued.
    inside.wait();
    // The reset blocks this thread until the pruning ends, so another thread has to let it go. The
    // 100 ms leave time for a delegate that did not wait to write its entry too early.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release.count_down();
    });
    launched.reset();
    fixture->journal.add(QStringLiteral("delegate gone"));
    releaser.join();
    const QStringList entries = fixture->journal.entries();
    EXPECT_LT(entries.indexOf(QStringLiteral("prune.end")), entries.indexOf(QStringLiteral("delegate gone")));
    EXPECT_FALSE(fixture->journal.contains(QStringLiteral("prune after the delegate went")));
}


// The application's own set of services: the sign-in state is the account
// manager's, "Retomar tudo" forgets the answer that the real conflict
// coordinator remembered, and the quit flush writes the real settings file.
TEST(ShellServicesOfTheApplication, ReachTheConflictCoordinatorAndTheSettingsFile)
{
    ShellServices &services = ShellServices::shared();
    ASSERT_EQ(services.auth, &AuthManager::shared());
    EXPECT_EQ(services.signIn->isSignedIn(), AuthManager::shared().isSignedIn());
    EXPECT_EQ(services.signIn->accountEmails().size(), AuthManager::shared().accounts().size());
    // Gives the coordinator an answer to forget; without it the check after resumeAll would hold
    // anyway.
    ConflictCoordinator::shared().setSessionDefault(ConflictResolution::replace);
    TransferResumeCoordinator resume(services);
    resume.resumeAll();
    EXPECT_FALSE(ConflictCoordinator::shared().sessionDefault().has_value());

    const QString key = QStringLiteral("kovi.quitFlushProbe");
    UserDefaults::shared().setString(key, QStringLiteral("gravado na saída"));
    services.flushPreferences();
    // Reads the file itself, since asking the settings object would not show that the value
    // reached the disk.
    QFile file(UserDefaults::shared().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("gravado na saída")));
    // Removed and flushed again, so that the probe does not stay in the settings file.
    UserDefaults::shared().remove(key);
    services.flushPreferences();
}
