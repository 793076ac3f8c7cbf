/*
 * Checks the download queue against a local host and, apart from that, the task texts, the
 * progress arithmetic and the list model's change signals. Tests that run downloads set a hold
 * first, add links and wait until the gate or the semaphore shows a stable picture; they make
 * their checks while nothing can finish, then open the gate and wait for idle. Downloads run
 * alongside the test, which is why their states are polled with waitUntil() rather than read
 * straight after a call. The last two tests use neither host nor manager and run synchronously.
 */
#include "downloads/engine/DownloadFormatters.h"
#include "downloads/engine/TransferPresets.h"
#include "DownloadManagerFixture.h"
#include "DownloadQueueHost.h"


using namespace kovi::test;

namespace {

// Length and letter both depend on the index, so a file saved under another task's name fails the
// comparison: index 0 gives 4096 times 'a', index 3 gives 4147 times 'd'.
std::string contentFor(int index) { return std::string(4096 + index * 17, char('a' + index % 26)); }

}

class DownloadQueueTest : public DownloadManagerFixture {
protected:
    QUuid addLink(int index)
    {
        const std::string name = "arquivo-" + std::to_string(index) + ".bin";
        const std::string content = contentFor(index);
        // The host must know the file before the task exists, because the download may start at
        // once and an unknown name is answered with 404.
        host.addFile(name, content);
        manager->enqueueFile(linkFile(host, name, qint64(content.size())), destination());
        return lastTaskID();
    }
};

// Ten downloads with a limit of 4 hold four permits while six wait, the list
// model shows all ten, and every permit is back once all are done.
TEST_F(DownloadQueueTest, TenDownloadsRunFourAtATime)
{
    defaults->setInteger(SettingKeys::maxConcurrent, 4);
    host.setHold(DownloadQueueHost::Hold::beforeBody);
    std::vector<QUuid> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(addLink(i));
    ASSERT_TRUE(waitUntil([&] { return host.gate().waiting() >= 4; }, 10000));
    // Requests at the gate say nothing about the other tasks, which may not have asked for a
    // permit yet, so their arrival in the semaphore's queue is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return manager->downloadSemaphore().waitingCount() == 6; }));
    EXPECT_EQ(manager->downloadSemaphore().inUse(), 4);
    EXPECT_EQ(manager->taskModel()->rowCount(), 10);
    int downloading = 0;
    // Tasks without a permit must not show as downloading, so the count has to equal the permits
    // in use, not the ten tasks.
    for (const DownloadTask &task : manager->tasks())
        downloading += task.status.state == DownloadTask::State::downloading ? 1 : 0;
    EXPECT_EQ(downloading, 4);

    host.gate().open();
    ASSERT_TRUE(waitIdle());
    // The gate's high-water mark covers the whole run, so it also shows that later starts never
    // pushed the number above the limit.
    EXPECT_EQ(host.gate().mostWaiting(), 4);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(manager->task(ids[i])->status.state, DownloadTask::State::done);
        EXPECT_EQ(readFile(destinationFile(QStringLiteral("arquivo-%1.bin").arg(i))).toStdString(), contentFor(i));
        const QModelIndex row = manager->taskModel()->index(i);
        EXPECT_EQ(row.data(DownloadTaskListModel::StatusRole).toString(), QStringLiteral("done"));
    }
    EXPECT_EQ(manager->downloadSemaphore().inUse(), 0);
    EXPECT_EQ(globalDownloadSemaphore().inUse(), 0);
    // Pending records exist only for unfinished work, so a finished queue leaves the store empty.
    EXPECT_TRUE(store->allTransfers().isEmpty());
}

