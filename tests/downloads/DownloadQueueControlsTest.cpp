#include "downloads/engine/DownloadWorkingFiles.h"
#include "downloads/engine/TransferPresets.h"
#include "DownloadManagerFixture.h"
#include "DownloadQueueHost.h"

#include <QDirIterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

using namespace kovi::test;

namespace {

std::string bodyOf(std::size_t size, char seed)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = char(seed + (i * 7) % 31);
    return body;
}

// Working files of downloads left in a folder (incoming streams, parts folders).
QStringList workingFiles(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name.startsWith(QLatin1String(".kovi")))
            found.append(name);
    }
    return found;
}

// Where a run is when a control lands: waiting for a permit, in the conflict
// check, reading the account's cached token, probing a link without a size,
// waiting before another attempt, halfway through the body.
enum class Stage { waiting, conflictCheck, tokenRead, probing, retryWait, midTransfer };

const char *stageName(Stage stage)
{
    switch (stage) {
    case Stage::waiting:
        return "waiting";
    case Stage::conflictCheck:
        return "conflict-check";
    case Stage::tokenRead:
        return "token-read";
    case Stage::probing:
        return "probing";
    case Stage::retryWait:
        return "retry-wait";
    case Stage::midTransfer:
        return "mid-transfer";
    }
    return "?";
}

constexpr Stage everyStage[] = {Stage::waiting,   Stage::conflictCheck, Stage::tokenRead,
                                Stage::probing,   Stage::retryWait,     Stage::midTransfer};

}

class DownloadQueueControlsTest : public DownloadManagerFixture {
protected:
    // Puts a task of `name` at `stage` and answers its id. At the waiting stage a
    // first download holds the only permit at the gate. The token read needs a
    // Drive file; every other stage uses a direct link of the host.
    QUuid taskAtStage(Stage stage, const std::string &name, const std::string &content)
    {
        switch (stage) {
        case Stage::waiting: {
            host.addFile(name, content);
            defaults->setInteger(SettingKeys::maxConcurrent, 1);
            host.setHold(DownloadQueueHost::Hold::beforeBody);
            host.addFile("primeiro.bin", bodyOf(2000, 'p'));
            manager->enqueueFile(linkFile(host, "primeiro.bin", 2000), destination());
            manager->enqueueFile(linkFile(host, name, qint64(content.size())), destination());
            EXPECT_TRUE(waitUntil([&] { return manager->downloadSemaphore().waitingCount() == 1; }));
            break;
        }
        case Stage::conflictCheck:
            host.addFile(name, content);
            conflictChecks.hold();
            manager->enqueueFile(linkFile(host, name, qint64(content.size())), destination());
            EXPECT_TRUE(waitUntil([&] { return conflictChecks.held() == 1; }));
            break;
        case Stage::tokenRead:
            tokens.reads.hold();
            manager->enqueueFile(driveFile("arquivo-" + std::string(stageName(stage)), name, fakes::bytesOf(content)),
                                 destination(), account);
            EXPECT_TRUE(waitUntil([&] { return tokens.reads.held() == 1; }));
            break;
        case Stage::probing:
            host.addFile(name, content);
            host.setHold(DownloadQueueHost::Hold::beforeBody);
            manager->enqueueFile(linkFile(host, name, 0), destination());
            EXPECT_TRUE(waitUntil([&] { return host.gate().waiting() >= 1; }));
            EXPECT_EQ(host.ranges(name), std::vector<std::string>{"bytes=0-0"});
            break;
        case Stage::retryWait:
            // The host does not have the file yet: the first attempt fails and
            // the run waits before the next one.
            retryWaits.emplace(heldSleeper);
            manager->enqueueFile(linkFile(host, name, qint64(content.size())), destination());
            EXPECT_TRUE(waitUntil([&] { return heldSleeper.waitingCount() == 1; }));
            EXPECT_EQ(manager->task(lastTaskID())->phaseMessage, QStringLiteral("Tentando novamente"));
            host.addFile(name, content);
            break;
        case Stage::midTransfer:
            host.addFile(name, content);
            host.setHold(DownloadQueueHost::Hold::midBody);
            manager->enqueueFile(linkFile(host, name, qint64(content.size())), destination());
            EXPECT_TRUE(waitUntil([&] { return host.gate().waiting() >= 1; }));
            break;
        }
        return lastTaskID();
    }

