/*
 * Checks how progress and pending records move through the manager: queued reports are merged into
 * one publication, the stored byte count follows in coarse steps, and a checkpoint writes records
 * that a restore can read back. Tasks started through the helper are held at the host's gate
 * before their body, so the counts come from the tests' own queueProgress calls and not from a
 * stream. Progress is applied later by the event loop, which is why a wait follows each batch of
 * reports before values are read. The restore and parts tests build their records by hand instead.
 */
#include "DownloadManagerFixture.h"
#include "downloads/engine/SegmentManifest.h"
#include "DownloadQueueHost.h"

using namespace kovi::test;

class DownloadProgressCoalescingTest : public DownloadManagerFixture {
protected:
    void SetUp() override
    {
        DownloadManagerFixture::SetUp();
        // Set after the base set-up and in force for every download of these tests until one of
        // them lifts it.
        host.setHold(DownloadQueueHost::Hold::beforeBody);
    }
    // A task that is downloading, held before its body.
    QUuid downloadingTask(const std::string &name, qint64 size)
    {
        host.addFile(name, std::string(std::size_t(size), 'x'));
        manager->enqueueFile(linkFile(host, name, size), destination());
        const QUuid id = lastTaskID();
        // EXPECT is needed here, since a failed ASSERT returns without a value and cannot be used
        // in a function that returns an id.
        EXPECT_TRUE(waitForState(id, DownloadTask::State::downloading));
        EXPECT_TRUE(waitUntil([&] { return host.gate().waiting() >= 1; }));
        return id;
    }
};

// Many reports of several tasks reach the list as one publication with the
// newest values of each; reports for tasks no longer downloading are dropped.
TEST_F(DownloadProgressCoalescingTest, ReportsAreAppliedTogetherWithTheNewestValues)
{
    const QUuid a = downloadingTask("a.bin", 1000);
    const QUuid b = downloadingTask("b.bin", 2000);
    const QUuid paused = downloadingTask("c.bin", 3000);
    manager->pause(paused);
    // What the streams reported themselves (their phase, their first count) lands first.
    for (const QUuid &id : {a, b}) {
        ASSERT_TRUE(waitUntil([&] { return manager->task(id)->phaseMessage == QStringLiteral("Baixando"); }));
    }
    // A condition that is never true just keeps the event loop running for the given time, so late
    // reports of the streams land before the counters are read.
    waitUntil([] { return false; }, 100);

    // Both counters are read once things are quiet, because the checks below demand an increase of
    // exactly one.
    const qint64 publishedBefore = manager->publishCount();
    const qint64 modelBefore = manager->taskModel()->updateCount();
    // The loop never returns to the event loop, so all 300 reports pile up. Only the last of each
    // task should count: 100 of 1000 bytes for the first, which is a progress of 0.1, and 200 of
    // 2000 for the second.
    for (int i = 1; i <= 100; ++i) {
        manager->queueProgress(a, i, 1000, 10.0 * i, 1.0);
        manager->queueProgress(b, 2 * i, 2000, 20.0 * i, 2.0);
        manager->queueProgress(paused, 3 * i, 3000, 30.0 * i, 3.0);
    }
    // Queueing alone publishes nothing.
    EXPECT_EQ(manager->publishCount(), publishedBefore);
    ASSERT_TRUE(waitUntil([&] { return manager->task(a)->bytesReceived == 100; }));
    EXPECT_EQ(manager->publishCount(), publishedBefore + 1);
    EXPECT_EQ(manager->taskModel()->updateCount(), modelBefore + 1);
    EXPECT_EQ(manager->task(a)->bytesReceived, 100);
    EXPECT_EQ(manager->task(a)->speed, 1000.0);
    EXPECT_DOUBLE_EQ(manager->task(a)->progress, 0.1);
    EXPECT_EQ(manager->task(b)->bytesReceived, 200);
    EXPECT_EQ(manager->task(paused)->speed, 0);
    EXPECT_EQ(manager->task(paused)->eta, 0);
    // 300 is what the last dropped report carried; seeing it would mean a paused task still takes
    // progress.
    EXPECT_NE(manager->task(paused)->bytesReceived, 300);
}

