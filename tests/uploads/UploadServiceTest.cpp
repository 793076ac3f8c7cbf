// The upload subsystem as the application holds it: it takes the shell's slot
// for the upload queue while it lives, rebuilds records at launch the way the
// shell asks (paused ones stay paused), checkpoints running uploads at quit into
// the real record file, asks "Pasta já existe no Drive" through its prompt, and
// hosts the dialog over a window.

#include "support/QmlViewHarness.h"
#include "uploads/UploadQueueFixture.h"
#include "uploads/manager/UploadService.h"

#include <QDir>
#include <QFile>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace uploadtest;
using State = UploadTask::State;

namespace {

// An inert queue that fills the slot before and after a service's lifetime. It refuses every
// record and reports nothing held or active, and its address is what a test compares to see
// whether the slot was given back.
class NoQueue final : public PendingTransferQueue
{
public:
    void checkpointActiveTransfers() override {}
    bool restorePending(const PendingTransfer &) override { return false; }
    bool holdsTransfer(const QUuid &) const override { return false; }
    bool hasActiveTransfers() const override { return false; }
};

class UploadServiceTest : public UploadQueueFixture
{
protected:
    // Order matters here: open questions are cancelled first, then the tasks, and the service is
    // destroyed only once no task has running work. The base fixture comes down last because the
    // service was built over its store, sessions and conflict checker. A test that has already
    // reset the service skips straight to the end.
    void TearDown() override
    {
        if (service) {
            // Looped rather than called once, so that a further question appearing after a cancel
            // is dismissed too.
            while (service->folderConflictPrompt()->shown())
                service->folderConflictPrompt()->cancel();
            service->manager().cancelAll();
            // Cancelling does not by itself prove that work has stopped, so each listed task is
            // polled. EXPECT rather than ASSERT lets the rest of the teardown run after a timeout.
            EXPECT_TRUE(waitUntil([&] {
                for (const UploadTask &listed : service->manager().tasks())
                    if (service->manager().hasRunningWork(listed.id))
                        return false;
                return true;
            }));
        }
        service.reset();
        UploadQueueFixture::TearDown();
    }
    void makeService()
    {
        UploadServices services;
        services.addHistoryEntry = [this](const UploadHistoryRecord &record) { history.push_back(record); };
        services.storage = [] { return std::optional<DriveStorageInfo>(); };
        services.refreshStorage = []() -> QCoro::Task<void> { co_return; };
        services.describeConflict = [this](QString local, ExistingDriveFileInfo existing) {
            return checker.checkUploadConflict(std::move(local), std::move(existing));
        };
        // The service receives the address of the slot pointer, not its value, which is what lets
        // it replace the pointer and later restore it.
        service = std::make_unique<UploadService>(
            UploadQueue::Setup{UploadManager::Dependencies{*store, tokens, *conflicts, *defaults, [] { return false; },
                                                           [] { return kAccount; },
                                                           [] { return QStringList{kAccount}; }},
                               std::move(services), DriveUploadProtocol::Sessions{&session, &simpleSession, &session}},
            &slot);
    }
    // Builds an upload record with a new id on each call, so two records over the same path remain
    // distinct. No byte count is filled in.
    PendingTransfer recordOf(const QString &path, PendingTransfer::PendingStatus status)
    {
        PendingTransfer record;
        record.id = QUuid::createUuid();
        record.type = PendingTransfer::TransferType::upload;
        record.fileName = QFileInfo(path).fileName();
        record.localPath = path;
        record.driveFolderID = QStringLiteral("pasta");
        record.accountEmail = kAccount;
        record.startedAt = QDateTime::currentDateTimeUtc();
        record.status = status;
        return record;
    }

