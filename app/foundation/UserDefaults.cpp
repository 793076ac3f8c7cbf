#include "foundation/UserDefaults.h"

#include "foundation/AtomicFile.h"
#include "foundation/DamagedJson.h"
#include "foundation/RecordJson.h"
#include "platform/RegularFile.h"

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

std::mutex readInterceptorMutex;
std::function<void(const QString &)> readInterceptor;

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
    , m_stored(std::make_shared<const Json>(Json::object()))
    , m_diskValues(m_stored)
    , m_queue(QStringLiteral("com.brenvald.defaults"))
{
    refreshFromDisk(RegularFile::followedPath(m_filePath));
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
    const std::string name = key.toStdString();
    Values stored;
    {
        std::lock_guard lock(m_valuesMutex);
        if (const auto pending = m_pending.find(name); pending != m_pending.end())
            return pending->second.value.value_or(Json());
        stored = m_stored;
    }
    const Json *found = member(*stored, name);
    return found ? *found : Json();
}

bool UserDefaults::contains(const QString &key) const
{
    return !value(key).is_null();
}

QStringList UserDefaults::keys() const
{
    Values stored;
    std::map<std::string, bool> overlay; // pending key -> holds a value
    {
        std::lock_guard lock(m_valuesMutex);
        stored = m_stored;
        for (const auto &[key, change] : m_pending)
            overlay.emplace(key, change.value.has_value());
    }
    std::set<std::string> names;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (!overlay.contains(it.key()))
            names.insert(it.key());
    }
    for (const auto &[key, present] : overlay) {
        if (present)
            names.insert(key);
    }
    QStringList result;
    for (const std::string &name : names)
        result << QString::fromStdString(name);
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

void UserDefaults::setReadInterceptorForTesting(std::function<void(const QString &)> interceptor)
{
    std::lock_guard lock(readInterceptorMutex);
    readInterceptor = std::move(interceptor);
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
        const Json *current = nullptr;
        if (const auto pending = m_pending.find(name); pending != m_pending.end())
            current = pending->second.value ? &*pending->second.value : nullptr;
        else
            current = member(*m_stored, name);
        if (newValue ? current && *current == *newValue : !current)
            return;
        m_pending[name] = PendingChange{std::move(newValue), wallClockNs(), ++m_nextSequence};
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
    notify(m_queue.syncResult(
        [this] { return refreshFromDisk(RegularFile::followedPath(m_filePath)).value_or(QStringList()); }));
}

bool UserDefaults::DiskContent::sameAs(const DiskContent &other) const
{
    if (kind != other.kind || bytes != other.bytes)
        return false;
    // A file too large was never read: its size and time stand for its content.
    return kind != Kind::tooLarge || (size == other.size && modifiedNs == other.modifiedNs);
}

UserDefaults::DiskContent UserDefaults::readDisk(const QString &path) const
{
    {
        std::function<void(const QString &)> interceptor;
        {
            std::lock_guard lock(readInterceptorMutex);
            interceptor = readInterceptor;
        }
        if (interceptor)
            interceptor(path);
    }
    // Never blocks: a FIFO or a device at the name is no file to read.
    RegularFile::Contents read = RegularFile::readAll(path, largestFile, RegularFile::Links::follow);
    DiskContent content;
    content.size = read.size;
    content.modifiedNs = read.modifiedNs;
    switch (read.problem) {
    case RegularFile::Problem::none:
        content.kind = DiskContent::Kind::bytes;
        content.bytes = std::move(read.bytes);
        break;
    case RegularFile::Problem::missing:
        content.kind = DiskContent::Kind::missing;
        break;
    case RegularFile::Problem::tooLarge:
        content.kind = DiskContent::Kind::tooLarge;
        break;
    default:
        content.kind = DiskContent::Kind::unusable;
        content.problem = RegularFile::describe(read.problem, read.errorNumber);
        break;
    }
    return content;
}