// With one download at a time, prioritising the fourth waiting task moves it to
// the front of the list and it starts next.
TEST_F(DownloadQueueTest, PrioritizeMovesAWaitingTaskToTheFrontAndStartsItNext)
{
    defaults->setInteger(SettingKeys::maxConcurrent, 1);
    host.setHold(DownloadQueueHost::Hold::beforeBody);
    std::vector<QUuid> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(addLink(i));
    // The first task must hold the only permit and the other four must be queued before the order
    // is changed; otherwise the arrival order would depend on timing.
    ASSERT_TRUE(waitUntil([&] { return host.gate().waiting() >= 1; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return manager->downloadSemaphore().waitingCount() == 4; }));

    manager->prioritize(ids[0]); // running, not waiting for a permit: stays where it is
    EXPECT_EQ(manager->tasks().first().id, ids[0]);
    // ids[3] stands behind ids[1] and ids[2] in the permit queue. Moving it ahead of them turns
    // the start order 0, 1, 2, 3, 4 into 0, 3, 1, 2, 4.
    manager->prioritize(ids[3]);
    EXPECT_EQ(manager->tasks().first().id, ids[3]);
    // The model hands out ids as upper-case text without braces, so views and tests have to
    // compare them in that form.
    EXPECT_EQ(manager->taskModel()->index(0).data(DownloadTaskListModel::IdRole).toString(),
              ids[3].toString(QUuid::WithoutBraces).toUpper());

    host.gate().open();
    ASSERT_TRUE(waitIdle());
    // Five entries for five files also means one request per file; a retry or a separate probe
    // would add a name.
    const std::vector<std::string> expected = {"arquivo-0.bin", "arquivo-3.bin", "arquivo-1.bin", "arquivo-2.bin",
                                               "arquivo-4.bin"};
    EXPECT_EQ(host.arrivals(), expected);
}

// The limit is read at every start: raising it lets the earlier waiters start
// at once when the next task is added.
TEST_F(DownloadQueueTest, TheLimitIsReadBeforeEachStart)
{
    defaults->setInteger(SettingKeys::maxConcurrent, 2);
    host.setHold(DownloadQueueHost::Hold::beforeBody);
    for (int i = 0; i < 4; ++i)
        addLink(i);
    ASSERT_TRUE(waitUntil([&] { return host.gate().waiting() >= 2; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return manager->downloadSemaphore().waitingCount() == 2; }));

    defaults->setInteger(SettingKeys::maxConcurrent, 5);
    // The gate is still shut, so no permit has been given back. Five requests at the gate can
    // therefore only come from the raised limit: the two held ones, the two waiters and the new
    // task.
    addLink(4);
    ASSERT_TRUE(waitUntil([&] { return host.gate().waiting() >= 5; }, 10000));
    EXPECT_EQ(manager->downloadSemaphore().inUse(), 5);
    host.gate().open();
    ASSERT_TRUE(waitIdle());
}

// Both settings are read afresh on each call, so one manager can go through all the cases. A
// missing, zero or negative value gives the defaults, 4 downloads and 3 attempts. Concurrency is
// capped at 10, while attempts have no such cap here: a stored 25 gives 10 and 25.
TEST_F(DownloadQueueTest, SettingsAreReadWithTheirBounds)
{
    struct Case {
        std::optional<qint64> stored;
        qint64 concurrency;
        qint64 attempts;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 4, 3}, {0, 4, 3}, {-3, 4, 3}, {1, 1, 1}, {7, 7, 7}, {10, 10, 10}, {25, 10, 25},
    };
    for (const Case &c : cases) {
        if (c.stored) {
            defaults->setInteger(SettingKeys::maxConcurrent, *c.stored);
            defaults->setInteger(SettingKeys::maxDownloadRetries, *c.stored);
        } else {
            defaults->remove(SettingKeys::maxConcurrent);
            defaults->remove(SettingKeys::maxDownloadRetries);
        }
        // The streamed value names the failing case; -99 stands for the case with nothing stored.
        EXPECT_EQ(manager->concurrencyLimit(), c.concurrency) << c.stored.value_or(-99);
        EXPECT_EQ(manager->maxDownloadAttempts(), c.attempts) << c.stored.value_or(-99);
    }
}

