/*
 * Runs a HistoryStore against real files in a temporary folder and checks what it holds in memory,
 * in the primary file and in the backup. Most tests seed the folder first and then build the
 * store, whose initial load is applied through the event loop, so they wait for it with loaded()
 * and for a delayed write with written(). Additions reach the disk after the delay given to the
 * constructor; flushSynchronously() and clear() get there without it. The count of primary writes
 * tells which write is being checked, and a failure injected into AtomicFile stands in for a disk
 * error.
 */
#include "foundation/AtomicFile.h"
#include "foundation/AppFolders.h"
#include "foundation/HistoryStore.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/RecordJson.h"
#include "support/EventLoopWait.h"
#include "StoreTestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace kovi::test;
using nlohmann::json;

namespace {

// Short enough for a test to wait out; the tests about the delay itself pass 400 ms or 60 s
// instead.
constexpr std::chrono::milliseconds shortDelay{20};

class HistoryStoreTest : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString primary() const { return path("history.json"); }
    QString backup() const { return path("history.backup.json"); }

    // The load is not yet applied when this returns. A test that adds, clears or flushes before
    // calling loaded() is using that window on purpose.
    std::unique_ptr<HistoryStore> makeStore(std::chrono::milliseconds delay = shortDelay)
    {
        return std::make_unique<HistoryStore>(dir.path(), delay);
    }

    // A failed ASSERT leaves only this helper, not the test that called it.
    static void loaded(HistoryStore &store)
    {
        ASSERT_TRUE(waitUntil([&] { return store.didFinishInitialLoad(); }));
    }

    // The count runs from the store's creation, so a test asks for 1, then 2. Using >= keeps the
    // wait from missing its target when two writes land between two polls.
    static void written(HistoryStore &store, int count)
    {
        ASSERT_TRUE(waitUntil([&] { return store.persistenceWriter().primaryWriteCount() >= count; }));
    }

    // Dates step down from 1000, so "a", "b", "c" get 1000, 999 and 998 and the array is newest
    // first, the order the store itself keeps.
    static QByteArray fileWith(std::initializer_list<const char *> names)
    {
        json array = json::array();
        int second = 1000;
        for (const char *name : names)
            array.push_back({{"id", std::string("ID-") + name}, {"name", name}, {"typeRaw", "driveDownload"},
                             {"statusRaw", "completed"}, {"date", second--}});
        return QByteArray::fromStdString(array.dump());
    }

    static QStringList names(const QList<PersistedEntry> &entries)
    {
        QStringList list;
        for (const auto &entry : entries)
            list << entry.name;
        return list;
    }

    // Reads through the same decoding as the records' own type, so a file that matches here is
    // also one that can be loaded again.
    static QStringList namesInFile(const QString &file) { return names(PersistedEntries::decode(readFile(file))); }

    // The injector is set through a static call and would stay installed for the next test if this
    // one ended early on a failed assertion.
    void TearDown() override { AtomicFile::setFailureInjectorForTesting({}); }

    // Outlives the stores, which are locals of the test bodies, so a store being destroyed still
    // has its folder.
    QTemporaryDir dir;
};

}

// The backup is the primary as it stood before the latest write: nothing after the first write,
// the 20 entries after the second, when the primary already has 21.
TEST_F(HistoryStoreTest, ABurstOfAdditionsGivesOneWriteAndTheSecondWriteCreatesTheBackup)
{
    auto store = makeStore(std::chrono::milliseconds(400)); // long enough that the burst always fits inside it
    loaded(*store);
    for (int i = 0; i < 20; ++i)
        store->add(QStringLiteral("f%1").arg(i), EntryType::driveDownload(), EntryStatus::completed);
    written(*store, 1);
    QThread::msleep(500); // longer than the delay: nothing more may follow
    EXPECT_EQ(store->persistenceWriter().primaryWriteCount(), 1);
    EXPECT_EQ(namesInFile(primary()).size(), 20);
    EXPECT_EQ(namesInFile(primary()).front(), QStringLiteral("f19")); // newest first
    EXPECT_FALSE(QFile::exists(backup())); // nothing good preceded the first write

    store->add(QStringLiteral("late"), EntryType::social(SocialPlatform::youtube), EntryStatus::failed);
    written(*store, 2);
    EXPECT_EQ(namesInFile(backup()).size(), 20);
    EXPECT_EQ(namesInFile(primary()).size(), 21);
    EXPECT_EQ(modeOf(primary()), 0600u);
    EXPECT_EQ(modeOf(backup()), 0600u);
}

