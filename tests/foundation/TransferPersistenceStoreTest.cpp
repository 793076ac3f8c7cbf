#include "foundation/AtomicFile.h"
#include "foundation/RecordJson.h"
#include "foundation/TransferPersistenceStore.h"
#include "support/EventLoopWait.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace kovi::test;
using Status = PendingTransfer::PendingStatus;

namespace {

class TransferPersistenceStoreTest : public ::testing::Test {
protected:
    QString file() const { return dir.filePath(QStringLiteral("pending_transfers.json")); }

    std::unique_ptr<TransferPersistenceStore> makeStore(std::chrono::milliseconds delay = std::chrono::milliseconds(20),
                                                        std::chrono::milliseconds retry = std::chrono::milliseconds(50))
    {
        return std::make_unique<TransferPersistenceStore>(file(), TransferPersistenceTimings{delay, retry});
    }

    static PendingTransfer record(const char *name, Status status = Status::waiting)
    {
        PendingTransfer transfer;
        transfer.id = QUuid::createUuid();
        transfer.type = PendingTransfer::TransferType::download;
        transfer.fileName = QString::fromLatin1(name);
        transfer.fileSize = 1000;
        transfer.localPath = QStringLiteral("/tmp");
        transfer.accountEmail = QStringLiteral("ana@example.com");
        transfer.startedAt = QDateTime::currentDateTimeUtc();
        transfer.status = status;
        return transfer;
    }

    QList<PendingTransfer> onDisk() const { return PendingTransfers::decode(readFile(file())); }

    static void writes(const TransferPersistenceStore &store, int count)
    {
        ASSERT_TRUE(waitUntil([&] { return store.writeCount() >= count; }));
    }

    void TearDown() override { AtomicFile::setFailureInjectorForTesting({}); }

    QTemporaryDir dir;
};

}

TEST_F(TransferPersistenceStoreTest, ABurstOfProgressGivesOneWriteWithTheLastValues)
{
    auto store = makeStore(std::chrono::milliseconds(400)); // long enough that the burst always fits inside it
    const PendingTransfer transfer = record("a");
    store->upsert(transfer);
    for (int i = 1; i <= 10; ++i)
        store->updateBytesTransferred(transfer.id, i * 100);
    writes(*store, 1);
    QThread::msleep(500);
    EXPECT_EQ(store->writeCount(), 1);
    ASSERT_EQ(onDisk().size(), 1);
    EXPECT_EQ(onDisk().front().bytesTransferred, 1000);
    EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(TransferPersistenceStoreTest, UpdatesFollowTheirRules)
{
    auto store = makeStore();
    PendingTransfer first = record("a");
    store->upsert(first);
    store->upsert(record("b"));
    first.fileName = QStringLiteral("a2");
    store->upsert(first); // replaces in place
    ASSERT_EQ(store->allTransfers().size(), 2);
    EXPECT_EQ(store->allTransfers().front().fileName, QStringLiteral("a2"));

    store->updateStatus(first.id, Status::paused, -5, 0);
    auto stored = store->find(first.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, Status::paused);
    EXPECT_EQ(stored->bytesTransferred, 0);   // negative counts as 0
    EXPECT_EQ(stored->fileSize, 1000);        // size 0 keeps the stored size
    store->updateStatus(first.id, Status::waiting, std::nullopt, 2048);
    EXPECT_EQ(store->find(first.id)->fileSize, 2048);
    EXPECT_EQ(store->find(first.id)->bytesTransferred, 0);

    store->updateBytesTransferred(first.id, -7); // no lower bound here
    EXPECT_EQ(store->find(first.id)->bytesTransferred, -7);
    store->updateResumeUploadURI(first.id, QStringLiteral("kovi-multipart-id:x"));
    store->updateResolvedLocalName(first.id, QStringLiteral("a (1)"));
    store->updateFolderExistingPolicy(first.id, QStringLiteral("replace"));
    stored = store->find(first.id);
    EXPECT_EQ(stored->resumeUploadURI, QStringLiteral("kovi-multipart-id:x"));
    EXPECT_EQ(stored->resolvedLocalName, QStringLiteral("a (1)"));
    EXPECT_EQ(stored->folderExistingPolicy, QStringLiteral("replace"));
    store->updateResumeUploadURI(first.id, std::nullopt);
    EXPECT_FALSE(store->find(first.id)->resumeUploadURI);

    writes(*store, 1);
    store->flushSynchronously();
    EXPECT_EQ(onDisk().size(), 2);
    EXPECT_EQ(onDisk().front().bytesTransferred, -7);
}

TEST_F(TransferPersistenceStoreTest, UnknownIdsChangeNothingButRemovalStillWrites)
{
    auto store = makeStore();
    store->updateStatus(QUuid::createUuid(), Status::paused);
    store->updateBytesTransferred(QUuid::createUuid(), 5);
    QThread::msleep(100);
    EXPECT_EQ(store->writeCount(), 0);
    EXPECT_FALSE(QFile::exists(file()));

    store->remove(QUuid::createUuid());
    writes(*store, 1);
    EXPECT_EQ(readFile(file()), QByteArray("[]"));
}

TEST_F(TransferPersistenceStoreTest, MarkInterruptedWritesBeforeReturning)
{
    auto store = makeStore(std::chrono::seconds(60)); // nothing but a synchronous write could reach the file
    const PendingTransfer paused = record("paused", Status::paused);
    const PendingTransfer running = record("running");
    const PendingTransfer unmapped = record("unmapped", Status::failed);
    for (const auto &transfer : {paused, running, unmapped})
        store->upsert(transfer);
    store->updateBytesTransferred(unmapped.id, 77);

    store->markInterrupted({paused.id, running.id, unmapped.id, QUuid::createUuid()},
                           {{paused.id, 1}, {running.id, 500}});
    const auto saved = onDisk();
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[0].status, Status::paused);
    EXPECT_EQ(saved[0].bytesTransferred, 0);
    EXPECT_EQ(saved[1].status, Status::interrupted);
    EXPECT_EQ(saved[1].bytesTransferred, 500);
    EXPECT_EQ(saved[2].status, Status::interrupted);
    EXPECT_EQ(saved[2].bytesTransferred, 77);
}

