#include "foundation/UserDefaults.h"

#include "foundation/AtomicFile.h"
#include "foundation/RecordJson.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcUserDefaults, "com.brenvald.KoviRadurevava.defaults")

namespace {

constexpr const char *dataTag = "$data";
constexpr const char *dateTag = "$date";

// Other programs write their files into the same config folder, and an atomic
// rename arrives as several events; one re-read covers a burst.
constexpr int reloadDelayMs = 25;

qint64 wallClockNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

qint64 modificationTimeNs(int fd)
{
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return 0;
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

const UserDefaults::Json *member(const UserDefaults::Json &object, const std::string &key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool sameMember(const UserDefaults::Json &a, const UserDefaults::Json &b, const std::string &key)
{
    const UserDefaults::Json *first = member(a, key);
    const UserDefaults::Json *second = member(b, key);
    return first && second ? *first == *second : first == second;
}

bool isBlank(const QByteArray &bytes)
{
    return bytes.trimmed().isEmpty();
}

const UserDefaults::Json *taggedMember(const UserDefaults::Json &stored, const char *tag)
{
    if (!stored.is_object() || stored.size() != 1)
        return nullptr;
    const auto it = stored.find(tag);
    return it == stored.end() ? nullptr : &*it;
}

// Every store alive, so that a process that ends normally (returning from main
// or calling exit) writes their last changes. Never destroyed: the exit handler
// may run after other static objects are gone, and the stores it lists stay
// reachable for the leak checker.
struct LiveStores {
    std::mutex mutex;
    std::set<UserDefaults *> stores;
    const pid_t process = ::getpid();
};

LiveStores &liveStores()
{
    static auto *live = new LiveStores;
    return *live;
}

}

UserDefaults &UserDefaults::shared()
{
    static UserDefaults *instance = [] {
        auto *defaults = new UserDefaults(defaultFilePath(), Timings{}, Watch::later);
        // The first caller may be a worker thread; the watcher and the signals
        // belong on the application's thread, which runs an event loop.
        if (auto *app = QCoreApplication::instance(); app && defaults->thread() != app->thread())
            defaults->moveToThread(app->thread());
        if (defaults->thread() == QThread::currentThread())
            defaults->startWatching();
        else
            QMetaObject::invokeMethod(defaults, &UserDefaults::startWatching, Qt::QueuedConnection);
        return defaults;
    }();
    return *instance;
}

QString UserDefaults::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/com.brenvald.KoviRadurevavaV2.json");
}

UserDefaults::UserDefaults(QString filePath, QObject *parent)
    : UserDefaults(std::move(filePath), Timings{}, parent)
{
}

UserDefaults::UserDefaults(QString filePath, Timings timings, QObject *parent)
    : UserDefaults(std::move(filePath), timings, Watch::now)
{
    setParent(parent);
}

UserDefaults::UserDefaults(QString filePath, Timings timings, Watch watch)
    : m_filePath(std::move(filePath))
    , m_timings(timings)
    , m_queue(QStringLiteral("com.brenvald.defaults"))
{
    refreshFromDisk();
    static std::once_flag exitHandlerRegistered;
    std::call_once(exitHandlerRegistered, [] {
        // Made before the handler is registered, so that they outlive it.
        lcUserDefaults();
        liveStores();
        std::atexit(&UserDefaults::flushEveryStoreAtExit);
    });
    {
        LiveStores &live = liveStores();
        std::lock_guard lock(live.mutex);
        live.stores.insert(this);
    }
    if (watch == Watch::now)
        startWatching();
}

UserDefaults::~UserDefaults()
{
    {
        LiveStores &live = liveStores();
        std::lock_guard lock(live.mutex);
        live.stores.erase(this);
    }
    delete m_watcher;
    m_watcher = nullptr;
    delete m_reloadTimer;
    m_reloadTimer = nullptr;
    flush(false);
}

UserDefaults::Json UserDefaults::value(const QString &key) const
{
    std::lock_guard lock(m_valuesMutex);
    const auto it = m_values.find(key.toStdString());
    return it == m_values.end() ? Json() : *it;
}

bool UserDefaults::contains(const QString &key) const
{
    return !value(key).is_null();
}

QStringList UserDefaults::keys() const
{
    std::lock_guard lock(m_valuesMutex);
    QStringList result;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        result << QString::fromStdString(it.key());
    return result;
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const Json stored = value(key);
    if (!stored.is_string())
        return std::nullopt;
    return QString::fromStdString(stored.get<std::string>());
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    const Json stored = value(key);
    return stored.is_boolean() ? std::optional(stored.get<bool>()) : std::nullopt;
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    constexpr qint64 smallest = std::numeric_limits<qint64>::min();
    const Json stored = value(key);
    if (stored.is_number_unsigned()) {
        const auto unsignedValue = stored.get<std::uint64_t>();
        return unsignedValue > std::uint64_t(largest) ? largest : qint64(unsignedValue);
    }
    if (stored.is_number_integer())
        return stored.get<qint64>();
    if (stored.is_number_float()) {
        const double real = stored.get<double>();
        if (std::isnan(real))
            return std::nullopt;
        // Converting a double outside the range is undefined, so pin it first.
        if (real >= 9223372036854775807.0)
            return largest;
        if (real <= -9223372036854775808.0)
            return smallest;
        return qint64(real);
    }
    return std::nullopt;
}

std::optional<double> UserDefaults::number(const QString &key) const
{
    const Json stored = value(key);
    return stored.is_number() ? std::optional(stored.get<double>()) : std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const Json stored = value(key);
    const Json *member = taggedMember(stored, dataTag);
    if (!member || !member->is_string())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(member->get<std::string>()),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

std::optional<QDateTime> UserDefaults::date(const QString &key) const
{
    const Json stored = value(key);
    const Json *member = taggedMember(stored, dateTag);
    if (!member || !member->is_number())
        return std::nullopt;
    return RecordJson::dateFromReferenceSeconds(member->get<double>());
}

UserDefaults::Json UserDefaults::dataValue(const QByteArray &bytes)
{
    return Json{{dataTag, bytes.toBase64().toStdString()}};
}

UserDefaults::Json UserDefaults::dateValue(const QDateTime &date)
{
    return Json{{dateTag, RecordJson::secondsSinceReferenceDate(date)}};
}

void UserDefaults::setString(const QString &key, const QString &newValue)
{
    set(key, newValue.toStdString());
}

void UserDefaults::setBool(const QString &key, bool newValue)
{
    set(key, newValue);
}

void UserDefaults::setInteger(const QString &key, qint64 newValue)
{
    set(key, newValue);
}

void UserDefaults::setNumber(const QString &key, double newValue)
{
    set(key, newValue);
}

void UserDefaults::setData(const QString &key, const QByteArray &newValue)
{
    set(key, dataValue(newValue));
}

void UserDefaults::setDate(const QString &key, const QDateTime &newValue)
{
    set(key, dateValue(newValue));
}

void UserDefaults::set(const QString &key, Json newValue)
{
    change(key, std::move(newValue));
}

void UserDefaults::remove(const QString &key)
{
    change(key, std::nullopt);
}

void UserDefaults::change(const QString &key, std::optional<Json> newValue)
{
    const std::string name = key.toStdString();
    {
        std::lock_guard lock(m_valuesMutex);
        const auto it = m_values.find(name);
        const bool present = it != m_values.end();
        if (newValue) {
            if (present && *it == *newValue)
                return;
            m_values[name] = *newValue;
        } else {
            if (!present)
                return;
            m_values.erase(it);
        }
        m_pending[name] = PendingChange{std::move(newValue), wallClockNs()};
        scheduleWriteLocked(m_timings.writeDelay);
    }
    notify({key});
}

void UserDefaults::scheduleWriteLocked(std::chrono::milliseconds delay)
{
    if (std::exchange(m_writeQueued, true))
        return;
    m_queue.asyncAfter(delay, [this] { writePending(true); });
}

bool UserDefaults::flushSynchronously()
{
    return flush(true);
}

bool UserDefaults::flush(bool signalChanges)
{
    return m_queue.syncResult([this, signalChanges] {
        writePending(signalChanges);
        std::lock_guard lock(m_valuesMutex);
        return m_pending.empty();
    });
}

void UserDefaults::flushEveryStoreAtExit()
{
    // A child forked from this process (and exiting without exec) has none of
    // the stores' threads: waiting for them would never end, and the parent
    // writes its own changes.
    LiveStores &live = liveStores();
    if (::getpid() != live.process)
        return;
    // Quietly: what the file says no longer matters to anyone in this process.
    std::lock_guard lock(live.mutex);
    for (UserDefaults *store : live.stores)
        store->flush(false);
}

void UserDefaults::reload()
{
    notify(m_queue.syncResult([this] { return refreshFromDisk(); }));
}

QStringList UserDefaults::refreshFromDisk()
{
    QFile file(m_filePath);
    const bool present = file.exists();
    QByteArray bytes;
    qint64 modifiedNs = 0;
    if (present) {
        if (!file.open(QIODevice::ReadOnly)) {
            // Content that cannot be read cannot be copied either: keep it.
            if (!m_lastReadFailed)
                qCWarning(lcUserDefaults).noquote()
                    << QStringLiteral("Não foi possível ler as preferências em %1: %2")
                           .arg(m_filePath, file.errorString());
            m_lastReadFailed = true;
            m_diskReplaceable = false;
            return {};
        }
        modifiedNs = modificationTimeNs(file.handle());
        bytes = file.readAll();
    }
    m_lastReadFailed = false;
    return takeIn(present, bytes, modifiedNs, m_filePath);
}

QStringList UserDefaults::takeIn(bool present, const QByteArray &bytes, qint64 modifiedNs, const QString &source)
{
    if (m_diskRead && present == m_diskPresent && bytes == m_diskBytes)
        return {};
    m_diskRead = true;
    m_diskPresent = present;
    m_diskBytes = bytes;

    Json theirs = Json::object();
    if (present) {
        // An empty file holds nothing to lose, and is what a writer that does
        // not replace files atomically leaves for a moment: keep the values.
        if (isBlank(bytes)) {
            m_diskReplaceable = true;
            return {};
        }
        theirs = RecordJson::parseBounded(bytes);
        if (!theirs.is_object()) {
            m_diskReplaceable = setAsideUnreadable(bytes, source);
            return {};
        }
    }
    m_diskReplaceable = true;
    const Json base = std::exchange(m_diskValues, theirs);

    // The file's values, with the changes made here that it does not hold yet
    // laid over them. A key that the other writer changed too keeps the later
    // of the two changes; a key it left alone keeps ours, whatever its file says.
    Json merged = std::move(theirs);
    QStringList changedKeys;
    std::lock_guard lock(m_valuesMutex);
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        const bool theyChangedIt = !sameMember(base, m_diskValues, it->first);
        if (theyChangedIt && modifiedNs > it->second.changedAtNs) {
            it = m_pending.erase(it);
            continue;
        }
        if (it->second.value)
            merged[it->first] = *it->second.value;
        else
            merged.erase(it->first);
        ++it;
    }
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (!sameMember(m_values, merged, it.key()))
            changedKeys << QString::fromStdString(it.key());
    }
    for (auto it = merged.begin(); it != merged.end(); ++it) {
        if (!m_values.contains(it.key()))
            changedKeys << QString::fromStdString(it.key());
    }
    m_values = std::move(merged);
    return changedKeys;
}