TEST_F(HistoryStoreTest, TheApplicationFolderIsOwnerOnlyAndSoAreBothStoreFiles)
{
    // Neither level of this path exists yet, so the folder's mode comes from the code under test
    // and not from the temporary folder.
    const QString folder = dir.filePath(QStringLiteral("app/KoviRadurevava"));
    // Has to be set before both stores are built, since each asks for the folder in its
    // constructor argument. It is unset right after so that later tests don't inherit it.
    qputenv("KOVI_APP_SUPPORT", folder.toUtf8());
    HistoryStore history(AppFolders::applicationSupportDirectory(), shortDelay);
    TransferPersistenceStore pending(AppFolders::applicationSupportDirectory() + QStringLiteral("/pending_transfers.json"));
    qunsetenv("KOVI_APP_SUPPORT");
    loaded(history);
    history.add(QStringLiteral("a"), EntryType::driveDownload(), EntryStatus::completed);
    history.flushSynchronously();
    // Nothing was added to this store, yet its file must exist for the mode check below.
    pending.flushSynchronously();
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/history.json")), 0600u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/pending_transfers.json")), 0600u);
}

// One more than the limit: entries "0" to "500" are added, "0" falls off the end, and "500" stays
// in front with "1" last.
TEST_F(HistoryStoreTest, KeepsTheNewestFiveHundred)
{
    auto store = makeStore();
    loaded(*store);
    for (int i = 0; i < 501; ++i)
        store->add(QString::number(i), EntryType::driveUpload(), EntryStatus::completed);
    // Asserted rather than expected, because front() and back() below need a list that isn't
    // empty.
    ASSERT_EQ(store->count(), 500);
    EXPECT_EQ(store->entries().front().name, QStringLiteral("500"));
    EXPECT_EQ(store->entries().back().name, QStringLiteral("1"));
    const PersistedEntry &entry = store->entries().front();
    EXPECT_EQ(entry.typeRaw, QStringLiteral("driveUpload"));
    EXPECT_EQ(entry.statusRaw, QStringLiteral("completed"));
    EXPECT_TRUE(RecordJson::parseUuid(entry.id));
    EXPECT_EQ(entry.id, entry.id.toUpper());
}

TEST_F(HistoryStoreTest, EntriesAddedDuringTheLoadComeFirstWithoutDuplicates)
{
    writeFile(primary(), fileWith({"a", "b", "c"}));
    auto store = makeStore();
    store->add(QStringLiteral("new"), EntryType::driveDownload(), EntryStatus::completed); // load not applied yet
    // Only the new entry is there: the three from the file arrive once the event loop runs in
    // loaded().
    EXPECT_EQ(store->count(), 1);
    loaded(*store);
    EXPECT_EQ(names(store->entries()), (QStringList{"new", "a", "b", "c"}));
    written(*store, 1);
    EXPECT_EQ(namesInFile(primary()), (QStringList{"new", "a", "b", "c"}));
    // The seeded file was good, so the store's first write already has something to keep as the
    // backup.
    EXPECT_EQ(namesInFile(backup()), (QStringList{"a", "b", "c"}));
}

TEST_F(HistoryStoreTest, QuittingBeforeTheLoadKeepsBothOldAndNewEntries)
{
    writeFile(primary(), fileWith({"a", "b"}));
    auto store = makeStore();
    store->add(QStringLiteral("new"), EntryType::driveDownload(), EntryStatus::completed);
    // The flush has to bring in the load itself. Writing only what is in memory would leave "new"
    // alone in the file and lose "a" and "b".
    store->flushSynchronously(); // before the event loop ever ran
    EXPECT_EQ(namesInFile(primary()), (QStringList{"new", "a", "b"}));
    EXPECT_TRUE(store->didFinishInitialLoad());
}

