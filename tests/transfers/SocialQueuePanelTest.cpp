// The transfers panel over the real social queue (a scripted media engine
// under it): the social counts join the sentence and the batch button, the
// panel follows the queue's changes by itself, and "Pausar tudo", "Retomar
// tudo" and "Cancelar todos" reach the social items. Rendered to PNG
// (<build>/screenshots/transfers-social-*.png).
#include "TransferFixtures.h"

#include "conflicts/ConflictCoordinator.h"
#include "foundation/UserDefaults.h"
#include "social/ChromeBridgeStatusStore.h"
#include "social/ScriptedSocialEngine.h"
#include "social/SocialDownloadManager.h"
#include "social/SocialDownloadPersistenceStore.h"
#include "social/SocialPauseCounts.h"
#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"
#include "transfers/SocialQueueBatchControl.h"
#include "transfers/TransfersPanelModel.h"

#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kovi::test;
using Case = SocialDownloadStatus::Case;
using D = DownloadTask::State;

namespace {

// Sets a TransfersPanelModel over a real SocialDownloadManager whose scripted engine keeps runs
// open until the test finishes or stops them. SocialQueueBatchControl links the two: the panel's
// batch actions go through it to the queue, and its callback asks the panel to refresh. Drive
// downloads come from FakeTransferSources, and the panel's sentence adds both kinds together.
// Queue, control and panel are built in that order, since each needs the one before, and are taken
// down in reverse.
struct SocialPanelFixture {
    QTemporaryDir root;
    UserDefaults defaults{root.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator conflicts{defaults};
    SocialDownloadPersistenceStore persistence{root.filePath(QStringLiteral("social_downloads.json"))};
    ChromeBridgeStatusStore statuses{root.filePath(QStringLiteral("chrome-bridge-status.json"))};
    SocialPauseCounts counts;
    ScriptedSocialEngine engine;
    std::unique_ptr<SocialDownloadManager> queue;
    FakeTransferSources sources;
    std::unique_ptr<SocialQueueBatchControl> control;
    std::unique_ptr<TransfersPanelModel> panel;

    SocialPanelFixture()
    {
        // Names the result after the last part of the address: ".../trailer" gives "trailer.mp4".
        engine.probe = [](const SocialDownloadItem &item) {
            return std::optional<QString>(item.url.section(QLatin1Char('/'), -1) + QStringLiteral(".mp4"));
        };
        SocialDownloadManager::Services services;
        services.engine = &engine;
        services.persistence = &persistence;
        services.statuses = &statuses;
        services.counts = &counts;
        services.conflicts = &conflicts;
        queue = std::make_unique<SocialDownloadManager>(services);
        control = std::make_unique<SocialQueueBatchControl>(*queue, counts, [this] {
            // The control exists before the panel and is destroyed after it, so the callback can
            // come at a time when there is no panel.
            if (panel)
                panel->scheduleRefresh();
        });
        TransfersPanelModel::Dependencies deps{sources, *control};
        // Drops the function it is given, so the delayed step never runs and the pause warning is
        // still there when the test reads it.
        deps.afterWarningDelay = [](std::function<void()>) {};
        panel = std::make_unique<TransfersPanelModel>(std::move(deps));
    }

    ~SocialPanelFixture()
    {
        // The explicit order matters: the panel refers to the control, and the control to the
        // queue.
        panel.reset();
        control.reset();
        queue.reset();
        // The condition never holds, so this simply keeps the event loop turning for the whole
        // time.
        waitUntil([] { return false; }, 30); // stopped runs end before the engine goes
    }

    // Returns the item's own id, by which tests later find it in the queue.
    QUuid add(const QString &name)
    {
        SocialDownloadItem item;
        item.url = QStringLiteral("https://www.youtube.com/") + name;
        item.title = name;
        item.platform = SocialPlatform::youtube;
        item.destinationPath = root.path();
        const QUuid id = item.id;
        queue->enqueue(item);
        return id;
    }
};

TEST(SocialQueuePanel, CountsJoinTheSentenceAndTheBatchActionsReachTheSocialItems)
{
    SocialPanelFixture f;
    DownloadTask paused = makeDownload(D::paused, "Apresentação final.key");
    paused.progress = 0.42;
    paused.bytesReceived = 420'000'000;
    paused.totalBytes = 1'000'000'000;
    DownloadTask done = makeDownload(D::done, "contrato assinado.pdf");
    done.bytesReceived = 2'400'000;
    done.localPath = QStringLiteral("/home/ana/Downloads/contrato assinado.pdf");
    f.sources.downloadList << paused << done;
    f.sources.publish();
    QList<QUuid> ids;
    for (const char *name : {"show-ao-vivo", "entrevista", "tutorial", "trailer"})
        ids.append(f.add(QString::fromLatin1(name)));
    // Four are added but only three reach the engine at once; the fourth waits in the queue. The
    // sentence still counts it, hence "4 baixando" below.
    ASSERT_TRUE(waitUntil([&] { return f.engine.waitingCount() == 3; }));
    // Paused while the three places are taken. Together with the paused Drive download it makes
    // the "2 pausados" awaited next.
    const QUuid podcast = f.add(QStringLiteral("podcast"));
    f.queue->pause(podcast);
    // The panel follows the queue's counts by itself.
    ASSERT_TRUE(waitUntil([&] { return f.panel->summaryText().contains(QStringLiteral("2 pausados")); }))
        << f.panel->summaryText().toStdString();
    EXPECT_TRUE(f.panel->summaryText().startsWith(QStringLiteral("4 baixando · ")))
        << f.panel->summaryText().toStdString();
    EXPECT_EQ(f.panel->batchButton(), QStringLiteral("pause"));

    QmlViewHarness harness;
    QQuickItem *view = harness.loadItem(QStringLiteral("TransfersPanel"),
                                        {{QStringLiteral("panel"), QVariant::fromValue<QObject *>(f.panel.get())},
                                         {QStringLiteral("hasBack"), true}},
                                        QSize(900, 640));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    harness.settle(120);
    harness.saveScreenshot(QStringLiteral("transfers-social-counts"));

    // "Pausar tudo" from the panel's own button pauses the social items too.
    QQuickItem *batch = itemInTree(view, QStringLiteral("batchButton"));
    ASSERT_NE(batch, nullptr);
    clickItem(*harness.window(), *batch);
    harness.settle(120);
    // Four, not five: the podcast was already paused and is not counted again, while the item
    // still waiting for a place is.
    EXPECT_EQ(f.panel->pauseWarningText(), QStringLiteral("4 itens de redes sociais vão começar do zero ao retomar."));
    for (const QUuid &id : ids)
        EXPECT_EQ(f.queue->item(id)->status.kind, Case::paused);
    // Pausing has to stop the open runs in the engine, not just change the status of the items.
    EXPECT_EQ(f.engine.waitingCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return f.panel->batchButton() == QStringLiteral("resume"); }));
    // Six is the four just paused, the podcast and the Drive download; the finished contract is
    // the one completed.
    EXPECT_EQ(f.panel->summaryText(), QStringLiteral("6 pausados · 1 concluído"));
    harness.saveScreenshot(QStringLiteral("transfers-social-paused"));

    f.panel->resumeAll();
    // Resuming everything includes the podcast, which had been paused on its own: five items can
    // be paused again, and three of them have a place in the engine.
    ASSERT_TRUE(waitUntil([&] { return f.engine.waitingCount() == 3; }));
    EXPECT_EQ(f.counts.paused(), 0);
    EXPECT_EQ(f.counts.pausable(), 5);

    // Finishes the run the engine started last, which takes the pausable count from 5 to 4 and
    // leaves one completed item that cancelling must not touch.
    const QString path = f.engine.finish(f.engine.downloads.last()->item.id);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return f.counts.pausable() == 4; }));
    f.panel->cancelAll();
    harness.settle(60);
    // The totals cover all five social items: four cancelled and one completed.
    int cancelled = 0;
    int completed = 0;
    for (const SocialDownloadItem &item : f.queue->downloads()) {
        cancelled += item.status.kind == Case::cancelled ? 1 : 0;
        completed += item.status.kind == Case::completed ? 1 : 0;
    }
    EXPECT_EQ(cancelled, 4);
    EXPECT_EQ(completed, 1) << "the finished download is not cancelled";
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

}