void UserDefaults::writePending(bool signalChanges)
{
    QStringList changedKeys = refreshFromDisk();
    // Rarely more than one round: another writer replaced the file between our
    // re-read and our write, and what it wrote is taken in and written again.
    for (int round = 0; round < 4; ++round) {
        Json snapshot;
        std::map<std::string, PendingChange> written;
        {
            std::lock_guard lock(m_valuesMutex);
            m_writeQueued = false;
            if (m_pending.empty())
                break;
            if (m_diskReplaceable) {
                snapshot = m_values;
                written.swap(m_pending);
            }
        }
        if (written.empty()) {
            // Written once the file changes again (the watcher reads it then).
            if (!m_lastWriteFailed)
                qCWarning(lcUserDefaults).noquote()
                    << QStringLiteral("Preferências não gravadas: o arquivo %1 atual não pôde ser lido nem copiado.")
                           .arg(m_filePath);
            m_lastWriteFailed = true;
            break;
        }

        QDir().mkpath(QFileInfo(m_filePath).absolutePath());
        const QByteArray bytes =
            QByteArray::fromStdString(snapshot.dump(2, ' ', false, Json::error_handler_t::replace)) + '\n';
        AtomicFile::Replaced replaced;
        const AtomicFile::Result result = AtomicFile::replace(m_filePath, bytes, replaced);
        if (!result) {
            if (!m_lastWriteFailed)
                qCWarning(lcUserDefaults).noquote()
                    << QStringLiteral("Não foi possível gravar as preferências em %1 (%2: %3); uma nova tentativa "
                                      "será feita.")
                           .arg(m_filePath, result.step, qt_error_string(result.errorNumber));
            m_lastWriteFailed = true;
            std::lock_guard lock(m_valuesMutex);
            // A key changed again meanwhile keeps its newer change.
            for (auto &[key, change] : written)
                m_pending.try_emplace(key, std::move(change));
            scheduleWriteLocked(m_timings.retryDelay);
            break;
        }
        m_lastWriteFailed = false;
        ++m_writeCount;

        bool takenIn = false;
        bool keepReplaced = false;
        if (replaced.existed) {
            QFile previous(replaced.path);
            if (previous.open(QIODevice::ReadOnly)) {
                const qint64 previousModifiedNs = modificationTimeNs(previous.handle());
                const QByteArray previousBytes = previous.readAll();
                if (!m_diskPresent || previousBytes != m_diskBytes) {
                    {
                        std::lock_guard lock(m_valuesMutex);
                        for (auto &[key, change] : written)
                            m_pending.try_emplace(key, std::move(change));
                    }
                    changedKeys += takeIn(true, previousBytes, previousModifiedNs, replaced.path);
                    // Unreadable content that could not be moved aside stays where it is.
                    keepReplaced = !m_diskReplaceable;
                    takenIn = true;
                }
            } else {
                keepReplaced = true; // what cannot be read is never thrown away
            }
            if (!keepReplaced)
                QFile::remove(replaced.path);
        }
        // The file holds what was just written.
        m_diskRead = true;
        m_diskPresent = true;
        m_diskBytes = bytes;
        m_diskValues = std::move(snapshot);
        m_diskReplaceable = true;
        if (!takenIn)
            break;
    }
    if (signalChanges)
        notify(changedKeys);
}