    // Lets every held wait of a stage go on (the stop of a control ends the rest).
    void releaseStage()
    {
        conflictChecks.release();
        tokens.reads.release();
    }

    bool runEnded(const QUuid &id)
    {
        return waitUntil([&] {
            const std::optional<DownloadTask> task = manager->task(id);
            return task && (!task->asyncTask || task->asyncTask->isFinished());
        });
    }

    // Retry waits that last until a control stops them.
    ManualSleeper heldSleeper{ManualSleeper::Mode::waitForAdvance};
    std::optional<Async::ScopedSleeper> retryWaits;
};

// Pause then resume (twice, quickly) at each stage: the task ends paused with its
// record paused (also after the checkpoint at quit), with no history and no
// notice; it resumes to a complete file, was never fetched by two runs at once,
// and every permit is back.
TEST_F(DownloadQueueControlsTest, PauseAndResumeAtEveryStage)
{
    for (Stage stage : everyStage) {
        SCOPED_TRACE(stageName(stage));
        const std::string name = std::string("pausa-") + stageName(stage) + ".bin";
        const std::string content = bodyOf(300'000, 'a');
        const QUuid id = taskAtStage(stage, name, content);
        if (stage == Stage::midTransfer) {
            // The first half is on disk before the pause lands.
            ASSERT_TRUE(waitUntil([&] {
                QDirIterator it(destination(), {QStringLiteral(".kovi-incoming-*")}, QDir::Files | QDir::Hidden);
                return it.hasNext() && QFileInfo(it.next()).size() >= qint64(content.size() / 2);
            }));
        }

        manager->pause(id);
        EXPECT_EQ(manager->task(id)->status.state, DownloadTask::State::paused);
        EXPECT_EQ(manager->task(id)->phaseMessage, QStringLiteral("Pausado"));
        releaseStage();
        ASSERT_TRUE(runEnded(id));
        waitUntil([] { return false; }, 20); // phase texts and progress posted by the run
        EXPECT_EQ(manager->task(id)->status.state, DownloadTask::State::paused);
        EXPECT_EQ(manager->task(id)->phaseMessage, QStringLiteral("Pausado"));
        ASSERT_TRUE(store->find(id).has_value());
        EXPECT_EQ(store->find(id)->status, PendingTransfer::PendingStatus::paused);
        EXPECT_TRUE(historyOf(QString::fromStdString(name)).isEmpty());
        EXPECT_EQ(noticesFor(QString::fromStdString(name)), 0);
        if (stage == Stage::midTransfer) {
            EXPECT_TRUE(manager->task(id)->resumeData.has_value());
        }
        if (stage != Stage::waiting) { // the first download still holds its permit there
            ASSERT_TRUE(waitIdle());
            expectNoTaskWithoutARun();
        }
        retryWaits.reset();

        host.gate().open();
        manager->resume(id);
        manager->resume(id); // a second click while the first is on its way changes nothing
        EXPECT_EQ(store->find(id)->status, PendingTransfer::PendingStatus::waiting);
        ASSERT_TRUE(waitForState(id, DownloadTask::State::done));
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(readFile(destinationFile(QString::fromStdString(name))).toStdString(), content);
        EXPECT_FALSE(manager->task(id)->resumeData.has_value());
        if (stage == Stage::midTransfer) {
            const std::vector<std::string> ranges = host.ranges(name);
            ASSERT_EQ(ranges.size(), 2u);
            EXPECT_EQ(ranges[0], "");
            EXPECT_EQ(ranges[1].rfind("bytes=", 0), 0u);
            EXPECT_NE(ranges[1], "bytes=0-");
        }
        ASSERT_EQ(historyOf(QString::fromStdString(name)).size(), 1);
        EXPECT_EQ(historyOf(QString::fromStdString(name)).first().statusRaw, QStringLiteral("completed"));
        EXPECT_EQ(noticesFor(QString::fromStdString(name)), 1);
        EXPECT_EQ(host.mostInFlightOfOneFile(), 1);
        EXPECT_EQ(manager->downloadSemaphore().inUse(), 0);
        EXPECT_EQ(globalDownloadSemaphore().inUse(), 0);
        EXPECT_TRUE(manager->destinationReservations().isEmpty());
        EXPECT_TRUE(workingFiles(destination()).isEmpty()) << workingFiles(destination()).join(u',').toStdString();
        expectNoTaskWithoutARun();
        host.gate().close();
        manager->clearFinished();
    }
}

// A pause lands after the k-th change the queue publishes, for k = 1, 2, ...
// until the file is done first, so it meets the run wherever it waits: for its
// permit, the conflict check, the token, the probe, the stream, the install.
// Each time the run ends as a pause: paused, "Pausado", the record paused
// through the checkpoint at quit, no history; the resume completes it once.
TEST_F(DownloadQueueControlsTest, APauseAfterAnyChangeEndsAsAPause)
{
    struct Variant {
        const char *label;
        bool drive; // a Drive file (token read) or a direct link without a size (probe)
    };
    for (const Variant &variant : {Variant{"arquivo do Drive", true}, Variant{"link sem tamanho", false}}) {
        int pausedRounds = 0;
        for (int k = 1;; ++k) {
            SCOPED_TRACE(std::string(variant.label) + ", pausa após a publicação " + std::to_string(k));
            ASSERT_LT(k, 400);
            const std::string name = std::string(variant.drive ? "drive-" : "link-") + std::to_string(k) + ".bin";
            const std::string content = bodyOf(50'000, char('a' + k % 20));
            const QMetaObject::Connection pauser = pauseAfterChange(k);
            if (variant.drive) {
                manager->enqueueFile(driveFile("arquivo-" + std::to_string(k), name, fakes::bytesOf(content)),
                                     destination(), account);
            } else {
                host.addFile(name, content);
                manager->enqueueFile(linkFile(host, name, 0), destination());
            }
            const QUuid id = lastTaskID();
            ASSERT_TRUE(waitIdle());
            waitUntil([] { return false; }, 5); // a pause posted by the last change
            QObject::disconnect(pauser);
            const QString fileName = QString::fromStdString(name);
            if (manager->task(id)->status.state == DownloadTask::State::done) {
                EXPECT_EQ(readFile(destinationFile(fileName)).toStdString(), content);
                manager->clearFinished();
                break;
            }
            ++pausedRounds;
            ASSERT_EQ(manager->task(id)->status.state, DownloadTask::State::paused)
                << manager->task(id)->status.rawValue().toStdString();
            EXPECT_TRUE(historyOf(fileName).isEmpty());
            EXPECT_EQ(noticesFor(fileName), 0);
            expectNoTaskWithoutARun();

            manager->resume(id);
            ASSERT_TRUE(waitForState(id, DownloadTask::State::done))
                << manager->task(id)->status.failureMessage.toStdString();
            ASSERT_TRUE(waitIdle());
            EXPECT_EQ(readFile(destinationFile(fileName)).toStdString(), content);
            ASSERT_EQ(historyOf(fileName).size(), 1);
            EXPECT_EQ(historyOf(fileName).first().statusRaw, QStringLiteral("completed"));
            EXPECT_FALSE(store->find(id).has_value());
            EXPECT_TRUE(waitUntil([&] { return workingFiles(destination()).isEmpty(); }, 3000))
                << workingFiles(destination()).join(u',').toStdString();
            manager->clearFinished();
        }
        EXPECT_GE(pausedRounds, 3) << variant.label;
    }
}

// Cancel at each stage, and of a paused task: cancelled, no record, no history
// of a run that never began, no working files, permits and reservations back.
TEST_F(DownloadQueueControlsTest, CancelAtEveryStage)
{
    constexpr int rounds = int(std::size(everyStage)) + 1;
    for (int round = 0; round < rounds; ++round) {
        const bool pausedFirst = round == rounds - 1;
        const Stage stage = pausedFirst ? Stage::midTransfer : everyStage[round];
        SCOPED_TRACE(pausedFirst ? "paused" : stageName(stage));
        const std::string name = "cancela-" + std::to_string(round) + ".bin";
        const QUuid id = taskAtStage(stage, name, bodyOf(300'000, 'c'));
        if (pausedFirst) {
            manager->pause(id);
            ASSERT_TRUE(runEnded(id));
            EXPECT_FALSE(manager->destinationReservations().isEmpty());
        }
        manager->cancel(id);
        EXPECT_EQ(manager->task(id)->status.state, DownloadTask::State::cancelled);
        EXPECT_FALSE(store->find(id).has_value());
        releaseStage();
        host.gate().open();
        ASSERT_TRUE(waitIdle());
        retryWaits.reset();
        waitUntil([&] { return workingFiles(destination()).isEmpty(); }, 3000);
        EXPECT_EQ(manager->task(id)->status.state, DownloadTask::State::cancelled);
        EXPECT_FALSE(QFileInfo::exists(destinationFile(QString::fromStdString(name))));
        EXPECT_TRUE(workingFiles(destination()).isEmpty()) << workingFiles(destination()).join(u',').toStdString();
        EXPECT_EQ(manager->downloadSemaphore().inUse(), 0);
        EXPECT_EQ(globalDownloadSemaphore().inUse(), 0);
        EXPECT_TRUE(manager->destinationReservations().isEmpty());
        EXPECT_EQ(registry.count(), 0);
        EXPECT_EQ(noticesFor(QString::fromStdString(name)), 0);
        EXPECT_FALSE(store->find(id).has_value());
        expectNoTaskWithoutARun();
        if (stage == Stage::waiting && !pausedFirst) {
            EXPECT_TRUE(historyOf(QString::fromStdString(name)).isEmpty()); // it never ran
        }
        host.gate().close();
        manager->clearFinished();
    }
}

// Retry of a failed file starts it afresh; clear finished keeps failed, paused
// and waiting tasks in their order.
TEST_F(DownloadQueueControlsTest, RetryAndClearFinished)
{
    defaults->setInteger(SettingKeys::maxDownloadRetries, 1);
    manager->enqueueFile(linkFile(host, "falta.bin", 1000), destination());
    const QUuid failed = lastTaskID();
    ASSERT_TRUE(waitForState(failed, DownloadTask::State::failed));
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(store->find(failed).has_value());

    host.addFile("ok.bin", bodyOf(1000, 'o'));
    manager->enqueueFile(linkFile(host, "ok.bin", 1000), destination());
    const QUuid done = lastTaskID();
    ASSERT_TRUE(waitForState(done, DownloadTask::State::done));

    host.setHold(DownloadQueueHost::Hold::beforeBody);
    host.addFile("pausado.bin", bodyOf(1000, 'p'));
    manager->enqueueFile(linkFile(host, "pausado.bin", 1000), destination());
    const QUuid paused = lastTaskID();
    ASSERT_TRUE(waitUntil([&] { return host.gate().waiting() >= 1; }));
    manager->pause(paused);
    ASSERT_TRUE(waitIdle());

    manager->clearFinished();
    ASSERT_EQ(manager->tasks().size(), 2);
    EXPECT_EQ(manager->tasks()[0].id, failed);
    EXPECT_EQ(manager->tasks()[1].id, paused);

    host.addFile("falta.bin", bodyOf(1000, 'f'));
    host.setHold(DownloadQueueHost::Hold::none);
    manager->retry(failed);
    EXPECT_TRUE(manager->task(failed)->status.isActive());
    EXPECT_EQ(manager->task(failed)->bytesReceived, 0);
    ASSERT_TRUE(store->find(failed).has_value());
    ASSERT_TRUE(waitForState(failed, DownloadTask::State::done));
    EXPECT_EQ(readFile(destinationFile(QStringLiteral("falta.bin"))).toStdString(), bodyOf(1000, 'f'));
    manager->retry(failed); // not failed any more: nothing happens
    EXPECT_EQ(manager->task(failed)->status.state, DownloadTask::State::done);
}

// A paused segmented download keeps its parts across a restart of the
// application: the restored task resumes and fetches only what was missing.
TEST_F(DownloadQueueControlsTest, APausedSegmentedDownloadKeepsItsPartsAcrossARestart)
{
    QStringList workingFilesLeft;
    const qint64 size = 80 * 1024 * 1024 + 12345;
    const auto content = fakes::patternBytes(size, 7);
    DriveFile file = driveFile("grande", "grande.bin", content);
    fakes::BodyFaults slow;
    slow.bytesPerSecond = 12 * 1024 * 1024;
    server.setBodyFaults(slow);
    manager->enqueueFile(file, destination(), account);
    const QUuid id = lastTaskID();
    ASSERT_TRUE(waitUntil([&] { return manager->task(id)->bytesReceived >= 16 * 1024 * 1024; }, 30000));
    manager->pause(id);
    ASSERT_TRUE(waitIdle(30000));
    EXPECT_EQ(manager->task(id)->status.state, DownloadTask::State::paused);
    EXPECT_FALSE(workingFiles(destination()).isEmpty());

    // Quit and start again.
    manager->checkpointActiveTransfers();
    store->flushSynchronously();
    manager.reset();
    store = std::make_unique<TransferPersistenceStore>(home.filePath(QStringLiteral("pending_transfers.json")));
    manager = makeManager();
    const std::optional<PendingTransfer> record = store->find(id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->status, PendingTransfer::PendingStatus::paused);
    EXPECT_GT(record->bytesTransferred, 0);
    EXPECT_TRUE(manager->restorePending(*record));
    EXPECT_FALSE(manager->restorePending(*record));
    EXPECT_EQ(manager->tasks().size(), 1);

    server.clearFaults();
    server.setBodyFaults({});
    const std::size_t before = server.requests().size();
    manager->resume(id);
    ASSERT_TRUE(waitForState(id, DownloadTask::State::done, 60000));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(localFileSize(destinationFile(QStringLiteral("grande.bin"))), size);
    qint64 fetchedAgain = 0;
    const std::vector<fakes::RecordedRequest> requests = server.requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
        const std::string range = requests[i].header("Range");
        if (range.rfind("bytes=", 0) != 0 || range == "bytes=0-0")
            continue;
        const std::string spec = range.substr(6);
        const std::size_t dash = spec.find('-');
        fetchedAgain += std::stoll(spec.substr(dash + 1)) - std::stoll(spec.substr(0, dash)) + 1;
    }
    EXPECT_GT(fetchedAgain, 0);
    EXPECT_LT(fetchedAgain, size - 8 * 1024 * 1024);
    // The parts are gone with the run (the empty parts root may stay).
    QStringList partsLeft = QDir(destinationFile(QStringLiteral(".kovi_parts")))
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    partsLeft.removeAll(QStringLiteral("CACHEDIR.TAG"));
    EXPECT_TRUE(partsLeft.isEmpty()) << partsLeft.join(u',').toStdString();
    workingFilesLeft = workingFiles(destination());
    workingFilesLeft.removeAll(QStringLiteral(".kovi_parts"));
    EXPECT_TRUE(workingFilesLeft.isEmpty()) << workingFilesLeft.join(u',').toStdString();
    EXPECT_FALSE(store->find(id).has_value());
}

// A single stream paused halfway keeps its bytes in a hidden file beside the
// destination that only the run's memory names. After a restart nothing names
// it any more: the launch sweep of the pending download's folder takes it away,
// and the restored task, which starts over, leaves only the finished file.
TEST_F(DownloadQueueControlsTest, APausedSingleStreamLeavesNoOrphanedPartialAfterARestart)
{
    const std::string name = "sozinho.bin";
    const std::string content = bodyOf(300'000, 's');
    const QUuid id = taskAtStage(Stage::midTransfer, name, content);
    QString partial;
    ASSERT_TRUE(waitUntil([&] {
        QDirIterator it(destination(), {QStringLiteral(".kovi-incoming-*")}, QDir::Files | QDir::Hidden);
        if (!it.hasNext())
            return false;
        partial = it.next();
        return QFileInfo(partial).size() >= qint64(content.size() / 2);
    }));
    manager->pause(id);
    ASSERT_TRUE(runEnded(id));
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(manager->task(id)->resumeData.has_value());
    EXPECT_EQ(manager->task(id)->resumeData->partialPath, partial);

    // Quit and start again, a while later: the partial is an earlier process's.
    manager->checkpointActiveTransfers();
    store->flushSynchronously();
    manager.reset();
    struct timespec earlier[2] {};
    earlier[0].tv_sec = earlier[1].tv_sec = ::time(nullptr) - 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(partial).constData(), earlier, 0), 0);
    store = std::make_unique<TransferPersistenceStore>(home.filePath(QStringLiteral("pending_transfers.json")));
    manager = makeManager();
    const std::optional<PendingTransfer> record = store->find(id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->status, PendingTransfer::PendingStatus::paused);
    sweepDownloadLeftoversAtLaunch({record->localPath});
    EXPECT_FALSE(QFileInfo::exists(partial));
    ASSERT_TRUE(manager->restorePending(*record));

    host.gate().open();
    host.setHold(DownloadQueueHost::Hold::none);
    manager->resume(id);
    ASSERT_TRUE(waitForState(id, DownloadTask::State::done));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readFile(destinationFile(QString::fromStdString(name))).toStdString(), content);
    EXPECT_TRUE(workingFiles(destination()).isEmpty()) << workingFiles(destination()).join(u',').toStdString();
}
