/*
 * Serves secrets from memory and keeps the keyring in step through queued jobs. A save or deletion
 * changes the cache first and then queues the keyring call, so a read right afterwards already
 * sees the new state. A read that misses the cache notes the key's generation, asks the keyring on
 * the queue, and lets settleRead decide whether the result still counts. The cache lock is taken
 * only inside the four small cache helpers, which never call one another, as the mutex is not
 * recursive.
 */
#include "foundation/KeychainStore.h"

#include "foundation/HandledErrorReporter.h"
#include "foundation/UserDefaults.h"
#include "platform/LibsecretBackend.h"

#include <QAbstractEventDispatcher>
#include <QPromise>
#include <QThread>

#include <qcoro/qcorofuture.h>


namespace {

// Called from the queued jobs, after the caller has already gone on; `operation` tells the report
// which call had queued the job.
void reportFailure(KeychainStoreError::Kind kind, int status, const char *operation, const QString &key)
{
    HandledErrorReporter::report(KeychainStoreError{kind, status}.platformError(),
                                 {{QStringLiteral("operation"), QString::fromLatin1(operation)},
                                  {QStringLiteral("keyType"), KeychainStore::keyType(key)}},
                                 ReportLevel::error);
}

// The result must be added before finish, since a finished promise ignores later results and its
// future would hold none. QPromise cannot be copied, so jobs hold it through a shared pointer.
void finished(const std::shared_ptr<QPromise<bool>> &promise, bool value)
{
    promise->addResult(value);
    promise->finish();
}

}

QString KeychainStoreError::errorDescription() const
{
    const QString code = QString::number(status);
    switch (kind) {
    case Kind::readFailed:
        return QStringLiteral("Falha ao ler credencial segura (chaveiro do sistema, código %1)").arg(code);
    case Kind::writeFailed:
        return QStringLiteral("Falha ao salvar credencial segura (chaveiro do sistema, código %1)").arg(code);
    case Kind::deleteFailed:
        return QStringLiteral("Falha ao remover credencial segura (chaveiro do sistema, código %1)").arg(code);
    }
    // Reached only by a value outside the enum.
    return {};
}

PlatformError KeychainStoreError::platformError() const
{
    PlatformError error;
    error.domain = QStringLiteral("KoviRadurevava.KeychainStoreError");
    error.typeName = QStringLiteral("KoviRadurevava.KeychainStoreError");
    // The code is the position in the enum: 0 for a read, 1 for a write, 2 for a deletion.
    // Reordering the kinds would change the reported codes.
    error.code = int(kind);
    switch (kind) {
    case Kind::readFailed:
        error.caseName = QStringLiteral("readFailed");
        break;
    case Kind::writeFailed:
        error.caseName = QStringLiteral("writeFailed");
        break;
    case Kind::deleteFailed:
        error.caseName = QStringLiteral("deleteFailed");
        break;
    }
    error.description = errorDescription();
    return error;
}

KeychainStore &KeychainStore::shared()
{
    // Never deleted, so its destructor does not run at exit and other static objects may still use
    // it while they are torn down.
    static KeychainStore *instance = new KeychainStore(std::make_unique<LibsecretBackend>(), UserDefaults::shared());
    return *instance;
}

// The backend is owned, but the settings are held by reference and must outlive the store.
KeychainStore::KeychainStore(std::unique_ptr<SecretBackend> backend, UserDefaults &defaults)
    : m_backend(std::move(backend))
    , m_defaults(defaults)
    , m_queue(QStringLiteral("com.brenvald.keychain"))
{
}

KeychainStore::~KeychainStore() = default;

// Matches the same endings that deleteTokens appends; a key with another ending counts as "other".
QString KeychainStore::keyType(const QString &key)
{
    if (key.endsWith(QLatin1String(".access_token")))
        return QStringLiteral("access_token");
    if (key.endsWith(QLatin1String(".refresh_token")))
        return QStringLiteral("refresh_token");
    if (key.endsWith(QLatin1String(".token_expiry")))
        return QStringLiteral("token_expiry");
    return QStringLiteral("other");
}

void KeychainStore::cacheSet(const QString &key, const QString &value)
{
    std::lock_guard lock(m_cacheLock);
    m_values.insert(key, value);
    ++m_generations[key];
}

void KeychainStore::cacheRemove(const QString &key)
{
    std::lock_guard lock(m_cacheLock);
    m_values.remove(key);
    // The generation stays when the value goes. If it were erased, it would start again at 0, and
    // a read begun before the change could pass as current.
    ++m_generations[key];
}

// Lookup and generation share one lock, so no save can slip in between the miss and the number.
// `generation` is written only on a miss.
std::optional<KeychainRead> KeychainStore::cachedOrGeneration(const QString &key, quint64 &generation) const
{
    std::lock_guard lock(m_cacheLock);
    if (const auto it = m_values.constFind(key); it != m_values.constEnd())
        return KeychainRead{KeychainRead::Status::found, *it};
    generation = m_generations.value(key);
    return std::nullopt;
}