TEST_F(TransferPersistenceStoreTest, TheTerminationFlushWritesAChangeMadeJustBefore)
{
    auto store = makeStore(std::chrono::seconds(60));
    const PendingTransfer transfer = record("done soon");
    store->upsert(transfer);
    store->flushSynchronously();
    EXPECT_EQ(onDisk().size(), 1);
    store->remove(transfer.id); // finished right before quitting
    store->flushSynchronously();
    EXPECT_TRUE(onDisk().isEmpty());
}

TEST_F(TransferPersistenceStoreTest, DiscardKeepsOnlyPausedRecords)
{
    auto store = makeStore();
    store->upsert(record("p1", Status::paused));
    store->upsert(record("w", Status::waiting));
    store->upsert(record("i", Status::interrupted));
    store->upsert(record("p2", Status::paused));
    store->discardInterrupted();
    store->flushSynchronously();
    const auto saved = onDisk();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].fileName, QStringLiteral("p1"));
    EXPECT_EQ(saved[1].fileName, QStringLiteral("p2"));

    const int before = store->writeCount();
    store->discardInterrupted(); // only paused left: the same list is written again
    writes(*store, before + 1);
}

TEST_F(TransferPersistenceStoreTest, ReloadsWhatItWrote)
{
    PendingTransfer transfer = record("kept");
    transfer.localFileIdentity = LocalFileIdentity{5, 1734567890123456789LL, QStringLiteral("fp")};
    {
        auto store = makeStore();
        store->upsert(transfer);
        store->flushSynchronously();
    }
    auto reloaded = makeStore();
    ASSERT_EQ(reloaded->allTransfers().size(), 1);
    EXPECT_EQ(reloaded->allTransfers().front().toJson(), transfer.toJson());
}

