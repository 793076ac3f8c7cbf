#pragma once

#include "foundation/SerialQueue.h"
#include "platform/PlatformError.h"
#include "platform/SecretBackend.h"

#include <QFuture>
#include <QPromise>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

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
//
// The cache never goes back in time: a read that was under way while the key
// was saved or deleted does not put what it found into the cache, and answers
// with the newer state instead (the saved value, or a fresh read queued behind
// the change).
class KeychainStore {
public:
    static KeychainStore &shared();

    KeychainStore(std::unique_ptr<SecretBackend> backend, UserDefaults &defaults);
    ~KeychainStore();

    // Synchronous: the cached value at once, else waits for the keyring. For
    // worker threads; must not be called from the store's own queue.
    KeychainRead read(const QString &key);
    // The same answer without blocking, for the main thread (or any thread with
    // an event loop): the cached value at once, else the keyring is read on the
    // store's queue and the caller resumes on its own thread. Nothing of the
    // store is touched after the read was queued, so a caller may still resume
    // once the store has gone.
    QCoro::Task<KeychainRead> readAsync(QString key);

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
    // Saves and deletions: change the cached key and move its generation on.
    void cacheSet(const QString &key, const QString &value);
    void cacheRemove(const QString &key);
    // A cache hit, or the key's generation for a keyring read that starts now.
    std::optional<KeychainRead> cachedOrGeneration(const QString &key, quint64 &generation) const;
    // The answer of a keyring read that started at `generation`, caching a found
    // value; no answer when the key changed meanwhile and must be read again.
    std::optional<KeychainRead> settleRead(const QString &key, quint64 generation, const SecretResult &result);
    // Reads a key missing from the cache at `generation` on the queue and answers
    // through `promise`, again behind any change that makes the read stale.
    void queueRead(QString key, quint64 generation, std::shared_ptr<QPromise<KeychainRead>> promise);

    std::unique_ptr<SecretBackend> m_backend;
    UserDefaults &m_defaults;
    mutable std::mutex m_cacheLock; // guards the two maps; never held during a keyring call
    QHash<QString, QString> m_values;
    QHash<QString, quint64> m_generations; // per key, moved on by every save and deletion
    // Last member: destroyed first, so that queued keyring calls finish while the rest lives.
    SerialQueue m_queue;
};
