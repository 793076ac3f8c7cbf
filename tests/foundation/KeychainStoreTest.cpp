#include "foundation/KeychainStore.h"
#include "platform/UserDefaults.h"
#include "MemorySecretBackend.h"
#include "StoreTestSupport.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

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

    int count(int State::*field) const
    {
        std::lock_guard lock(keyring->mutex);
        return keyring.get()->*field;
    }
    bool has(const QString &key) const
    {
        std::lock_guard lock(keyring->mutex);
        return keyring->items.contains(key);
    }

    QTemporaryDir dir;
    std::shared_ptr<State> keyring = std::make_shared<State>();
    UserDefaults defaults;
    KeychainStore store;
};

}

TEST_F(KeychainStoreTest, ASaveIsReadBackAtOnceAndStoredInOrder)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    keyring->duringWrite = [released] { released.wait(); };

    QFuture<bool> saved = store.savePersisted(QStringLiteral("token-1"), QStringLiteral("a@x.com.access_token"));
    // The keyring is still busy with the write; the cache answers.
    const KeychainRead read = store.read(QStringLiteral("a@x.com.access_token"));
    EXPECT_TRUE(read.found());
    EXPECT_EQ(read.value, QStringLiteral("token-1"));
    EXPECT_EQ(count(&State::reads), 0);

    release.set_value();
    EXPECT_TRUE(saved.result());
    EXPECT_TRUE(has(QStringLiteral("a@x.com.access_token")));
}

TEST_F(KeychainStoreTest, AFailedSaveReturnsFalseAndTheNextReadAsksTheKeyring)
{
    keyring->writeFailureCode = 7;
    EXPECT_FALSE(store.savePersisted(QStringLiteral("t"), QStringLiteral("a@x.com.access_token")).result());
    EXPECT_TRUE(store.read(QStringLiteral("a@x.com.access_token")).notFound());
    EXPECT_EQ(count(&State::reads), 1);
}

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
    for (auto breakKeyring : {+[](State &s) { s.locked = true; }, +[](State &s) { s.reachable = false; }}) {
        {
            std::lock_guard lock(keyring->mutex);
            breakKeyring(*keyring);
        }
        const KeychainRead read = store.read(QStringLiteral("a@x.com.refresh_token"));
        EXPECT_TRUE(read.unavailable());
        EXPECT_FALSE(read.notFound());
        EXPECT_FALSE(read.valueIfFound());
        {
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
    EXPECT_TRUE(store.deletePersisted(QStringLiteral("nowhere")).result());

    keyring->items.insert(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(store.read(QStringLiteral("k")).valueIfFound(), QStringLiteral("v"));
    keyring->removeFailureCode = 9;
    EXPECT_FALSE(store.deletePersisted(QStringLiteral("k")).result());
    keyring->removeFailureCode = 0;
    keyring->locked = true;
    EXPECT_FALSE(store.deletePersisted(QStringLiteral("k")).result());
    EXPECT_TRUE(has(QStringLiteral("k")));
}

TEST_F(KeychainStoreTest, ARemovedKeyReadsAbsentBehindTheQueuedDeletion)
{
    keyring->items.insert(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_TRUE(store.read(QStringLiteral("k")).found());
    store.remove(QStringLiteral("k"));
    EXPECT_TRUE(store.read(QStringLiteral("k")).notFound());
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
    const std::pair<const char *, const char *> cases[] = {
        {"a@x.com.access_token", "access_token"},   {"a@x.com.refresh_token", "refresh_token"},
        {"a@x.com.token_expiry", "token_expiry"},   {"kovi.google.custom.client_id", "other"},
        {"a@x.com.access_token.old", "other"},      {"", "other"},
    };
    for (const auto &[key, type] : cases)
        EXPECT_EQ(KeychainStore::keyType(QString::fromLatin1(key)), QString::fromLatin1(type)) << key;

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
    EXPECT_EQ(count(&State::reads) + count(&State::writes) + count(&State::removes), 0);

    UserDefaults reread(defaults.filePath());
    EXPECT_EQ(reread.boolean(KeychainStore::migratedFlagKey), true); // persisted for the next launch
}

TEST_F(KeychainStoreTest, PurgeRemovesOnlyTheOldCacheSettings)
{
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
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { logged << message; });
    const QString secret = QStringLiteral("ya29.SECRET-never-in-a-file");
    EXPECT_TRUE(store.savePersisted(secret, QStringLiteral("a@x.com.access_token")).result());
    keyring->writeFailureCode = 5;
    EXPECT_FALSE(store.savePersisted(secret, QStringLiteral("a@x.com.refresh_token")).result());
    EXPECT_TRUE(store.read(QStringLiteral("a@x.com.access_token")).found());
    store.migrateLegacyItemsIfNeeded();
    store.queue().sync([] {});
    qInstallMessageHandler(previous);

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
