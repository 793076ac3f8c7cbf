/*
 * Runs a KeychainStore over an in-memory keyring whose state the tests share, so they can seed
 * items, make calls fail, hold a call halfway and count what reached it. Saves and deletions pass
 * through the store's queue while its cache answers reads, so many checks compare the store's
 * answer with the keyring's own contents or counters. Running an empty job with queue().sync()
 * serves as a barrier: what was queued earlier is done when it returns. The later tests use a
 * coroutine for asynchronous reads and a gate that stops a read inside the keyring while the key
 * changes.
 */
#include "foundation/KeychainStore.h"
#include "foundation/UserDefaults.h"
#include "MemorySecretBackend.h"
#include "StoreTestSupport.h"
#include "support/EventLoopWait.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

using namespace kovi::test;

namespace {

class KeychainStoreTest : public ::testing::Test {
protected:
    KeychainStoreTest()
        : defaults(dir.filePath(QStringLiteral("defaults.json")))
        , store(std::make_unique<MemorySecretBackend>(keyring), defaults)
    {
    }

    using State = MemorySecretBackend::State;

    // Takes a pointer to a member so that one helper can read whichever counter is asked for under
    // the lock, as in count(&State::reads). The get() is needed because shared_ptr has no ->*
    // operator.
    int count(int State::*field) const
    {
        std::lock_guard lock(keyring->mutex);
        return keyring.get()->*field;
    }
    // Asks the keyring itself and not the store, so a cached value can't pass for a stored one.
    bool has(const QString &key) const
    {
        std::lock_guard lock(keyring->mutex);
        return keyring->items.contains(key);
    }

    // Members are built in this order whatever the constructor lists: the folder before the
    // defaults file in it, the keyring and defaults before the store that uses them. They are
    // destroyed in reverse, so the store goes first.
    QTemporaryDir dir;
    std::shared_ptr<State> keyring = std::make_shared<State>();
    UserDefaults defaults;
    KeychainStore store;
};

}

TEST_F(KeychainStoreTest, ASaveIsReadBackAtOnceAndStoredInOrder)
{
    // The write waits inside the keyring until the promise is set. The lambda keeps a copy of the
    // future, which only a shared_future allows.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    keyring->duringWrite = [released] { released.wait(); };

    QFuture<bool> saved = store.savePersisted(QStringLiteral("token-1"), QStringLiteral("a@x.com.access_token"));
    // The keyring is still busy with the write; the cache answers.
    const KeychainRead read = store.read(QStringLiteral("a@x.com.access_token"));
    EXPECT_TRUE(read.found());
    EXPECT_EQ(read.value, QStringLiteral("token-1"));
    EXPECT_EQ(count(&State::reads), 0);

    // Must come before saved.result(), which blocks until the write has ended; the other way round
    // the test would hang.
    release.set_value();
    EXPECT_TRUE(saved.result());
    EXPECT_TRUE(has(QStringLiteral("a@x.com.access_token")));
}

TEST_F(KeychainStoreTest, AFailedSaveReturnsFalseAndTheNextReadAsksTheKeyring)
{
    keyring->writeFailureCode = 7;
    EXPECT_FALSE(store.savePersisted(QStringLiteral("t"), QStringLiteral("a@x.com.access_token")).result());
    EXPECT_TRUE(store.read(QStringLiteral("a@x.com.access_token")).notFound());
    // One read shows that the failed save left nothing in the cache: a leftover "t" would have
    // been returned without asking the keyring.
    EXPECT_EQ(count(&State::reads), 1);
}