// Adding: a shared link may be queued without an account, a Drive file or a
// folder may not; the pending record is written with the task.
TEST_F(DownloadQueueTest, AddingNeedsAnAccountUnlessTheFileHasADirectLink)
{
    // This is a copy, so it stays usable when the assignment below destroys the manager it came
    // from. The account callback is replaced before the new manager is built from it.
    DownloadManagerServices services = manager->services();
    services.currentAccountEmail = [] { return QString(); };
    manager = std::make_unique<DownloadManager>(services);

    DriveFile driveItem;
    driveItem.id = QStringLiteral("abc");
    driveItem.name = QStringLiteral("relatorio.pdf");
    driveItem.mimeType = QStringLiteral("application/pdf");
    manager->enqueueFile(driveItem, destination());
    // The folder is a copy of the Drive item with another type, so it has no direct link either,
    // and both calls must leave the task list and the store untouched.
    DriveFile folder = driveItem;
    folder.mimeType = DriveFile::folderMimeType;
    manager->enqueueFolder(folder, destination());
    EXPECT_TRUE(manager->tasks().isEmpty());
    EXPECT_TRUE(store->allTransfers().isEmpty());

    // Holding the download keeps its pending record in the store long enough to be read; once the
    // task is done the record is gone.
    host.setHold(DownloadQueueHost::Hold::beforeBody);
    const QUuid id = addLink(1);
    ASSERT_EQ(manager->tasks().size(), 1);
    EXPECT_EQ(manager->tasks().first().accountEmail, QString());
    const std::optional<PendingTransfer> record = store->find(id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->status, PendingTransfer::PendingStatus::waiting);
    EXPECT_EQ(record->directDownloadURL, host.url("arquivo-1.bin"));
    // The record keeps the destination exactly as it was passed to enqueueFile().
    EXPECT_EQ(record->localPath, destination());
    host.gate().open();
    ASSERT_TRUE(waitIdle());
}

// A restored paused record comes back paused, unstarted, with its bytes, name,
// start date and the larger of the two sizes; its progress stops short of 1.
TEST_F(DownloadQueueTest, ARestoredPausedRecordKeepsItsFigures)
{
    DriveFile file = linkFile(host, "meio.bin", 1000);
    PendingTransfer record;
    record.id = QUuid::createUuid();
    record.fileName = file.name;
    // This differs from the 1000 in the file's own size text on purpose: the stored record must
    // end up with 1500, the larger one.
    record.fileSize = 1500;
    record.driveFileID = file.id;
    record.driveMimeType = file.mimeType;
    record.driveSizeString = file.size;
    record.directDownloadURL = file.directDownloadURL;
    record.resolvedLocalName = QStringLiteral("meio (2).bin");
    record.localPath = destination();
    record.startedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // All 1500 of 1500 bytes would make the progress 1.0, which is held at 0.99 because the task
    // is paused and not done.
    record.bytesTransferred = 1500;
    record.status = PendingTransfer::PendingStatus::paused;
    EXPECT_TRUE(manager->restorePending(record));
    // Restoring the same id again is refused and adds no second task.
    EXPECT_FALSE(manager->restorePending(record));
    ASSERT_EQ(manager->tasks().size(), 1);
    const DownloadTask &task = manager->tasks().first();
    EXPECT_EQ(task.id, record.id);
    EXPECT_EQ(task.status.state, DownloadTask::State::paused);
    EXPECT_EQ(task.phaseMessage, QStringLiteral("Pausado"));
    EXPECT_EQ(task.progress, 0.99);
    EXPECT_EQ(task.bytesReceived, 1500);
    EXPECT_EQ(task.resolvedLocalName, record.resolvedLocalName);
    const std::optional<PendingTransfer> stored = store->find(record.id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->fileSize, 1500);
    EXPECT_EQ(stored->startedAt, record.startedAt);
    EXPECT_EQ(stored->status, PendingTransfer::PendingStatus::paused);
    // A paused task does not count as running work, so the manager is idle although its list is
    // not empty.
    EXPECT_TRUE(manager->isIdle());
    EXPECT_EQ(host.arrivals().size(), 0u);
}