std::optional<QStringList> UserDefaults::refreshFromDisk(const QString &target)
{
    try {
        return takeIn(readDisk(target), target, target);
    } catch (const std::exception &error) {
        m_diskRead = false; // read again in full next time
        if (!m_lastReadFailed)
            qCWarning(lcUserDefaults).noquote()
                << QStringLiteral("Não foi possível ler as preferências em %1: %2")
                       .arg(m_filePath, QString::fromLocal8Bit(error.what()));
        m_lastReadFailed = true;
        return std::nullopt;
    }
}

QStringList UserDefaults::takeIn(const DiskContent &content, const QString &source, const QString &target)
{
    if (m_diskRead && content.sameAs(m_disk))
        return {};
    const bool wasUnusable = m_diskRead && m_disk.kind == DiskContent::Kind::unusable;
    m_diskRead = true;
    m_disk = content;

    switch (content.kind) {
    case DiskContent::Kind::missing:
        // Whoever removed the file removed no value of ours: the next write
        // writes them all again.
        m_lastReadFailed = false;
        m_diskReplaceable = true;
        return {};
    case DiskContent::Kind::unusable:
        // Content that cannot be read cannot be copied either: keep it.
        if (!wasUnusable)
            qCWarning(lcUserDefaults).noquote()
                << QStringLiteral("Não foi possível ler as preferências em %1: %2.").arg(m_filePath, content.problem);
        m_lastReadFailed = true;
        m_diskReplaceable = false;
        return {};
    case DiskContent::Kind::tooLarge:
        m_lastReadFailed = false;
        m_diskReplaceable = setAsideUnreadable(content, source, target, QString());
        return {};
    case DiskContent::Kind::bytes:
        break;
    }
    m_lastReadFailed = false;

    // An empty file holds nothing to lose, and is what a writer that does not
    // replace files atomically leaves for a moment: keep the values.
    if (isBlank(content.bytes)) {
        m_diskReplaceable = true;
        return {};
    }
    Json theirs = RecordJson::parseBounded(content.bytes);
    if (!theirs.is_object()) {
        // What still reads is taken in as their change; what does not is no
        // removal of theirs.
        const Json readable = DamagedJson::readableMembers(content.bytes);
        m_diskReplaceable = setAsideUnreadable(content, source, target,
                                               readable.empty()
                                                   ? QStringLiteral("nenhum valor pôde ser lido dele")
                                                   : QStringLiteral("os valores que ainda puderam ser lidos foram "
                                                                    "mantidos (%1)")
                                                         .arg(readable.size()));
        if (!m_diskReplaceable)
            return {};
        theirs = *m_diskValues;
        for (auto it = readable.begin(); it != readable.end(); ++it)
            theirs[it.key()] = it.value();
    }
    m_diskReplaceable = true;

    // The keys the other writer changed since the file was last read or written.
    std::set<std::string> theyChanged;
    for (auto it = theirs.begin(); it != theirs.end(); ++it) {
        if (!sameMember(*m_diskValues, theirs, it.key()))
            theyChanged.insert(it.key());
    }
    for (auto it = m_diskValues->begin(); it != m_diskValues->end(); ++it) {
        if (!theirs.contains(it.key()))
            theyChanged.insert(it.key());
    }
    m_diskValues = std::make_shared<const Json>(std::move(theirs));
    return publish(m_diskValues, theyChanged, content.modifiedNs);
}

