/*
 * Keeps the history list in memory, changes it at once and hands whole copies to the writer. Until
 * the first load is applied, additions and clears only set flags; applyLoad then merges or
 * discards the loaded entries and passes the result on. Clearing waits for that load and for the
 * disk, while the termination flush pulls the load in itself and blocks until the write is done.
 */
#include "foundation/HistoryStore.h"

#include "foundation/AppFolders.h"
#include "foundation/RecordJson.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QPointer>
#include <QSet>
#include <QUuid>

HistoryStore &HistoryStore::shared()
{
    static HistoryStore *instance = new HistoryStore(AppFolders::applicationSupportDirectory());
    return *instance;
}

HistoryStore::HistoryStore(const QString &folder, std::chrono::milliseconds coalescingDelay, QObject *parent)
    : QObject(parent)
    , m_persistenceWriter(std::make_unique<HistoryPersistenceWriter>(
          QDir(folder).filePath(QStringLiteral("history.json")),
          QDir(folder).filePath(QStringLiteral("history.backup.json")), coalescingDelay))
{
    AppFolders::ensureDirectory(folder);
    // The completion runs on the writer's queue, so it only forwards the result. The pointer is
    // tested on the application object's thread, where the store lives, and a store deleted
    // meanwhile is skipped.
    QPointer<HistoryStore> weak(this);
    m_persistenceWriter->load([weak](const HistoryPersistenceWriter::LoadResult &result) {
        QMetaObject::invokeMethod(
            qApp,
            [weak, result] {
                if (weak)
                    weak->applyLoad(result);
            },
            Qt::QueuedConnection);
    });
}

HistoryStore::~HistoryStore() = default;

void HistoryStore::applyLoad(const HistoryPersistenceWriter::LoadResult &result)
{
    if (m_didFinishInitialLoad)
        return; // already applied by a termination flush
    if (!m_shouldDiscardLoadedEntries) {
        if (m_entries.isEmpty()) {
            m_entries = result.entries;
        } else {
            QSet<QString> present;
            for (const PersistedEntry &entry : m_entries)
                present.insert(entry.id);
            // Entries added before the load stay in front and loaded ones fill the room left. With
            // a limit of 500, 3 added and 500 loaded entries with distinct ids keep the first 497
            // loaded ones.
            for (const PersistedEntry &entry : result.entries) {
                if (m_entries.size() >= PersistedEntries::maximumCount)
                    break;
                if (!present.contains(entry.id))
                    m_entries.append(entry);
            }
        }
        Q_EMIT entriesChanged();
    }
    m_didFinishInitialLoad = true;
    if (result.fromBackup || m_hasPendingChangesBeforeLoad)
        handToWriter();
    Q_EMIT initialLoadFinished();
}

void HistoryStore::handToWriter()
{
    m_persistenceWriter->enqueue(m_entries, m_clearBeforeNextSave);
    m_clearBeforeNextSave = false;
}

void HistoryStore::add(const QString &name, const EntryType &type, EntryStatus status,
                       const std::optional<QString> &size, const std::optional<QString> &localPath,
                       const std::optional<double> &duration, const std::optional<qint64> &averageSpeedBPS,
                       const std::optional<QString> &accountEmail)
{
    PersistedEntry entry;
    entry.id = RecordJson::uuidText(QUuid::createUuid());
    entry.name = name;
    entry.typeRaw = PersistedEntry::typeRawFor(type);
    entry.statusRaw = PersistedEntry::statusRawFor(status);
    entry.size = size;
    entry.date = QDateTime::currentDateTimeUtc();
    entry.localPath = localPath;
    entry.duration = duration;
    entry.averageSpeedBPS = averageSpeedBPS;
    entry.accountEmail = accountEmail;

    m_entries.prepend(std::move(entry));
    // The new entry is at the front, so the cut drops the oldest one at the end.
    if (m_entries.size() > PersistedEntries::maximumCount)
        m_entries.resize(PersistedEntries::maximumCount);
    Q_EMIT entriesChanged();

    if (m_didFinishInitialLoad)
        handToWriter();
    else
        m_hasPendingChangesBeforeLoad = true;
}

void HistoryStore::dismissClearError()
{
    if (!m_clearError)
        return;
    m_clearError.reset();
    Q_EMIT clearErrorChanged();
}

QCoro::Task<bool> HistoryStore::clear()
{
    if (m_isClearing)
        co_return false;
    m_isClearing = true;
    Q_EMIT isClearingChanged();
    if (m_clearError) {
        m_clearError.reset();
        Q_EMIT clearErrorChanged();
    }

    m_entries.clear();
    Q_EMIT entriesChanged();
    m_clearBeforeNextSave = true;
    if (m_didFinishInitialLoad) {
        m_persistenceWriter->enqueue({}, true);
        m_clearBeforeNextSave = false;
    } else {
        m_hasPendingChangesBeforeLoad = true;
        m_shouldDiscardLoadedEntries = true;
    }

    // When the load was still open, applyLoad queues the clear before it emits
    // initialLoadFinished, so the flush below finds it. The flush also reports a failure if the
    // delayed job has already tried the clear.
    co_await waitUntilLoaded();
    const bool succeeded = co_await m_persistenceWriter->flushAndWait();
    if (!succeeded) {
        m_clearError = clearFailedMessage;
        Q_EMIT clearErrorChanged();
    }
    m_isClearing = false;
    Q_EMIT isClearingChanged();
    co_return succeeded;
}

QCoro::Task<> HistoryStore::waitUntilLoaded()
{
    // The signal is emitted once per store, so waiting for it after the load would never end.
    if (m_didFinishInitialLoad)
        co_return;
    co_await qCoro(this, &HistoryStore::initialLoadFinished);
}

void HistoryStore::flushSynchronously()
{
    if (!m_didFinishInitialLoad) {
        if (!m_hasPendingChangesBeforeLoad)
            return; // nothing changed: the files stay as they are
        // Merges the load now and hands over a clear made before it. The queued applyLoad, if it
        // still arrives, returns early.
        applyLoad(m_persistenceWriter->loadResultWaiting());
    }
    // Staging replaces the pending snapshot but keeps the current clear generation, so a clear not
    // yet written is still carried out.
    m_persistenceWriter->stagePending(m_entries);
    m_persistenceWriter->flushSynchronously();
}

#include "moc_HistoryStore.cpp"
