// The quit flush and the launch restore reach the real social queue and its
// status entries through the shell's doors: a queued item and its request
// are on disk after the flush, and the next launch fails what was running,
// in the list and in the status file, and marks nothing twice.
#include "ShellFakes.h"

#include "conflicts/ConflictCoordinator.h"
#include "shell/lifecycle/AppDelegate.h"
#include "shell/lifecycle/TransferResumeCoordinator.h"
#include "shell/services/SocialQueueServices.h"
#include "social/ChromeBridgeStatusStore.h"
#include "social/ScriptedSocialEngine.h"
#include "social/SocialDownloadManager.h"
#include "social/SocialDownloadPersistenceStore.h"
#include "social/SocialPauseCounts.h"
#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

using namespace kovi::test;

namespace {

// One launch of the social side over the fixture's folder.
struct SocialLaunch {
    // The members up to the engine are declared ahead of the manager, which is given raw pointers
    // to them, so they are destroyed after it.
    SocialDownloadPersistenceStore persistence;
    ChromeBridgeStatusStore statuses;
    SocialPauseCounts counts;
    ScriptedSocialEngine engine;
    std::unique_ptr<SocialDownloadManager> manager;
    // Both doors look up their target only when called. That lets this one be initialized while
    // manager is still null, but it must not be used before the constructor has finished.
    SocialDownloadQueueService queueDoor{[this]() -> SocialDownloadManager & { return *manager; }};
    ChromeBridgeRequestStatuses statusDoor{[this]() -> ChromeBridgeStatusStore & { return statuses; }};

    // The delay of one hour keeps timed writes out of the test, so a write that is counted comes
    // from an explicit flush. The conflicts object belongs to the caller and has to outlive the
    // launch.
    SocialLaunch(const QString &folder, ConflictCoordinator &conflicts)
        : persistence(folder + QStringLiteral("/social_downloads.json"), std::chrono::hours(1)),
          statuses(folder + QStringLiteral("/chrome-bridge-status.json"), std::chrono::hours(1))
    {
        SocialDownloadManager::Services services;
        services.engine = &engine;
        services.persistence = &persistence;
        services.statuses = &statuses;
        services.counts = &counts;
        services.conflicts = &conflicts;
        // Comes after the services are filled in, because building the manager already restores
        // the saved list and fails what was running.
        manager = std::make_unique<SocialDownloadManager>(services);
    }

    ~SocialLaunch()
    {
        // The manager goes while its engine and stores still exist. The condition below is never
        // true, so the wait lasts its full limit and lets events still queued be handled before
        // the other members go.
        manager.reset();
        waitUntil([] { return false; }, 30);
    }
};

}

TEST(SocialQuitAndLaunch, TheFlushWritesTheListAndStatusesAndTheNextLaunchFailsWhatRan)
{
    ShellFixture fixture(QDBusConnection(QString()), std::chrono::hours(1));
    UserDefaults settings(fixture.path(QStringLiteral("settings.json")));
    ConflictCoordinator conflicts(settings);
    const QString folder = fixture.path(QString());
    QUuid running;
    {
        // Lives in an inner scope so that the first launch is gone before the second opens the
        // same two files.
        SocialLaunch first(folder, conflicts);
        fixture.services.social = &first.queueDoor;
        fixture.services.externalStatuses = &first.statusDoor;
        SocialDownloadItem item;
        item.url = QStringLiteral("https://www.tiktok.com/@a/video/1");
        item.title = QStringLiteral("Dança");
        item.platform = SocialPlatform::tiktok;
        item.destinationPath = folder;
        item.externalRequestID = QStringLiteral("pedido-1");
        // The id exists as soon as the item is built and is kept by enqueue, as the engine lookup
        // below relies on.
        running = item.id;
        first.manager->enqueue(item);
        // The engine must hold the download before the flush, so that the item saved is one that
        // was running.
        ASSERT_TRUE(waitUntil([&] { return first.engine.waiting(running) != nullptr; }));
        EXPECT_EQ(first.queueDoor.activeExternalRequestIDs(), QSet<QString>{QStringLiteral("pedido-1")});

        TransferResumeCoordinator resume(fixture.services);
        AppDelegate delegate(fixture.services, resume);
        delegate.flushBeforeTermination();
        EXPECT_EQ(first.persistence.writeCount(), 1) << "written by the flush, not by the hour-long delay";
        EXPECT_EQ(first.statuses.writeCount(), 1);
    }

    SocialLaunch second(folder, conflicts);
    // The first launch took its doors with it, so the services have to point at the new ones
    // before anything uses them.
    fixture.services.social = &second.queueDoor;
    fixture.services.externalStatuses = &second.statusDoor;
    ASSERT_EQ(second.manager->downloads().size(), 1);
    EXPECT_EQ(second.manager->downloads().first().status,
              (SocialDownloadStatus{SocialDownloadStatus::Case::failed, SocialDownloadManager::interruptedMessage}));
    EXPECT_TRUE(second.queueDoor.activeExternalRequestIDs().isEmpty());
    // The set passed is empty, so no entry is spared as active; zero marked means that none was
    // still open.
    EXPECT_EQ(second.statusDoor.markInterrupted(second.queueDoor.activeExternalRequestIDs()), 0)
        << "the queue's start-up already failed its entry";
    ASSERT_EQ(second.statuses.statuses().size(), 1);
    EXPECT_EQ(second.statuses.statuses().first().status, QStringLiteral("failed"));
    EXPECT_EQ(second.statuses.statuses().first().error, SocialDownloadManager::interruptedMessage);
    // Gives a download that started by itself the time to reach the engine before its absence is
    // checked.
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(second.engine.downloads.isEmpty()) << "nothing starts by itself";
}