// The pending record's byte count moves in steps of 256 MiB.
TEST_F(DownloadProgressCoalescingTest, TheRecordIsWrittenEvery256MiB)
{
    // The file has only 1000 bytes. The reports below claim gigabytes, which works because the
    // body is held and sends no counts of its own.
    const QUuid id = downloadingTask("grande.bin", 1000);
    struct Step {
        qint64 received;
        qint64 stored;
    };
    const qint64 mib = 1024 * 1024;
    // The step is measured from the last stored count: 500 MiB is only 244 past 256, so the record
    // stays at 256, while 512 completes the next step.
    const std::vector<Step> steps = {
        {100 * mib, 0}, {200 * mib, 0}, {256 * mib, 256 * mib}, {500 * mib, 256 * mib}, {512 * mib, 512 * mib},
    };
    for (const Step &step : steps) {
        const qint64 published = manager->publishCount();
        manager->queueProgress(id, step.received, 4096 * mib, 1, 1);
        // Each report must be published before the next is queued; merged reports would skip the
        // steps in between.
        ASSERT_TRUE(waitUntil([&] { return manager->publishCount() > published; }));
        EXPECT_EQ(store->find(id)->bytesTransferred, step.stored) << step.received;
        EXPECT_EQ(manager->task(id)->persistenceCheckpointBytes, step.stored);
    }
}

// At quit, waiting and downloading tasks become interrupted records with their
// bytes; a paused one stays paused; a restore of a listed id adds nothing.
TEST_F(DownloadProgressCoalescingTest, CheckpointAtQuitAndRestoreOfListedIDs)
{
    // The first download keeps the only permit while it is held, so the two enqueued after it have
    // to wait.
    defaults->setInteger(SettingKeys::maxConcurrent, 1);
    const QUuid running = downloadingTask("um.bin", 1000);
    host.addFile("dois.bin", std::string(10, 'd'));
    manager->enqueueFile(linkFile(host, "dois.bin", 10), destination());
    const QUuid waiting = lastTaskID();
    host.addFile("tres.bin", std::string(10, 't'));
    manager->enqueueFile(linkFile(host, "tres.bin", 10), destination());
    const QUuid paused = lastTaskID();
    manager->pause(paused);
    // 400 bytes are far below the step at which progress alone is stored, so finding them in the
    // record proves that the checkpoint wrote them.
    manager->queueProgress(running, 400, 1000, 1, 1);
    ASSERT_TRUE(waitUntil([&] { return manager->task(running)->bytesReceived == 400; }));

    manager->checkpointActiveTransfers();
    // A second store opened on the same file sees what reached the disk, not what the manager's
    // store holds in memory.
    TransferPersistenceStore reread(store->fileURL());
    EXPECT_EQ(reread.find(running)->status, PendingTransfer::PendingStatus::interrupted);
    EXPECT_EQ(reread.find(running)->bytesTransferred, 400);
    EXPECT_EQ(reread.find(waiting)->status, PendingTransfer::PendingStatus::interrupted);
    EXPECT_EQ(reread.find(waiting)->bytesTransferred, 0);
    EXPECT_EQ(reread.find(paused)->status, PendingTransfer::PendingStatus::paused);

    // Resuming every pending transfer while they are listed queues nothing twice.
    for (const PendingTransfer &record : reread.allTransfers())
        EXPECT_FALSE(manager->restorePending(record));
    // Still the three tasks enqueued above, with none doubled by the refused restores.
    EXPECT_EQ(manager->tasks().size(), 3);
}