TEST_F(HistoryStoreTest, QuittingRightAfterAnAdditionWritesItAtOnce)
{
    // With a delay far longer than the test, only the flush can have put "x" in the file.
    auto store = makeStore(std::chrono::seconds(60));
    loaded(*store);
    store->add(QStringLiteral("x"), EntryType::driveDownload(), EntryStatus::cancelled);
    store->flushSynchronously();
    EXPECT_EQ(namesInFile(primary()), QStringList{"x"});
}

TEST_F(HistoryStoreTest, QuittingBeforeTheLoadWithoutChangesWritesNothing)
{
    writeFile(primary(), "[]");
    auto store = makeStore();
    store->flushSynchronously();
    // The counter is checked and not the content, because an empty history is also written as "[]"
    // and a needless write would look the same.
    EXPECT_EQ(store->persistenceWriter().primaryWriteCount(), 0);
}

TEST_F(HistoryStoreTest, ADamagedHistoryComesBackFromTheBackupAndIsKeptAside)
{
    // Cut off in the middle of a record, as a half-written file would be.
    writeFile(primary(), "[{\"id\":\"x\",\"name\":");
    writeFile(backup(), fileWith({"a", "b"}));
    auto store = makeStore();
    loaded(*store);
    EXPECT_EQ(names(store->entries()), (QStringList{"a", "b"}));
    // No entry was added, so this write comes from the recovery alone.
    written(*store, 1); // written back at once
    EXPECT_EQ(namesInFile(primary()), (QStringList{"a", "b"}));

    const QStringList copies = filesStartingWith(dir.path(), QStringLiteral("history.json.corrupt-"));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(dir.filePath(copies.front())), QByteArray("[{\"id\":\"x\",\"name\":"));
    // What follows "corrupt-" is a UUID, so a later damaged file gets a name of its own and
    // doesn't overwrite this copy.
    EXPECT_TRUE(RecordJson::parseUuid(copies.front().section(QStringLiteral("corrupt-"), 1)));
}

// A FIFO where the history belongs cannot hold the launch, and a link is not
// read through: the history starts from its backup, the thing in its place is
// moved aside as it is, and the next write puts a regular file there.
TEST_F(HistoryStoreTest, AFifoOrALinkInTheHistorysPlaceIsSetAsideWithoutBlocking)
{
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link");
        // The first round leaves a copy set aside; without a clean folder the second would find
        // two where one is expected.
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        const QString outside = path("outra.json");
        // A valid history on purpose: a load that followed the link would succeed and show "de
        // fora" instead of "a" and "b".
        writeFile(outside, fileWith({"de fora"}));
        writeFile(backup(), fileWith({"a", "b"}));
        if (fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(primary()).constData(), 0600), 0);
        else
            ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(primary()).constData()), 0);

        auto store = makeStore();
        loaded(*store);
        EXPECT_EQ(names(store->entries()), (QStringList{"a", "b"}));
        written(*store, 1);
        // isFile() follows links, so the link has to be ruled out separately.
        EXPECT_TRUE(QFileInfo(primary()).isFile() && !QFileInfo(primary()).isSymLink());
        EXPECT_EQ(namesInFile(primary()), (QStringList{"a", "b"}));
        // What was there, as it was (a FIFO is no "file" to a plain listing).
        EXPECT_EQ(QDir(dir.path())
                      .entryList({QStringLiteral("history.json.corrupt-*")}, QDir::AllEntries | QDir::Hidden | QDir::System)
                      .size(),
                  1);
        // The write replaced the link itself and did not go through it to its target.
        EXPECT_EQ(readFile(outside), fileWith({"de fora"}));
    }
}

