#pragma once

#include "foundation/PersistedEntry.h"
#include "foundation/SerialQueue.h"
#include "foundation/UnreadableFileKeeper.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

// Loads and writes history.json and history.backup.json on its own serial queue.
// Writes are coalesced (one write a short delay after the first change of a burst,
// with the newest list), atomic, and keep the previous good content in the
// backup. A file that could not be read is copied aside before anything replaces
// it.
class HistoryPersistenceWriter {
public:
    struct Snapshot {
        QList<PersistedEntry> entries;
        quint64 clearGeneration = 0;
    };
    struct LoadResult {
        QList<PersistedEntry> entries;
        bool fromBackup = false;
    };

    static constexpr std::chrono::milliseconds defaultCoalescingDelay{150};

    HistoryPersistenceWriter(QString fileURL, QString backupURL,
                             std::chrono::milliseconds coalescingDelay = defaultCoalescingDelay);
    ~HistoryPersistenceWriter();

    const QString &fileURL() const { return m_fileURL; }
    const QString &backupURL() const { return m_backupURL; }
    SerialQueue &queue() { return m_queue; }

    // Runs the load on the queue and calls `completion` there.
    void load(std::function<void(const LoadResult &)> completion);

    // The result of the load once it has run (waits for the queue when it has not).
    LoadResult loadResultWaiting();

    void enqueue(const QList<PersistedEntry> &entries, bool clear);
    void stagePending(const QList<PersistedEntry> &entries);

    // Queue only: writes whatever is pending; returns whether the last write succeeded.
    bool flush();
    // Runs `flush` as a new job on the queue, without the delay.
    QFuture<bool> flushAndWait();
    // Runs `flush` on the queue and blocks the caller until it is done.
    bool flushSynchronously();

    // Snapshots written successfully since creation (one per coalesced write).
    int primaryWriteCount() const { return m_primaryWrites.load(); }

private:
    LoadResult runLoad();
    bool writeSnapshot(const Snapshot &snapshot);
    bool writeFile(const QString &path, const QByteArray &bytes, const Snapshot &snapshot);
    void reportWriteFailure(int errorNumber, const QString &step, const Snapshot &snapshot);

    const QString m_fileURL;
    const QString m_backupURL;
    const std::chrono::milliseconds m_coalescingDelay;

    std::mutex m_lock; // guards the three fields below
    std::optional<Snapshot> m_pendingEntries;
    quint64 m_clearGeneration = 0;
    bool m_writeScheduled = false;

    // Touched only on the queue.
    quint64 m_appliedClearGeneration = 0;
    bool m_lastWriteSucceeded = true;
    std::optional<QByteArray> m_lastValidData;
    std::optional<LoadResult> m_loadResult;
    UnreadableFileKeeper m_unreadableFiles;

    std::atomic<int> m_primaryWrites{0};

    // Last member: destroyed first, so that jobs still due run while the rest lives.
    SerialQueue m_queue;
};