// "k" is looked up once and then served from memory, while "missing" is looked up both times, so
// the counter goes from 1 to 3.
TEST_F(KeychainStoreTest, ReadsCacheFoundValuesOnly)
{
    keyring->items.insert(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(store.read(QStringLiteral("k")).valueIfFound(), QStringLiteral("v"));
    EXPECT_EQ(store.read(QStringLiteral("k")).valueIfFound(), QStringLiteral("v"));
    EXPECT_EQ(count(&State::reads), 1);

    EXPECT_TRUE(store.read(QStringLiteral("missing")).notFound());
    EXPECT_TRUE(store.read(QStringLiteral("missing")).notFound());
    EXPECT_EQ(count(&State::reads), 3); // absent results are not cached
}

TEST_F(KeychainStoreTest, ALockedOrMissingKeyringIsNeverReadAsNoValue)
{
    keyring->items.insert(QStringLiteral("a@x.com.refresh_token"), QStringLiteral("r"));
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and the list could not be deduced.
    for (auto breakKeyring : {+[](State &s) { s.locked = true; }, +[](State &s) { s.reachable = false; }}) {
        {
            // The lock covers only the change and is released before the store is called, since
            // the keyring's side may need the same mutex.
            std::lock_guard lock(keyring->mutex);
            breakKeyring(*keyring);
        }
        const KeychainRead read = store.read(QStringLiteral("a@x.com.refresh_token"));
        EXPECT_TRUE(read.unavailable());
        // A caller must be able to tell "can't say" from "not there", or it would take a locked
        // keyring for a missing login.
        EXPECT_FALSE(read.notFound());
        EXPECT_FALSE(read.valueIfFound());
        {
            // Both flags are put back so that the second round breaks only one thing, and so that
            // the last read can succeed.
            std::lock_guard lock(keyring->mutex);
            keyring->locked = false;
            keyring->reachable = true;
        }
    }
    // Nothing was deleted meanwhile; once unlocked the value reads again.
    EXPECT_EQ(store.read(QStringLiteral("a@x.com.refresh_token")).valueIfFound(), QStringLiteral("r"));
    EXPECT_EQ(count(&State::removes), 0);
}

TEST_F(KeychainStoreTest, DeletePersistedSucceedsForMissingKeysAndFailsWhenRefused)
{
    // The wanted state already holds, so a missing key counts as success.
    EXPECT_TRUE(store.deletePersisted(QStringLiteral("nowhere")).result());

    keyring->items.insert(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(store.read(QStringLiteral("k")).valueIfFound(), QStringLiteral("v"));
    keyring->removeFailureCode = 9;
    EXPECT_FALSE(store.deletePersisted(QStringLiteral("k")).result());
    // Cleared so that the next refusal can come only from the lock.
    keyring->removeFailureCode = 0;
    keyring->locked = true;
    EXPECT_FALSE(store.deletePersisted(QStringLiteral("k")).result());
    EXPECT_TRUE(has(QStringLiteral("k")));
}

TEST_F(KeychainStoreTest, ARemovedKeyReadsAbsentBehindTheQueuedDeletion)
{
    keyring->items.insert(QStringLiteral("k"), QStringLiteral("v"));
    // Puts "v" in the cache, so the removal has to deal with the cached value as well as the
    // stored one.
    EXPECT_TRUE(store.read(QStringLiteral("k")).found());
    store.remove(QStringLiteral("k"));
    EXPECT_TRUE(store.read(QStringLiteral("k")).notFound());
    // No barrier is needed here: the read above may answer only once the deletion queued before it
    // is done.
    EXPECT_FALSE(has(QStringLiteral("k")));
}

TEST_F(KeychainStoreTest, DeleteTokensRemovesExactlyTheThreeTokenItems)
{
    for (const char *key : {"a@x.com.access_token", "a@x.com.refresh_token", "a@x.com.token_expiry",
                            "b@x.com.access_token", "kovi.google.custom.client_id"})
        keyring->items.insert(QString::fromLatin1(key), QStringLiteral("v"));
    store.deleteTokens(QStringLiteral("a@x.com"));
    store.queue().sync([] {});
    EXPECT_EQ(keyring->items.keys().size(), 2);
    EXPECT_TRUE(has(QStringLiteral("b@x.com.access_token")));
    EXPECT_TRUE(has(QStringLiteral("kovi.google.custom.client_id")));
}

TEST_F(KeychainStoreTest, KeyTypesAndErrorTexts)
{
    // The type depends on how the key ends: "access_token.old" contains a token name but doesn't
    // end in one, so it is "other", as is an empty key.
    const std::pair<const char *, const char *> cases[] = {
        {"a@x.com.access_token", "access_token"},   {"a@x.com.refresh_token", "refresh_token"},
        {"a@x.com.token_expiry", "token_expiry"},   {"kovi.google.custom.client_id", "other"},
        {"a@x.com.access_token.old", "other"},      {"", "other"},
    };
    for (const auto &[key, type] : cases)
        EXPECT_EQ(KeychainStore::keyType(QString::fromLatin1(key)), QString::fromLatin1(type)) << key;

    // The code goes into the text with its sign. The extra parentheses keep the macro from
    // splitting its arguments at the comma inside the braces.
    EXPECT_EQ((KeychainStoreError{KeychainStoreError::Kind::writeFailed, -4}.errorDescription()),
              QStringLiteral("Falha ao salvar credencial segura (chaveiro do sistema, código -4)"));
    EXPECT_EQ((KeychainStoreError{KeychainStoreError::Kind::readFailed, 2}.errorDescription()),
              QStringLiteral("Falha ao ler credencial segura (chaveiro do sistema, código 2)"));
    EXPECT_EQ((KeychainStoreError{KeychainStoreError::Kind::deleteFailed, 3}.errorDescription()),
              QStringLiteral("Falha ao remover credencial segura (chaveiro do sistema, código 3)"));
}

TEST_F(KeychainStoreTest, MigrationFindsNothingAndRecordsThatItRan)
{
    store.migrateLegacyItemsIfNeeded();
    store.queue().sync([] {});
    EXPECT_EQ(defaults.boolean(KeychainStore::migratedFlagKey), true);
    // With nothing to migrate, the run sets its flag and leaves the keyring alone.
    EXPECT_EQ(count(&State::reads) + count(&State::writes) + count(&State::removes), 0);

    ASSERT_TRUE(defaults.flushSynchronously()); // as at quit
    // A second object on the same path sees only what reached the file, not what the first still
    // holds in memory.
    UserDefaults reread(defaults.filePath());
    EXPECT_EQ(reread.boolean(KeychainStore::migratedFlagKey), true); // persisted for the next launch
}

TEST_F(KeychainStoreTest, PurgeRemovesOnlyTheOldCacheSettings)
{
    // Keys under "kovi.keychain.cache." go, whatever type of value they hold. The migration flag
    // shares only "kovi.keychain." and stays, even with the value false, since presence is what is
    // checked.
    defaults.set(QStringLiteral("kovi.keychain.cache.a@x.com.access_token"), "old");
    defaults.set(QStringLiteral("kovi.keychain.cache.other"), 1);
    defaults.set(QStringLiteral("kovi.keychain.migrated.v3"), false);
    defaults.set(QStringLiteral("kovi.maxConcurrent"), 4);
    store.purgeLegacyDefaultsCache();
    EXPECT_FALSE(defaults.contains(QStringLiteral("kovi.keychain.cache.a@x.com.access_token")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("kovi.keychain.cache.other")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("kovi.keychain.migrated.v3")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("kovi.maxConcurrent")));
}

TEST_F(KeychainStoreTest, SecretsNeverReachAFileOrTheLog)
{
    // A Qt message handler is a plain function pointer, so the lambda can't capture; a static list
    // is what it can still reach. Clearing it matters when the test is repeated in one process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { logged << message; });
    const QString secret = QStringLiteral("ya29.SECRET-never-in-a-file");
    EXPECT_TRUE(store.savePersisted(secret, QStringLiteral("a@x.com.access_token")).result());
    // The failed save is included because an error path is where a value could easily slip into a
    // log message.
    keyring->writeFailureCode = 5;
    EXPECT_FALSE(store.savePersisted(secret, QStringLiteral("a@x.com.refresh_token")).result());
    EXPECT_TRUE(store.read(QStringLiteral("a@x.com.access_token")).found());
    store.migrateLegacyItemsIfNeeded();
    // Lets queued work finish while the handler is still installed, so that its messages are
    // collected too.
    store.queue().sync([] {});
    qInstallMessageHandler(previous);

    // Looks for a fragment of the secret, which also finds it when it is shortened or set inside
    // other text.
    for (const QString &line : logged)
        EXPECT_FALSE(line.contains(QStringLiteral("SECRET"))) << line.toStdString();
    for (const QString &root : {dir.path(), qEnvironmentVariable("XDG_CONFIG_HOME"), qEnvironmentVariable("XDG_DATA_HOME"),
                                qEnvironmentVariable("XDG_CACHE_HOME")}) {
        QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            EXPECT_FALSE(readFile(path).contains("SECRET")) << path.toStdString();
        }
    }
}

namespace {

// The key is taken by value so that it lives in the coroutine's frame across the suspension. The
// two output pointers must stay valid until it ends; both are set without a suspension between
// them, so whoever waits on the same thread for the answer also finds the thread recorded.
QCoro::Task<void> readAsyncInto(KeychainStore *store, QString key, std::optional<KeychainRead> *answer,
                                QThread **resumedOn)
{
    *answer = co_await store->readAsync(key);
    *resumedOn = QThread::currentThread();
}

// Holds the first keyring read inside the keyring until released.
struct ReadGate {
    explicit ReadGate(MemorySecretBackend::State &keyring)
    {
        // The hook stays in the keyring and may outlive the gate, so it holds its own copies of
        // the shared state and never refers to the gate. Only the first read sees true from
        // exchange() and stops; later ones pass straight through, which also matters because a
        // promise can be set only once.
        keyring.duringRead = [first = std::make_shared<std::atomic<bool>>(true), entered = entered,
                              released = released] {
            if (first->exchange(false)) {
                entered->set_value();
                released.wait();
            }
        };
    }
    // After this returns, the first read is inside the keyring, so a change made next is certain
    // to come after the read began.
    void waitUntilInside() { enteredFuture.wait(); }
    // Call once for each gate, since setting the promise again would throw.
    void release() { releasePromise.set_value(); }

    // The futures are made from the promises declared before them, so this order has to stay.
    std::shared_ptr<std::promise<void>> entered = std::make_shared<std::promise<void>>();
    std::future<void> enteredFuture = entered->get_future();
    std::promise<void> releasePromise;
    std::shared_future<void> released = releasePromise.get_future().share();
};

}

TEST_F(KeychainStoreTest, AnAsynchronousReadRunsOnTheQueueAndResumesOnTheCallersThread)
{
    keyring->items.insert(QStringLiteral("present"), QStringLiteral("v"));
    std::thread::id keyringThread;
    keyring->duringRead = [&keyringThread] { keyringThread = std::this_thread::get_id(); };
    struct Case {
        const char *key;
        std::function<void(State &)> setUp;
        KeychainRead::Status expected;
    };
    const Case cases[] = {
        {"present", [](State &) {}, KeychainRead::Status::found},
        {"missing", [](State &) {}, KeychainRead::Status::notFound},
        {"locked", [](State &s) { s.locked = true; }, KeychainRead::Status::unavailable},
        {"unreachable", [](State &s) { s.reachable = false; }, KeychainRead::Status::unavailable},
    };
    // The flags are reset before each setup, so the "unreachable" case doesn't also run with the
    // lock left by "locked".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        {
            std::lock_guard lock(keyring->mutex);
            keyring->locked = false;
            keyring->reachable = true;
            c.setUp(*keyring);
        }
        const QString key = QString::fromLatin1(c.key);
        std::optional<KeychainRead> answer;
        QThread *resumedOn = nullptr;
        QCoro::Task<void> task = readAsyncInto(&store, key, &answer, &resumedOn);
        // The wait runs the event loop, which the coroutine needs in order to resume on this
        // thread.
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer->status, c.expected);
        EXPECT_EQ(resumedOn, QThread::currentThread());
        EXPECT_NE(keyringThread, std::this_thread::get_id());
    }
    {
        // The last case left the keyring unreachable. It works again here, so an unchanged read
        // count means that it wasn't asked, not that it couldn't answer.
        std::lock_guard lock(keyring->mutex);
        keyring->locked = false;
        keyring->reachable = true;
    }

    // A cached value answers at once, without the keyring.
    const int readsBefore = count(&State::reads);
    std::optional<KeychainRead> answer;
    QThread *resumedOn = nullptr;
    QCoro::Task<void> task = readAsyncInto(&store, QStringLiteral("present"), &answer, &resumedOn);
    // There is no wait before this check: for a cached value the coroutine must run to its end
    // within the call. "present" was cached by the first case above.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->valueIfFound(), QStringLiteral("v"));
    EXPECT_EQ(count(&State::reads), readsBefore);
}