QStringList UserDefaults::publish(Values theirs, const std::set<std::string> &theyChanged, qint64 modifiedNs)
{
    // The file's values, with the changes made here that it does not hold yet
    // laid over them. A key that the other writer changed too keeps the later
    // of the two changes; a key it left alone keeps ours, whatever its file says.
    Values before;
    std::map<std::string, std::optional<Json>> dropped;
    std::set<std::string> stillPending;
    {
        std::lock_guard lock(m_valuesMutex);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (theyChanged.contains(it->first) && modifiedNs > it->second.changedAtNs) {
                dropped.emplace(it->first, std::move(it->second.value));
                it = m_pending.erase(it);
            } else {
                stillPending.insert(it->first);
                ++it;
            }
        }
        before = std::exchange(m_stored, std::move(theirs));
    }

    // Compared without the lock: what readers saw before against what they see now.
    const Json &after = *m_stored; // replaced only on this thread
    std::set<std::string> candidates;
    for (auto it = before->begin(); it != before->end(); ++it)
        candidates.insert(it.key());
    for (auto it = after.begin(); it != after.end(); ++it)
        candidates.insert(it.key());
    QStringList changedKeys;
    for (const std::string &key : candidates) {
        if (stillPending.contains(key))
            continue;
        const auto lost = dropped.find(key);
        const Json *old = lost != dropped.end() ? (lost->second ? &*lost->second : nullptr) : member(*before, key);
        const Json *now = member(after, key);
        if (old && now ? *old != *now : old != now)
            changedKeys << QString::fromStdString(key);
    }
    for (const auto &[key, value] : dropped) {
        if (!candidates.contains(key) && value)
            changedKeys << QString::fromStdString(key); // ours set it, theirs removed it and never had it before
    }
    return changedKeys;
}

void UserDefaults::writePending(bool signalChanges)
{
    {
        // A change from now on queues a write of its own.
        std::lock_guard lock(m_valuesMutex);
        m_writeQueued = false;
    }
    QStringList changedKeys;
    try {
        writeRounds(changedKeys);
    } catch (const std::exception &error) {
        if (!m_lastWriteFailed)
            qCWarning(lcUserDefaults).noquote()
                << QStringLiteral("Não foi possível gravar as preferências em %1 (%2); uma nova tentativa será feita.")
                       .arg(m_filePath, QString::fromLocal8Bit(error.what()));
        m_lastWriteFailed = true;
        m_diskRead = false; // what the file holds is not known: read it again in full
        std::lock_guard lock(m_valuesMutex);
        if (!m_pending.empty())
            scheduleWriteLocked(m_timings.retryDelay);
    }
    if (signalChanges)
        notify(changedKeys);
}