std::optional<KeychainRead> KeychainStore::settleRead(const QString &key, quint64 generation,
                                                      const SecretResult &result)
{
    std::lock_guard lock(m_cacheLock);
    // A read that started at generation 0 finds 1 here if the key was deleted meanwhile, and its
    // result is dropped even when the keyring call succeeded.
    if (m_generations.value(key) != generation) {
        // Saved or deleted while the keyring was read: what it found is older.
        if (const auto it = m_values.constFind(key); it != m_values.constEnd())
            return KeychainRead{KeychainRead::Status::found, *it};
        return std::nullopt;
    }
    switch (result.status) {
    case SecretStatus::success:
        // Filling the cache does not raise the generation, because the key did not change; other
        // reads under way stay valid.
        m_values.insert(key, result.value);
        return KeychainRead{KeychainRead::Status::found, result.value};
    case SecretStatus::notFound:
        // Not cached, so the next read asks the keyring again.
        return KeychainRead{KeychainRead::Status::notFound, {}};
    case SecretStatus::unavailable:
    case SecretStatus::failed:
        break;
    }
    return KeychainRead{KeychainRead::Status::unavailable, {}};
}

// Goes round again only when the key changed during the read and has no cached value; each round
// starts from a fresh generation.
KeychainRead KeychainStore::read(const QString &key)
{
    for (;;) {
        quint64 generation = 0;
        if (auto cached = cachedOrGeneration(key, generation))
            return *cached;
        // Capturing by reference works because syncResult waits for the job. On the store's own
        // queue it would wait for itself.
        const SecretResult result = m_queue.syncResult([&] { return m_backend->read(key); });
        if (auto answer = settleRead(key, generation, result))
            return *answer;
    }
}

// The key is taken by value because a coroutine can outlive a reference passed to it.
QCoro::Task<KeychainRead> KeychainStore::readAsync(QString key)
{
    Q_ASSERT_X(QThread::currentThread()->eventDispatcher(), "KeychainStore::readAsync",
               "an asynchronous read on a thread without an event loop could never resume; such threads use read()");
    quint64 generation = 0;
    if (auto cached = cachedOrGeneration(key, generation))
        co_return *cached;
    auto promise = std::make_shared<QPromise<KeychainRead>>();
    promise->start();
    // Taken before the promise is moved into the job.
    QFuture<KeychainRead> future = promise->future();
    queueRead(std::move(key), generation, std::move(promise));
    KeychainRead answer = co_await future;
    co_return answer;
}

void KeychainStore::queueRead(QString key, quint64 generation, std::shared_ptr<QPromise<KeychainRead>> promise)
{
    // The answer is settled here, where the store still lives: the caller resumes
    // through its event loop, possibly after the store has gone (its destruction
    // runs the jobs already queued), and then touches only the answer.
    m_queue.async([this, key, generation, promise] {
        const SecretResult result = m_backend->read(key);
        std::optional<KeychainRead> answer = settleRead(key, generation, result);
        // Looks again after a stale result. A save made meanwhile supplies the answer; otherwise
        // `newer` receives the generation from which the repeated read starts.
        quint64 newer = 0;
        if (!answer)
            answer = cachedOrGeneration(key, newer);
        if (!answer) {
            // Deleted while it was read: read again behind that change.
            queueRead(key, newer, promise);
            return;
        }
        promise->addResult(*answer);
        promise->finish();
    });
}

// The cache changes before the job is queued, which makes the result of a keyring read already
// under way stale.
QFuture<bool> KeychainStore::savePersisted(const QString &value, const QString &key)
{
    cacheSet(key, value);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    m_queue.async([this, promise, value, key] {
        const SecretResult result = m_backend->write(key, value);
        if (result.status == SecretStatus::success) {
            finished(promise, true);
            return;
        }
        // Later reads then ask the keyring instead of returning a value it did not store.
        cacheRemove(key);
        reportFailure(KeychainStoreError::Kind::writeFailed, result.code, "save_persisted", key);
        finished(promise, false);
    });
    return future;
}

// On failure the cache stays empty, so a later read may find the item in the keyring again.
QFuture<bool> KeychainStore::deletePersisted(const QString &key)
{
    cacheRemove(key);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    m_queue.async([this, promise, key] {
        const SecretResult result = m_backend->remove(key);
        if (result.status == SecretStatus::success || result.status == SecretStatus::notFound) {
            finished(promise, true);
            return;
        }
        reportFailure(KeychainStoreError::Kind::deleteFailed, result.code, "delete_persisted", key);
        finished(promise, false);
    });
    return future;
}

// Queued in the same order as saves, so a save made afterwards is not deleted by this job.
void KeychainStore::remove(const QString &key)
{
    cacheRemove(key);
    m_queue.async([this, key] { m_backend->remove(key); });
}

// Three independent jobs: a failure of one does not stop the others. The address is used exactly
// as given, so it must be spelled as it was when saving.
void KeychainStore::deleteTokens(const QString &email)
{
    remove(email + QStringLiteral(".access_token"));
    remove(email + QStringLiteral(".refresh_token"));
    remove(email + QStringLiteral(".token_expiry"));
}

void KeychainStore::migrateLegacyItemsIfNeeded()
{
    // A flag that was never set counts as not migrated. A second call made before the job has run
    // just queues the same setting again.
    if (m_defaults.boolean(migratedFlagKey).value_or(false))
        return;
    // Queued like any keyring work, so that calls made after it run after it.
    m_queue.async([this] { m_defaults.set(migratedFlagKey, true); });
}

// Touches only the settings, not the keyring or the memory cache. The migration flag has a
// different prefix and stays.
void KeychainStore::purgeLegacyDefaultsCache()
{
    for (const QString &key : m_defaults.keys()) {
        if (key.startsWith(legacyCachePrefix))
            m_defaults.remove(key);
    }
}