// A caller resumes through its event loop, which may come round only after the
// store is gone (an owner torn down while its read was under way): the read
// still ends, with its answer, and nothing of the store is touched.
TEST_F(KeychainStoreTest, AnAsynchronousReadEndsWithItsAnswerAfterTheStoreHasGone)
{
    const QString key = QStringLiteral("a@x.com.refresh_token");
    auto caseKeyring = std::make_shared<State>();
    caseKeyring->items.insert(key, QStringLiteral("1//guardado"));
    std::optional<KeychainRead> answer;
    QThread *resumedOn = nullptr;
    // Declared outside the block so that the coroutine outlives the store it was started on.
    std::optional<QCoro::Task<void>> task;
    {
        KeychainStore caseStore(std::make_unique<MemorySecretBackend>(caseKeyring), defaults);
        // The event loop doesn't run again before the store is destroyed at the end of this block,
        // so the coroutine can resume only in the wait below.
        task.emplace(readAsyncInto(&caseStore, key, &answer, &resumedOn));
    }
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->valueIfFound(), QStringLiteral("1//guardado"));
}

TEST_F(KeychainStoreTest, AReadUnderWayWhenTheKeyIsSavedOrDeletedNeverBringsTheOldValueBack)
{
    const QString key = QStringLiteral("a@x.com.access_token");
    struct Case {
        const char *name;
        bool asynchronous;
        bool deleting; // else saving "new"
    };
    const Case cases[] = {
        {"blocking read, then a save", false, false},
        {"blocking read, then a deletion", false, true},
        {"asynchronous read, then a save", true, false},
        {"asynchronous read, then a deletion", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Defaults, keyring, store and gate are new for each case, so no cached value or used gate
        // carries over.
        QTemporaryDir caseDir;
        UserDefaults caseDefaults(caseDir.filePath(QStringLiteral("defaults.json")));
        auto caseKeyring = std::make_shared<State>();
        caseKeyring->items.insert(key, QStringLiteral("old"));
        KeychainStore caseStore(std::make_unique<MemorySecretBackend>(caseKeyring), caseDefaults);
        ReadGate gate(*caseKeyring);

        // The read starts first and finds "old" in the keyring...
        std::optional<KeychainRead> answer;
        QThread *resumedOn = nullptr;
        // A blocking read would hold up the test's own thread, which is needed to change the key
        // and open the gate.
        std::thread reader;
        std::optional<QCoro::Task<void>> task;
        if (c.asynchronous)
            task.emplace(readAsyncInto(&caseStore, key, &answer, &resumedOn));
        else
            reader = std::thread([&] { answer = caseStore.read(key); });
        gate.waitUntilInside();

        // ...while the key changes; the change reaches the keyring after the read.
        QFuture<bool> saved;
        // Neither change may be waited for here: it is queued behind the read, and the read is
        // held until the gate opens.
        if (c.deleting)
            caseStore.remove(key);
        else
            saved = caseStore.savePersisted(QStringLiteral("new"), key);
        gate.release();
        // The asynchronous answer needs the event loop. For the blocking read, join() also makes
        // the answer written by the other thread visible here.
        if (c.asynchronous)
            ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        else
            reader.join();
        // Waits for the save or deletion to reach the keyring before its contents are compared.
        caseStore.queue().sync([] {});

        ASSERT_TRUE(answer.has_value());
        if (c.deleting) {
            // The keyring gave "old" to this read, but the key was removed before the read ended,
            // so the caller is told it is absent.
            EXPECT_TRUE(answer->notFound());
            EXPECT_TRUE(caseStore.read(key).notFound());
        } else {
            EXPECT_TRUE(saved.result());
            EXPECT_EQ(answer->valueIfFound(), QStringLiteral("new"));
            // A second read checks the cache: had the late result been stored there, "old" would
            // come back now.
            EXPECT_EQ(caseStore.read(key).valueIfFound(), QStringLiteral("new"));
            std::lock_guard lock(caseKeyring->mutex);
            EXPECT_EQ(caseKeyring->items.value(key), QStringLiteral("new"));
        }
    }
}
