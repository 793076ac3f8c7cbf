#pragma once

#include "foundation/SerialQueue.h"
#include "platform/PlatformError.h"
#include "platform/SecretBackend.h"

#include <QFuture>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class UserDefaults;

// The outcome of a keyring read. `unavailable` (no keyring, or a locked one) is
// never "no value": callers must not sign anyone out or delete anything on it.
struct KeychainRead {
    enum class Status { found, notFound, unavailable };

    Status status = Status::notFound;
    QString value; // when found

    bool found() const { return status == Status::found; }
    bool notFound() const { return status == Status::notFound; }
    bool unavailable() const { return status == Status::unavailable; }
    std::optional<QString> valueIfFound() const { return found() ? std::optional(value) : std::nullopt; }
};

struct KeychainStoreError {
    enum class Kind { readFailed, writeFailed, deleteFailed };

    Kind kind;
    int status; // the keyring's error code

    QString errorDescription() const;
    PlatformError platformError() const;
};

// The only code that reads and writes the desktop keyring. Values are cached in
// memory once saved or read; every keyring call runs on one serial queue, in
// submission order. Values are never written to a file or a log.
class KeychainStore {
public:
    static KeychainStore &shared();

    KeychainStore(std::unique_ptr<SecretBackend> backend, UserDefaults &defaults);
    ~KeychainStore();

    // Synchronous: the cached value at once, else waits for the keyring. Must not
    // be called from the store's own queue.
    KeychainRead read(const QString &key);

    // The cache holds the new value at once; the future gives whether the keyring
    // stored it. A failure drops the key from the cache and is reported.
    QFuture<bool> savePersisted(const QString &value, const QString &key);
    // True when the key is gone from the keyring (also when it never existed).
    QFuture<bool> deletePersisted(const QString &key);

    // Forgets the key at once and deletes the item later, without any report.
    void remove(const QString &key);
    // The three token items of one account.
    void deleteTokens(const QString &email);

    // There is no older keyring to move items from on this platform: the first run
    // only records that the migration is complete.
    void migrateLegacyItemsIfNeeded();
    // Removes every "kovi.keychain.cache." setting (values were never kept there).
    void purgeLegacyDefaultsCache();

    // What a report names instead of the key, which may hold an e-mail address.
    static QString keyType(const QString &key);

    SerialQueue &queue() { return m_queue; }

    static inline const QString migratedFlagKey = QStringLiteral("kovi.keychain.migrated.v3");
    static inline const QString legacyCachePrefix = QStringLiteral("kovi.keychain.cache.");

private:
    void cacheSet(const QString &key, const QString &value);
    void cacheRemove(const QString &key);
    std::optional<QString> cacheGet(const QString &key) const;

    std::unique_ptr<SecretBackend> m_backend;
    UserDefaults &m_defaults;
    mutable std::mutex m_cacheLock; // guards m_values only; never held during a keyring call
    QHash<QString, QString> m_values;
    // Last member: destroyed first, so that queued keyring calls finish while the rest lives.
    SerialQueue m_queue;
};