TEST(DownloadTaskTexts, ProgressTextsAndAppliedProgress)
{
    // With nothing received, the unit of the zero follows the total: KB for 500'000 bytes, MB for
    // 5'000'000.
    EXPECT_EQ(progressBytesText(0, 500'000), QStringLiteral("0 KB de ") + DownloadFormatters::sizeText(500'000));
    EXPECT_EQ(progressBytesText(0, 5'000'000), QStringLiteral("0 MB de ") + DownloadFormatters::sizeText(5'000'000));
    EXPECT_EQ(progressBytesText(1'500'000, 5'000'000),
              DownloadFormatters::sizeText(1'500'000) + QStringLiteral(" de ") + DownloadFormatters::sizeText(5'000'000));

    DownloadTask task;
    EXPECT_EQ(task.speedText(), QString());
    // The fraction is cut off, not rounded: 1500.7 is shown as 1500, where rounding would give
    // 1501.
    task.speed = 1500.7;
    EXPECT_EQ(task.speedText(), DownloadFormatters::speedText(1500));
    task.speed = 0;
    // No total has been reported to this task, so the text takes it from the file's size string.
    task.file.size = QStringLiteral("2000");
    EXPECT_EQ(task.bytesProgressText(), progressBytesText(0, 2000));
    // A size that does not parse as a number counts as unknown, and both texts fall back to the
    // 300 bytes received.
    task.file.size = QStringLiteral("ilegível");
    task.bytesReceived = 300;
    EXPECT_EQ(task.bytesProgressText(), DownloadFormatters::sizeText(300));
    EXPECT_EQ(task.finishedSizeText(), DownloadFormatters::sizeText(300));

    // The first two fields are the task's state before the call, the next three are arguments to
    // applyProgress(), and the last two are the expected results.
    struct Case {
        qint64 startTotal;
        double startProgress;
        qint64 received, total, fallback;
        qint64 wantTotal;
        double wantProgress;
    };
    // Where a total is known, progress is received divided by total: 500 of 1000 gives 0.5, 500 of
    // 2000 gives 0.25, and 3000 of 2000 would give 1.5 but is cut to 1.
    const std::vector<Case> cases = {
        {0, 0.0, 10, 0, 0, 0, 0.01},        // no size: a sliver shows movement
        {0, 0.3, 10, 0, 0, 0, 0.3},         // ... and never goes back
        {0, 0.3, 0, 0, 0, 0, 0.0},          // nothing received
        {1000, 0.0, 500, 0, 0, 1000, 0.5},  // the known total is kept
        {0, 0.0, 500, 0, 2000, 2000, 0.25}, // else the fallback
        {0, 0.0, 3000, 2000, 0, 2000, 1.0}, // at most 1
    };
    for (const Case &c : cases) {
        DownloadTask t;
        t.totalBytes = c.startTotal;
        t.progress = c.startProgress;
        // Speed and remaining time (5 and 6) are stored as given, whichever way the total was
        // found.
        t.applyProgress(c.received, c.total, c.fallback, 5, 6);
        EXPECT_EQ(t.totalBytes, c.wantTotal);
        EXPECT_DOUBLE_EQ(t.progress, c.wantProgress);
        EXPECT_EQ(t.bytesReceived, c.received);
        EXPECT_EQ(t.speed, 5);
        EXPECT_EQ(t.eta, 6);
    }
}

// The list model tells views about appends, changed rows and other changes
// apart, so a row that did not change is never redrawn.
TEST(DownloadTaskListModel, AppendsChangesAndResets)
{
    DownloadTaskListModel model;
    QList<DownloadTask> tasks;
    for (int i = 0; i < 3; ++i) {
        DownloadTask task;
        task.id = QUuid::createUuid();
        task.file.name = QStringLiteral("t%1").arg(i);
        tasks.append(task);
    }
    int inserted = 0;
    int resets = 0;
    QList<std::pair<int, int>> changed;
    // Connections without a receiver object call the lambda directly during the emit, so the
    // counters can be checked as soon as publish() returns.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int, int) { ++inserted; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &a, const QModelIndex &b) { changed.append({a.row(), b.row()}); });

    // Three new rows at the end are announced as one insertion, not three.
    model.publish(tasks);
    EXPECT_EQ(inserted, 1);
    tasks[1].progress = 0.5;
    model.publish(tasks);
    model.publish(tasks); // nothing changed: nothing said
    EXPECT_EQ(changed, (QList<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(model.index(1).data(DownloadTaskListModel::ProgressRole).toDouble(), 0.5);
    // The order becomes t2, t0, t1. That is neither an append nor a change within a row, so the
    // model resets as a whole.
    tasks.move(2, 0);
    model.publish(tasks);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.index(0).data(DownloadTaskListModel::NameRole).toString(), QStringLiteral("t2"));
    // Four lists were published, but the unchanged one does not count: one append, one changed row
    // and one reset make 3.
    EXPECT_EQ(model.updateCount(), 3);
}