TEST_F(TransferPersistenceStoreTest, AnUnreadableFileIsCopiedAsideAndTheListStartsEmpty)
{
    const QByteArray validButUnknownStatus = [&] {
        nlohmann::json object = record("x").toJson();
        object["status"] = "finished";
        return QByteArray::fromStdString(nlohmann::json::array({object}).dump());
    }();
    // Nested far deeper than any record: must be refused, not exhaust the stack.
    const QByteArray deeplyNested = QByteArray(200000, '[') + QByteArray(200000, ']');
    for (const QByteArray &content : {QByteArray("[{\"id\":"), validButUnknownStatus, deeplyNested}) {
        QTemporaryDir caseDir;
        const QString path = caseDir.filePath(QStringLiteral("pending_transfers.json"));
        writeFile(path, content);
        TransferPersistenceStore store(path, {std::chrono::milliseconds(20), std::chrono::milliseconds(50)});
        EXPECT_TRUE(store.allTransfers().isEmpty());
        EXPECT_EQ(readFile(path), content); // stays until the next write

        const QStringList copies = filesStartingWith(caseDir.path(), QStringLiteral("pending_transfers.json.corrupt-"));
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(readFile(caseDir.filePath(copies.front())), content);
        EXPECT_TRUE(RecordJson::parseUuid(copies.front().section(QStringLiteral("corrupt-"), 1)));
        EXPECT_EQ(copies.front().section(QStringLiteral("corrupt-"), 1),
                  copies.front().section(QStringLiteral("corrupt-"), 1).toUpper());

        store.upsert(record("new"));
        store.flushSynchronously();
        ASSERT_EQ(PendingTransfers::decode(readFile(path)).size(), 1);
    }
}

// A FIFO where the file belongs would hold the store (and every tool and the
// application with it) at start, and a link would be read and then written
// through: either is unreadable, moved aside as it is, and the list starts empty.
TEST_F(TransferPersistenceStoreTest, AFifoOrALinkInTheFilesPlaceIsSetAsideWithoutBlocking)
{
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link");
        QTemporaryDir caseDir;
        const QString path = caseDir.filePath(QStringLiteral("pending_transfers.json"));
        const QString outside = caseDir.filePath(QStringLiteral("outro.json"));
        const QByteArray outsideBytes = PendingTransfers::encode({record("de fora")});
        writeFile(outside, outsideBytes);
        if (fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(path).constData()), 0);

        TransferPersistenceStore store(path, {std::chrono::milliseconds(20), std::chrono::milliseconds(50)});
        EXPECT_TRUE(store.allTransfers().isEmpty());
        // What was there, as it was (a FIFO is no "file" to a plain listing).
        EXPECT_EQ(QDir(caseDir.path())
                      .entryList({QStringLiteral("pending_transfers.json.corrupt-*")},
                                 QDir::AllEntries | QDir::Hidden | QDir::System)
                      .size(),
                  1);

        store.upsert(record("novo"));
        store.flushSynchronously();
        EXPECT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        ASSERT_EQ(PendingTransfers::decode(readFile(path)).size(), 1);
        EXPECT_EQ(readFile(outside), outsideBytes);
    }
}

TEST_F(TransferPersistenceStoreTest, AFailedWriteIsRetriedUntilItSucceeds)
{
    // Every attempt fails until told otherwise. The third is held inside its
    // write while the record changes, so that the change surely comes after
    // that attempt took its copy: the copy it failed to write must not be the
    // one written once writes succeed again.
    std::mutex mutex;
    std::condition_variable wake;
    int attempts = 0;
    bool failing = true;
    bool holding = false;
    bool released = false;
    AtomicFile::setFailureInjectorForTesting([&](const QString &) {
        std::unique_lock lock(mutex);
        if (!failing)
            return 0;
        if (++attempts == 3) {
            holding = true;
            wake.notify_all();
            wake.wait(lock, [&] { return released; });
        }
        return EROFS;
    });
    auto store = makeStore(std::chrono::milliseconds(10), std::chrono::milliseconds(40));
    const PendingTransfer transfer = record("a");
    store->upsert(transfer);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(wake.wait_for(lock, std::chrono::seconds(10), [&] { return holding; })) << "no retry came";
    }
    EXPECT_EQ(store->writeCount(), 0);
    store->updateBytesTransferred(transfer.id, 42); // a newer snapshot while failing
    EXPECT_EQ(store->find(transfer.id)->bytesTransferred, 42);
    {
        std::lock_guard lock(mutex);
        failing = false;
        released = true;
    }
    wake.notify_all();

    writes(*store, 1);
    ASSERT_EQ(onDisk().size(), 1);
    EXPECT_EQ(onDisk().front().bytesTransferred, 42);
    QThread::msleep(150);
    EXPECT_EQ(store->writeCount(), 1); // no retry loop left behind
}