    NoQueue standIn;
    PendingTransferQueue *slot = &standIn;
    std::unique_ptr<UploadService> service;
};

TEST_F(UploadServiceTest, ItStandsInTheShellsSlotWhileItLives)
{
    EXPECT_EQ(UploadService::current(), nullptr);
    makeService();
    EXPECT_EQ(slot, service.get());
    EXPECT_EQ(UploadService::current(), service.get());
    EXPECT_EQ(service->taskList()->rowCount(), 0);
    service.reset();
    EXPECT_EQ(slot, &standIn) << "the stand-in is back";
    EXPECT_EQ(UploadService::current(), nullptr);
}

TEST_F(UploadServiceTest, RecordsComeBackAsTheShellAsksAndRunningOnesAreCheckpointedAtQuit)
{
    makeService();
    // With the chunk size set to 1 MiB below, 6 MiB + 7 bytes makes six full chunks and a last one
    // of 7 bytes, leaving plenty unsent when the gate holds.
    const QByteArray bytes = patternBytes(6 * kMiB + 7, 3);
    const QString paused = writeFile(QStringLiteral("pausado.bin"), patternBytes(100, 1));
    const QString interrupted = writeFile(QStringLiteral("interrompido.bin"), bytes);
    const PendingTransfer pausedRecord = recordOf(paused, PendingTransfer::PendingStatus::paused);
    const PendingTransfer interruptedRecord = recordOf(interrupted, PendingTransfer::PendingStatus::interrupted);
    // Shares the paused file's path but has its own id, so its refusal further down comes from its
    // type and not from a duplicate id.
    PendingTransfer download = recordOf(paused, PendingTransfer::PendingStatus::interrupted);
    download.type = PendingTransfer::TransferType::download;
    for (const PendingTransfer &record : {pausedRecord, interruptedRecord})
        store->upsert(record);

    // Hold the large file's chunks so that it is still running at "quit".
    service->queue().protocol().setChunkSizeOverride(1 * kMiB);
    fakes::FakeDriveUploads::Fault hold;
    hold.target = fakes::FakeDriveUploads::Target::chunk;
    hold.action = fakes::FakeDriveUploads::Action::hold;
    hold.gate = "quit";
    // Lets one chunk by before holding, so the checkpoint happens partway through the file.
    hold.skip = 1;
    uploads.addFault(hold);

    EXPECT_TRUE(service->restorePending(pausedRecord));
    EXPECT_TRUE(service->restorePending(interruptedRecord));
    EXPECT_FALSE(service->restorePending(interruptedRecord)) << "already queued";
    EXPECT_FALSE(service->restorePending(download)) << "not an upload";
    // Two rows after four calls: the refused duplicate and the download added nothing.
    EXPECT_EQ(service->taskList()->rowCount(), 2);
    EXPECT_TRUE(service->holdsTransfer(pausedRecord.id));
    EXPECT_FALSE(service->holdsTransfer(download.id));
    EXPECT_EQ(service->manager().findTask(pausedRecord.id)->status.state, State::paused);
    EXPECT_TRUE(service->hasActiveTransfers());

    ASSERT_TRUE(waitUntil([&] { return server.gate("quit").waiting() == 1; }, 20000));
    // Read while a request waits at the gate and before the checkpoint, so the saved count can be
    // compared with a fixed number.
    const qint64 sent = service->manager().findTask(interruptedRecord.id)->bytesUploaded;
    service->checkpointActiveTransfers();
    // What the next launch reads: a fresh store over the same file.
    TransferPersistenceStore reread(dir.filePath(QStringLiteral("pending_transfers.json")));
    const auto saved = reread.find(interruptedRecord.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, PendingTransfer::PendingStatus::interrupted);
    EXPECT_EQ(saved->bytesTransferred, sent);
    EXPECT_EQ(reread.find(pausedRecord.id)->status, PendingTransfer::PendingStatus::paused);
    // Releases the held request; otherwise the teardown would be waiting on work stuck at the
    // gate.
    server.gate("quit").open();
}

TEST_F(UploadServiceTest, TheFolderQuestionGoesThroughTheServicesPromptAndItsDialog)
{
    makeService();
    // The Drive folder and the local one share both their name and the file a.jpg, so enqueuing
    // the folder raises the question and skipping has an existing file to act on.
    drive.addFolder("fotos", "Fotos", "pasta");
    drive.addFile("antiga", "a.jpg", "fotos", fakes::bytesOf("antiga"));
    QDir().mkpath(dir.filePath(QStringLiteral("Fotos")));
    writeFile(QStringLiteral("Fotos/a.jpg"), "nova");

    kovi::test::QmlViewHarness harness;
    QQuickWindow window;
    window.resize(640, 400);
    window.show();
    service->hostDialogIn(harness.engine(), window);
    EXPECT_EQ(service->dialog(), nullptr) << "made at the first question";

    ASSERT_TRUE(service->manager().enqueue({dir.filePath(QStringLiteral("Fotos"))}, QStringLiteral("pasta")));
    const QUuid id = service->manager().tasks().back().id;
    // The dialog is null until the question arrives, so the pointer is tested before its property
    // is read.
    ASSERT_TRUE(waitUntil([&] { return service->dialog() && service->dialog()->property("opened").toBool(); }))
        << harness.warningText().toStdString();
    EXPECT_EQ(service->folderConflictPrompt()->folderName(), QStringLiteral("Fotos"));
    service->folderConflictPrompt()->skipExisting();
    // The task is looked up afresh on every poll instead of keeping a pointer into the list. Both
    // conditions are needed: a task marked done could still have work winding down.
    ASSERT_TRUE(waitUntil([&] {
        const UploadTask *listed = service->manager().findTask(id);
        return listed && listed->status.state == State::done && !service->manager().hasRunningWork(id);
    }, 20000));
    // Skipping must leave the old Drive file in place, not replace it through the trash.
    EXPECT_EQ(drive.item("antiga")->trashed, false);
    EXPECT_TRUE(waitUntil([&] { return !service->dialog()->property("visible").toBool(); }));
    // Checked after the dialog has gone, so QML warnings from both opening and closing it count.
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

}