void UserDefaults::writeRounds(QStringList &changedKeys)
{
    // The file may be a link the user made: it is written where the link leads.
    const QString target = RegularFile::followedPath(m_filePath);
    const std::optional<QStringList> refreshed = refreshFromDisk(target);
    if (!refreshed) {
        // Writing now could replace what another writer put there unseen.
        std::lock_guard lock(m_valuesMutex);
        if (!m_pending.empty())
            scheduleWriteLocked(m_timings.retryDelay);
        return;
    }
    changedKeys = *refreshed;
    // Rarely more than one round: another writer replaced the file between our
    // re-read and our write, and what it wrote is taken in and written again.
    for (int round = 0; round < 4; ++round) {
        std::map<std::string, PendingChange> written;
        Values stored;
        {
            std::lock_guard lock(m_valuesMutex);
            if (m_pending.empty())
                break;
            written = m_pending; // only the changes: the values themselves are shared
            stored = m_stored;
        }
        if (!m_diskReplaceable) {
            // Written once the file changes again (the watcher reads it then).
            if (!m_lastWriteFailed)
                qCWarning(lcUserDefaults).noquote()
                    << QStringLiteral("Preferências não gravadas: o arquivo %1 atual não pôde ser lido nem copiado.")
                           .arg(m_filePath);
            m_lastWriteFailed = true;
            break;
        }

        Json snapshot = *stored;
        for (const auto &[key, change] : written) {
            if (change.value)
                snapshot[key] = *change.value;
            else
                snapshot.erase(key);
        }
        QDir().mkpath(QFileInfo(target).absolutePath());
        const QByteArray bytes =
            QByteArray::fromStdString(snapshot.dump(2, ' ', false, Json::error_handler_t::replace)) + '\n';
        AtomicFile::Replaced replaced;
        const AtomicFile::Result result = AtomicFile::replace(target, bytes, replaced);
        if (!result) {
            if (!m_lastWriteFailed)
                qCWarning(lcUserDefaults).noquote()
                    << QStringLiteral("Não foi possível gravar as preferências em %1 (%2: %3); uma nova tentativa "
                                      "será feita.")
                           .arg(m_filePath, result.step, qt_error_string(result.errorNumber));
            m_lastWriteFailed = true;
            std::lock_guard lock(m_valuesMutex);
            scheduleWriteLocked(m_timings.retryDelay);
            break;
        }
        m_lastWriteFailed = false;
        ++m_writeCount;
        const Values writtenValues = std::make_shared<const Json>(std::move(snapshot));

        bool takenIn = false;
        if (replaced.existed) {
            const DiskContent previous = readDisk(replaced.path);
            bool keepReplaced = previous.kind == DiskContent::Kind::unusable; // what cannot be read is never thrown away
            if (!keepReplaced && !previous.sameAs(m_disk)) {
                // Another writer came in between: the changes stay pending and
                // are written again over what it wrote.
                changedKeys += takeIn(previous, replaced.path, target);
                // Unreadable content that could not be moved aside stays where it is.
                keepReplaced = !m_diskReplaceable;
                takenIn = true;
            }
            if (!keepReplaced)
                QFile::remove(replaced.path);
        }
        if (!takenIn) {
            // The file holds these values now; the changes it holds are no longer pending.
            std::lock_guard lock(m_valuesMutex);
            m_stored = writtenValues;
            for (const auto &[key, change] : written) {
                const auto pending = m_pending.find(key);
                if (pending != m_pending.end() && pending->second.sequence == change.sequence)
                    m_pending.erase(pending);
            }
        }
        // The file holds what was just written.
        m_diskRead = true;
        m_disk = DiskContent{DiskContent::Kind::bytes, bytes, bytes.size(), 0, {}};
        m_diskValues = writtenValues;
        m_diskReplaceable = true;
        if (!takenIn)
            break;
    }
}

bool UserDefaults::setAsideUnreadable(const DiskContent &content, const QString &source, const QString &target,
                                      const QString &whatWasKept)
{
    const QByteArray digest = content.kind == DiskContent::Kind::tooLarge
        ? QCryptographicHash::hash(QByteArray::number(content.size) + '/' + QByteArray::number(content.modifiedNs),
                                   QCryptographicHash::Sha256)
        : QCryptographicHash::hash(content.bytes, QCryptographicHash::Sha256);
    if (digest == m_setAsideDigest && source == target)
        return true;
    const QString problem = content.kind == DiskContent::Kind::tooLarge
        ? QStringLiteral("é grande demais para ser de preferências (%1 bytes)").arg(content.size)
        : QStringLiteral("não é um objeto JSON válido");
    const QString copy = source == target ? AtomicFile::copyUnreadableAside(target)
                                          : AtomicFile::moveUnreadableAside(source, target);
    if (copy.isEmpty()) {
        qCWarning(lcUserDefaults).noquote()
            << QStringLiteral("O arquivo de preferências %1 %2 e não foi possível guardar uma cópia dele; o conteúdo "
                              "dele foi ignorado e ele não será substituído.")
                   .arg(m_filePath, problem);
        return false;
    }
    m_setAsideDigest = digest;
    qCWarning(lcUserDefaults).noquote()
        << QStringLiteral("O arquivo de preferências %1 %2; uma cópia dele foi guardada em %3; %4.")
               .arg(m_filePath, problem, copy,
                    whatWasKept.isEmpty() ? QStringLiteral("o conteúdo dele foi ignorado") : whatWasKept);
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
        notify(refreshFromDisk(RegularFile::followedPath(m_filePath)).value_or(QStringList()));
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
