#pragma once

#include "foundation/PendingTransfer.h"
#include "foundation/SerialQueue.h"
#include "foundation/UnreadableFileKeeper.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

// The pending Drive transfers, in memory and in pending_transfers.json. Every
// change returns at once; the file is written on the store's serial queue, once
// per burst (a short delay after the first change), and a failed write is tried
// again until it succeeds. Any thread may call any operation.
struct TransferPersistenceTimings {
    std::chrono::milliseconds coalescingDelay{150};
    std::chrono::milliseconds persistenceRetryDelay{2000};
};

class TransferPersistenceStore {
public:
    using Options = TransferPersistenceTimings;

    static TransferPersistenceStore &shared();

    // Loads `fileURL` at once. An unreadable file is copied aside as
    // "<name>.corrupt-<UUID>" and the list starts empty.
    explicit TransferPersistenceStore(QString fileURL, Options options = {});
    ~TransferPersistenceStore();

    TransferPersistenceStore(const TransferPersistenceStore &) = delete;
    TransferPersistenceStore &operator=(const TransferPersistenceStore &) = delete;

    const QString &fileURL() const { return m_fileURL; }

    QList<PendingTransfer> allTransfers() const;
    std::optional<PendingTransfer> find(const QUuid &id) const;

    void upsert(const PendingTransfer &record);
    void updateStatus(const QUuid &id, PendingTransfer::PendingStatus status,
                      std::optional<qint64> bytesTransferred = std::nullopt,
                      std::optional<qint64> fileSize = std::nullopt);
    void updateBytesTransferred(const QUuid &id, qint64 bytes);
    void updateResolvedLocalName(const QUuid &id, const std::optional<QString> &name);
    void updateFolderExistingPolicy(const QUuid &id, const std::optional<QString> &policy);
    void updateResumeUploadURI(const QUuid &id, const std::optional<QString> &uri);
    void remove(const QUuid &id);

    // At quit: every listed record that is not paused becomes interrupted (with its
    // bytes from the map when there), then the file is written before returning.
    void markInterrupted(const QList<QUuid> &ids, const QHash<QUuid, qint64> &bytesByID);
    void discardInterrupted();

    void scheduleWrite(bool synchronously);

    // At termination, whatever the queues hold: writes the current list before
    // returning, so that a change made just before quitting is never lost.
    void flushSynchronously() { scheduleWrite(true); }

    // Successful writes of the file since creation, and the time spent encoding
    // and writing (all attempts).
    int writeCount() const { return m_writeCount.load(); }
    std::chrono::nanoseconds writeDuration() const { return std::chrono::nanoseconds(m_writeNanoseconds.load()); }

private:
    void load();
    bool updateFirst(const QUuid &id, const std::function<void(PendingTransfer &)> &change);
    void runWrite();
    bool writeSnapshot(const QList<PendingTransfer> &snapshot);

    const QString m_fileURL;
    const Options m_options;

    mutable std::mutex m_lock; // guards the three fields below
    QList<PendingTransfer> m_cachedTransfers;
    // The list changed since the last write took its copy. The copy itself is
    // taken by the write, so a burst of changes costs one copy per write, not one
    // per change.
    bool m_snapshotPending = false;
    bool m_writeScheduled = false;

    // Touched only on the queue (and by the load, before the queue has work).
    bool m_hasReportedWriteFailure = false;
    bool m_retryScheduled = false;
    UnreadableFileKeeper m_unreadableFiles;

    std::atomic<int> m_writeCount{0};
    std::atomic<qint64> m_writeNanoseconds{0};

    // Last member: destroyed first, so that jobs still due run while the rest lives.
    SerialQueue m_writeQueue;
};