// Restore rules: an upload record or an unknown account gives nothing; a direct
// link needs no account; an interrupted record comes back and starts.
TEST_F(DownloadProgressCoalescingTest, RestoreNeedsAFileAndAnAccountOrADirectLink)
{
    PendingTransfer upload;
    upload.id = QUuid::createUuid();
    upload.type = PendingTransfer::TransferType::upload;
    upload.fileName = QStringLiteral("enviar.bin");
    upload.localPath = destination();
    upload.status = PendingTransfer::PendingStatus::interrupted;
    EXPECT_FALSE(manager->restorePending(upload));

    PendingTransfer drive;
    drive.id = QUuid::createUuid();
    drive.fileName = QStringLiteral("conta.bin");
    drive.driveFileID = QStringLiteral("conta");
    drive.driveMimeType = QStringLiteral("application/octet-stream");
    drive.localPath = destination();
    drive.accountEmail = QStringLiteral("outra@example.com");
    drive.status = PendingTransfer::PendingStatus::interrupted;
    EXPECT_FALSE(manager->restorePending(drive));
    // The same record is accepted once its account is known, and the upper-case spelling shows
    // that case does not matter in the match.
    drive.accountEmail = account.toUpper();
    EXPECT_TRUE(manager->restorePending(drive));
    // The id is listed by now, so a second restore is refused.
    EXPECT_FALSE(manager->restorePending(drive));

    // Lifted before the restore, since the restored link starts on its own and must be able to
    // finish.
    host.setHold(DownloadQueueHost::Hold::none);
    host.addFile("link.bin", std::string(50, 'l'));
    const DriveFile link = linkFile(host, "link.bin", 50);
    PendingTransfer shared;
    shared.id = QUuid::createUuid();
    shared.fileName = link.name;
    shared.driveFileID = link.id;
    shared.driveMimeType = link.mimeType;
    shared.driveSizeString = link.size;
    shared.directDownloadURL = link.directDownloadURL;
    shared.localPath = destination();
    shared.status = PendingTransfer::PendingStatus::interrupted;
    EXPECT_TRUE(manager->restorePending(shared));
    EXPECT_EQ(manager->task(shared.id)->accountEmail, QString());
    // Nobody calls resume here: an interrupted record is queued by the restore itself.
    ASSERT_TRUE(waitForState(shared.id, DownloadTask::State::done));
}

// The parts folder of a pending download survives the purge of old parts; one
// that no record names does not.
TEST_F(DownloadProgressCoalescingTest, PendingRecordsKeepTheirPartsFolders)
{
    PendingTransfer record;
    record.id = QUuid::createUuid();
    record.fileName = QStringLiteral("video.mkv");
    record.driveFileID = QStringLiteral("video");
    record.driveMimeType = QStringLiteral("video/x-matroska");
    // Differs from the file name on purpose, as after a rename for a conflict, to show which of
    // the two names the parts folder belongs to.
    record.resolvedLocalName = QStringLiteral("video (2).mkv");
    record.localPath = destination();
    record.status = PendingTransfer::PendingStatus::paused;
    store->upsert(record);
    const QString parts = destination() + QStringLiteral("/.kovi_parts/");
    // The folder's name is derived from the full destination path, so the record is matched
    // through its folder and its resolved name.
    EXPECT_TRUE(DownloadManager::pendingRecordKeepsPartsFolder(
        *store, parts + partsDirectoryName(destinationFile(QStringLiteral("video (2).mkv")))));
    // The plain file name does not protect a folder when a resolved name is set.
    EXPECT_FALSE(DownloadManager::pendingRecordKeepsPartsFolder(
        *store, parts + partsDirectoryName(destinationFile(QStringLiteral("video.mkv")))));
    // With the record gone, the folder that was kept a moment ago is free to be purged.
    store->remove(record.id);
    EXPECT_FALSE(DownloadManager::pendingRecordKeepsPartsFolder(
        *store, parts + partsDirectoryName(destinationFile(QStringLiteral("video (2).mkv")))));
}