bool UserDefaults::setAsideUnreadable(const QByteArray &bytes, const QString &source)
{
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    if (digest == m_setAsideDigest && source == m_filePath)
        return true;
    const QString copy = source == m_filePath ? AtomicFile::copyUnreadableAside(m_filePath)
                                              : AtomicFile::moveUnreadableAside(source, m_filePath);
    if (copy.isEmpty()) {
        qCWarning(lcUserDefaults).noquote()
            << QStringLiteral("O arquivo de preferências %1 não é um objeto JSON válido e não foi possível "
                              "guardar uma cópia dele; o conteúdo dele foi ignorado e ele não será substituído.")
                   .arg(m_filePath);
        return false;
    }
    m_setAsideDigest = digest;
    qCWarning(lcUserDefaults).noquote()
        << QStringLiteral("O arquivo de preferências %1 não é um objeto JSON válido; uma cópia foi guardada "
                          "em %2; o conteúdo dele foi ignorado.")
               .arg(m_filePath, copy);
    return true;
}

void UserDefaults::startWatching()
{
    if (m_watcher)
        return;
    const QString folder = QFileInfo(m_filePath).absolutePath();
    QDir().mkpath(folder);
    m_reloadTimer = new QTimer(this);
    m_reloadTimer->setSingleShot(true);
    m_reloadTimer->setInterval(reloadDelayMs);
    connect(m_reloadTimer, &QTimer::timeout, this, &UserDefaults::fileMayHaveChanged);

    // The folder tells of the file being replaced by a rename, created or
    // deleted; the file itself tells of writes in place. A replaced file drops
    // out of the watcher, so it is added again after every event.
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(folder);
    watchFileIfPresent();
    connect(m_watcher, &QFileSystemWatcher::fileChanged, m_reloadTimer, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_reloadTimer, qOverload<>(&QTimer::start));
    // A change made before the watch began is taken in now.
    fileMayHaveChanged();
}

void UserDefaults::watchFileIfPresent()
{
    if (m_watcher && !m_watcher->files().contains(m_filePath) && QFileInfo::exists(m_filePath))
        m_watcher->addPath(m_filePath);
}

void UserDefaults::fileMayHaveChanged()
{
    watchFileIfPresent();
    m_queue.async([this] {
        notify(refreshFromDisk());
        // Changes held back by unreadable content are written once it is readable.
        std::lock_guard lock(m_valuesMutex);
        if (!m_pending.empty() && m_diskReplaceable)
            scheduleWriteLocked(std::chrono::milliseconds(0));
    });
}

void UserDefaults::notify(const QStringList &keys)
{
    if (keys.isEmpty())
        return;
    if (QThread::currentThread() == thread()) {
        for (const QString &key : keys)
            Q_EMIT changed(key);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, keys] {
            for (const QString &key : keys)
                Q_EMIT changed(key);
        },
        Qt::QueuedConnection);
}

#include "moc_UserDefaults.cpp"