TEST_F(HistoryStoreTest, WhenBothFilesAreDamagedNeitherIsReplacedWithoutACopy)
{
    writeFile(primary(), "not json");
    // Valid JSON, but its one record has no fields; that counts as damage just as much as text
    // that doesn't parse.
    writeFile(backup(), "[{}]");
    auto store = makeStore();
    loaded(*store);
    EXPECT_EQ(store->count(), 0);
    store->add(QStringLiteral("one"), EntryType::driveDownload(), EntryStatus::completed);
    written(*store, 1);
    store->add(QStringLiteral("two"), EntryType::driveDownload(), EntryStatus::completed);
    written(*store, 2); // the second write replaces the damaged backup

    const QStringList primaryCopies = filesStartingWith(dir.path(), QStringLiteral("history.json.corrupt-"));
    const QStringList backupCopies = filesStartingWith(dir.path(), QStringLiteral("history.backup.json.corrupt-"));
    ASSERT_EQ(primaryCopies.size(), 1);
    ASSERT_EQ(backupCopies.size(), 1);
    EXPECT_EQ(readFile(dir.filePath(primaryCopies.front())), QByteArray("not json"));
    EXPECT_EQ(readFile(dir.filePath(backupCopies.front())), QByteArray("[{}]"));
    // The first write left "one" in the primary; the second moved that version to the backup and
    // put "two" in front.
    EXPECT_EQ(namesInFile(primary()), (QStringList{"two", "one"}));
    EXPECT_EQ(namesInFile(backup()), QStringList{"one"});
}

TEST_F(HistoryStoreTest, ClearBeforeTheLoadEmptiesBothFilesAndDropsTheLoadedEntries)
{
    writeFile(primary(), fileWith({"a", "b"}));
    writeFile(backup(), fileWith({"a"}));
    auto store = makeStore();
    // The clear is under way as soon as it is called, before anything waits on it, which is what
    // the next line checks.
    auto clearing = store->clear();
    EXPECT_TRUE(store->isClearing());
    EXPECT_TRUE(QCoro::waitFor(clearing));
    EXPECT_FALSE(store->isClearing());
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(readFile(primary()), QByteArray("[]"));
    // The backup is emptied as well; left alone, its "a" could return when the primary next turns
    // out damaged.
    EXPECT_EQ(readFile(backup()), QByteArray("[]"));

    store->add(QStringLiteral("after"), EntryType::driveDownload(), EntryStatus::completed);
    // The clear's own write of the primary was the first, so the addition is the second.
    written(*store, 2);
    EXPECT_EQ(namesInFile(primary()), QStringList{"after"});
    EXPECT_EQ(readFile(backup()), QByteArray("[]"));
}

TEST_F(HistoryStoreTest, AFailedClearSetsTheMessageAndASecondClearIsRefused)
{
    auto store = makeStore();
    loaded(*store);
    store->add(QStringLiteral("a"), EntryType::driveDownload(), EntryStatus::completed);
    written(*store, 1);

    // The first clear's write is held until the second has been refused, so the
    // refusal is checked while the first surely still runs.
    std::atomic<bool> releaseWrite{false};
    // Holds the write until released and then fails it with EROFS. The wait must take place off
    // the test's thread, which is the one that sets releaseWrite.
    AtomicFile::setFailureInjectorForTesting([&](const QString &) {
        while (!releaseWrite)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return EROFS;
    });
    auto first = store->clear();
    // The refusal can't wait for the first clear: releaseWrite is set only after this returns, so
    // waiting would hang here.
    EXPECT_FALSE(QCoro::waitFor(store->clear())); // refused while the first runs
    EXPECT_TRUE(store->isClearing());
    releaseWrite = true;
    EXPECT_FALSE(QCoro::waitFor(first));
    EXPECT_EQ(store->clearError(), HistoryStore::clearFailedMessage);
    // The list in memory stays empty although the clear failed, while the file still has its
    // entry.
    EXPECT_EQ(store->count(), 0);
    EXPECT_EQ(namesInFile(primary()), QStringList{"a"}); // the file is as it was

    AtomicFile::setFailureInjectorForTesting({});
    EXPECT_TRUE(QCoro::waitFor(store->clear()));
    // A clear that works also removes the message left by the failed one.
    EXPECT_FALSE(store->clearError());
    EXPECT_EQ(readFile(primary()), QByteArray("[]"));
}
