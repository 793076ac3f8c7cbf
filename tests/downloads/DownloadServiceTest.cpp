// The download side as the application holds it: it takes the shell's slot for
// the download queue while it lives, rebuilds only download records, says which
// records its tasks hold and whether anything still runs, checkpoints running
// downloads at quit, and hosts the existing-folder question over a window.

#include "downloads/DownloadManagerFixture.h"
#include "downloads/DownloadQueueHost.h"
#include "downloads/folder/ExistingFolderPrompt.h"
#include "downloads/manager/DownloadService.h"
#include "support/QmlViewHarness.h"

#include <QQuickWindow>
#include <QCoroTask>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace kovi::test;

class StandInQueue final : public PendingTransferQueue {
public:
    void checkpointActiveTransfers() override {}
    bool restorePending(const PendingTransfer &) override { return false; }
    bool holdsTransfer(const QUuid &) const override { return false; }
    bool hasActiveTransfers() const override { return false; }
};

class DownloadServiceTest : public DownloadManagerFixture {
protected:
    PendingTransfer pausedRecord(const DriveFile &file) const
    {
        PendingTransfer record;
        record.id = QUuid::createUuid();
        record.fileName = file.name;
        record.driveFileID = file.id;
        record.driveMimeType = file.mimeType;
        record.driveSizeString = file.size;
        record.directDownloadURL = file.directDownloadURL;
        record.localPath = destination();
        record.startedAt = QDateTime::currentDateTimeUtc();
        record.status = PendingTransfer::PendingStatus::paused;
        return record;
    }

    StandInQueue standIn;
    PendingTransferQueue *slot = &standIn;
};

TEST_F(DownloadServiceTest, ItAnswersForTheDownloadQueueInTheShellsSlotWhileItLives)
{
    {
        DownloadService service(*manager, folderPrompt, slot);
        EXPECT_EQ(slot, &service);

        host.addFile("parado.bin", std::string(1000, 'p'));
        const PendingTransfer paused = pausedRecord(linkFile(host, "parado.bin", 1000));
        PendingTransfer upload = paused;
        upload.id = QUuid::createUuid();
        upload.type = PendingTransfer::TransferType::upload;
        EXPECT_FALSE(service.restorePending(upload)) << "an upload record is the other queue's";
        EXPECT_FALSE(service.holdsTransfer(upload.id));
        ASSERT_TRUE(service.restorePending(paused));
        EXPECT_FALSE(service.restorePending(paused)) << "never queued twice";
        EXPECT_TRUE(service.holdsTransfer(paused.id));
        EXPECT_FALSE(service.hasActiveTransfers()) << "a paused download keeps nothing running";

        host.setHold(DownloadQueueHost::Hold::beforeBody);
        host.addFile("corrente.bin", std::string(5000, 'c'));
        manager->enqueueFile(linkFile(host, "corrente.bin", 5000), destination());
        const QUuid running = lastTaskID();
        ASSERT_TRUE(waitUntil([&] { return host.gate().waiting() >= 1; }, 10000));
        EXPECT_TRUE(service.hasActiveTransfers());
        service.checkpointActiveTransfers();
        const std::optional<PendingTransfer> stored = store->find(running);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->status, PendingTransfer::PendingStatus::interrupted);
        EXPECT_EQ(store->find(paused.id)->status, PendingTransfer::PendingStatus::paused);
        host.gate().open();
        ASSERT_TRUE(waitIdle());
    }
    EXPECT_EQ(slot, &standIn) << "the stand-in is back";
}

// The dialog is made at the first question, not with the window, whether the
// question comes after the window or was already waiting when it came.
TEST_F(DownloadServiceTest, TheExistingFolderQuestionIsHostedOverTheWindowAtItsFirstQuestion)
{
    for (const bool askedBeforeTheWindow : {false, true}) {
        SCOPED_TRACE(askedBeforeTheWindow ? "asked before the window" : "asked after the window");
        DownloadService service(*manager, folderPrompt, slot);
        kovi::test::QmlViewHarness harness;
        QQuickWindow window;
        window.resize(640, 400);
        window.show();
        std::optional<ExistingFolderAnswer> answer;
        auto asking = [&]() -> QCoro::Task<void> {
            answer = co_await folderPrompt.ask(QStringLiteral("Fotos"), ExistingFolderCounts{}, {});
        };
        if (askedBeforeTheWindow)
            asking();
        service.hostDialogIn(harness.engine(), window);
        if (!askedBeforeTheWindow) {
            harness.settle();
            EXPECT_EQ(service.dialog(), nullptr) << "nothing is asked yet";
            asking();
        }
        ASSERT_TRUE(waitUntil([&] { return service.dialog() && service.dialog()->property("opened").toBool(); }))
            << harness.warningText().toStdString();
        EXPECT_EQ(service.dialog()->property("prompt").value<QObject *>(), &folderPrompt);
        EXPECT_EQ(service.dialog()->parent(), window.contentItem());
        folderPrompt.answer(3);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, ExistingFolderAnswer::cancel);
        EXPECT_TRUE(waitUntil([&] { return !service.dialog()->property("visible").toBool(); }));
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

} // namespace
