/*
 * Keeps the pending transfers as a list in memory, loaded once at construction, and saves that
 * list whole to its JSON file. A change edits the list under the lock, then calls scheduleWrite,
 * which marks a snapshot as due and puts runWrite on the serial queue, after a delay or while the
 * caller waits. runWrite copies the list under the lock and hands the copy to writeSnapshot
 * without it, so readers and writers don't wait for the disk. A failed write leaves the snapshot
 * due and schedules a retry, so newer changes join that attempt.
 */
#include "foundation/TransferPersistenceStore.h"

#include "foundation/AppFolders.h"
#include "foundation/AtomicFile.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/JsonArrayFile.h"
#include "platform/RegularFile.h"

#include <QDir>

#include <cerrno>
#include <exception>

namespace {

QVariantMap context(const char *operation, const QString &path)
{
    return {{QStringLiteral("operation"), QString::fromLatin1(operation)}, {QStringLiteral("path"), path}};
}

}

TransferPersistenceStore &TransferPersistenceStore::shared()
{
    // Allocated and never deleted, so the destructor doesn't run at exit: a change still waiting
    // for its delay reaches the file only through a synchronous write.
    static TransferPersistenceStore *instance = new TransferPersistenceStore(
        QDir(AppFolders::applicationSupportDirectory()).filePath(QStringLiteral("pending_transfers.json")));
    return *instance;
}

TransferPersistenceStore::TransferPersistenceStore(QString fileURL, Options options)
    : m_fileURL(std::move(fileURL))
    , m_options(options)
    , m_writeQueue(QStringLiteral("kovi.transfer-persistence"))
{
    // Runs without the lock, since no other thread can hold this object yet.
    load();
}

TransferPersistenceStore::~TransferPersistenceStore() = default;

void TransferPersistenceStore::load()
{
    // Never blocks on a FIFO and never reads through a link: anything but a
    // regular file of this user is unreadable, and is set aside like one.
    const RegularFile::Contents contents = RegularFile::readAll(m_fileURL, JsonArrayFile::largestFileBytes);
    // No file means no saved transfers: the list stays empty and nothing is reported or set aside.
    if (contents.problem == RegularFile::Problem::missing)
        return;

    PlatformError failure;
    if (!contents) {
        // A problem that carries no errno is reported as EIO, so the failure never has code 0.
        failure = PlatformError::posix(contents.errorNumber != 0 ? contents.errorNumber : EIO,
                                       QStringLiteral("Não foi possível ler as transferências pendentes (%1).")
                                           .arg(RegularFile::describe(contents.problem, contents.errorNumber)));
    } else {
        try {
            // All or nothing: decode throws before the assignment, so one bad file gives an empty
            // list rather than half of one.
            m_cachedTransfers = PendingTransfers::decode(contents.bytes);
            return;
        } catch (const std::exception &exception) {
            failure = JsonArrayFile::decodeFailure(
                QStringLiteral("As transferências pendentes salvas estão corrompidas: %1")
                    .arg(QString::fromUtf8(exception.what())));
        }
    }
    m_cachedTransfers.clear();
    HandledErrorReporter::report(failure, context("load_pending_transfers", m_fileURL), ReportLevel::error);
    // A failed copy doesn't stop the load. The path stays marked, and writeSnapshot refuses to
    // replace the file until a later attempt makes the copy.
    if (!m_unreadableFiles.markUnreadable(m_fileURL)) {
        HandledErrorReporter::report(
            PlatformError::posix(EIO, QStringLiteral("Não foi possível guardar uma cópia do arquivo ilegível.")),
            context("backup_corrupt_pending_transfers", m_fileURL), ReportLevel::error);
    }
}

QList<PendingTransfer> TransferPersistenceStore::allTransfers() const
{
    std::lock_guard lock(m_lock);
    return m_cachedTransfers;
}

// Returns a copy, so later changes to the record don't show in it and editing it changes nothing
// here.
std::optional<PendingTransfer> TransferPersistenceStore::find(const QUuid &id) const
{
    std::lock_guard lock(m_lock);
    for (const PendingTransfer &record : m_cachedTransfers) {
        if (record.id == id)
            return record;
    }
    return std::nullopt;
}

// Replaces the whole record with the same id in its place, or appends a new one, so the list order
// holds and an id isn't added twice.
void TransferPersistenceStore::upsert(const PendingTransfer &record)
{
    {
        std::lock_guard lock(m_lock);
        auto it = std::find_if(m_cachedTransfers.begin(), m_cachedTransfers.end(),
                               [&](const PendingTransfer &existing) { return existing.id == record.id; });
        if (it != m_cachedTransfers.end())
            *it = record;
        else
            m_cachedTransfers.append(record);
    }
    scheduleWrite(false);
}

// The shared path of the single-field updates. An unknown id returns false and schedules no write,
// so a late update for a removed transfer doesn't bring it back.
bool TransferPersistenceStore::updateFirst(const QUuid &id, const std::function<void(PendingTransfer &)> &change)
{
    {
        std::lock_guard lock(m_lock);
        auto it = std::find_if(m_cachedTransfers.begin(), m_cachedTransfers.end(),
                               [&](const PendingTransfer &existing) { return existing.id == id; });
        if (it == m_cachedTransfers.end())
            return false;
        // Runs under the lock, which isn't recursive: the callback must not call back into the
        // store.
        change(*it);
    }
    scheduleWrite(false);
    return true;
}

void TransferPersistenceStore::updateStatus(const QUuid &id, PendingTransfer::PendingStatus status,
                                            std::optional<qint64> bytesTransferred, std::optional<qint64> fileSize)
{
    updateFirst(id, [&](PendingTransfer &record) {
        record.status = status;
        // Absent values keep what the record has. A negative count is stored as 0, and a size of 0
        // or less is ignored, so a known size isn't lost to an unknown one.
        if (bytesTransferred)
            record.bytesTransferred = std::max<qint64>(0, *bytesTransferred);
        if (fileSize && *fileSize > 0)
            record.fileSize = *fileSize;
    });
}

void TransferPersistenceStore::updateBytesTransferred(const QUuid &id, qint64 bytes)
{
    updateFirst(id, [&](PendingTransfer &record) { record.bytesTransferred = bytes; });
}

void TransferPersistenceStore::updateResolvedLocalName(const QUuid &id, const std::optional<QString> &name)
{
    updateFirst(id, [&](PendingTransfer &record) { record.resolvedLocalName = name; });
}

void TransferPersistenceStore::updateFolderExistingPolicy(const QUuid &id, const std::optional<QString> &policy)
{
    updateFirst(id, [&](PendingTransfer &record) { record.folderExistingPolicy = policy; });
}

void TransferPersistenceStore::updateResumeUploadURI(const QUuid &id, const std::optional<QString> &uri)
{
    updateFirst(id, [&](PendingTransfer &record) { record.resumeUploadURI = uri; });
}

void TransferPersistenceStore::remove(const QUuid &id)
{
    {
        std::lock_guard lock(m_lock);
        m_cachedTransfers.removeIf([&](const PendingTransfer &record) { return record.id == id; });
    }
    scheduleWrite(false);
}

void TransferPersistenceStore::markInterrupted(const QList<QUuid> &ids, const QHash<QUuid, qint64> &bytesByID)
{
    {
        std::lock_guard lock(m_lock);
        for (const QUuid &id : ids) {
            auto it = std::find_if(m_cachedTransfers.begin(), m_cachedTransfers.end(),
                                   [&](const PendingTransfer &record) { return record.id == id; });
            // A paused record keeps its status, which is what lets it survive discardInterrupted.
            // Ids not in the list are skipped.
            if (it == m_cachedTransfers.end() || it->status == PendingTransfer::PendingStatus::paused)
                continue;
            it->status = PendingTransfer::PendingStatus::interrupted;
            // Without an entry in the map the last recorded count stands.
            if (const auto bytes = bytesByID.constFind(id); bytes != bytesByID.constEnd())
                it->bytesTransferred = *bytes;
        }
    }
    scheduleWrite(true);
}

// Removes whatever isn't paused, not just records marked interrupted, so a transfer in another
// state loses its record too.
void TransferPersistenceStore::discardInterrupted()
{
    {
        std::lock_guard lock(m_lock);
        m_cachedTransfers.removeIf(
            [](const PendingTransfer &record) { return record.status != PendingTransfer::PendingStatus::paused; });
    }
    scheduleWrite(false);
}

void TransferPersistenceStore::scheduleWrite(bool synchronously)
{
    bool wasScheduled = false;
    {
        std::lock_guard lock(m_lock);
        m_snapshotPending = true;
        // Set by the first change of a burst. With a 150 ms delay, changes at 0, 50 and 100 ms
        // share the one job due at 150 ms; the later ones don't push it back.
        wasScheduled = std::exchange(m_writeScheduled, true);
    }
    if (synchronously) {
        // Doesn't wait for the delay. A delayed job already queued then finds no snapshot due and
        // ends. If this one attempt fails, the call still returns, with the retry scheduled.
        m_writeQueue.sync([this] { runWrite(); });
        return;
    }
    if (!wasScheduled)
        m_writeQueue.asyncAfter(m_options.coalescingDelay, [this] { runWrite(); });
}

void TransferPersistenceStore::runWrite()
{
    // Goes round again after each success, because a change made during the write has marked a new
    // snapshot without queuing a job.
    for (;;) {
        QList<PendingTransfer> snapshot;
        {
            std::lock_guard lock(m_lock);
            if (!m_snapshotPending) {
                // Cleared under the same lock as the check above: a change comes either before it
                // and is written by this loop, or after it and queues its own job.
                m_writeScheduled = false;
                return;
            }
            snapshot = m_cachedTransfers; // shares the data until the next change
            m_snapshotPending = false;
        }
        if (writeSnapshot(snapshot)) {
            m_hasReportedWriteFailure = false;
            continue;
        }
        {
            // Written again later, with the newest list by then.
            std::lock_guard lock(m_lock);
            m_snapshotPending = true;
        }
        // A synchronous write can fail while a retry is already waiting; the flag keeps that from
        // adding a second one.
        if (!m_retryScheduled) {
            m_retryScheduled = true;
            m_writeQueue.asyncAfter(m_options.persistenceRetryDelay, [this] {
                m_retryScheduled = false;
                runWrite();
            });
        }
        return; // writeScheduled stays true: changes meanwhile only replace the snapshot
    }
}

// Makes one attempt and returns whether the file now holds the snapshot. Runs on the queue,
// without the lock.
bool TransferPersistenceStore::writeSnapshot(const QList<PendingTransfer> &snapshot)
{
    int errorNumber = 0;
    QString step;
    if (!m_unreadableFiles.readyToReplace(m_fileURL)) {
        // The unreadable file has no copy yet: keep it rather than replace it.
        errorNumber = EIO;
        step = QStringLiteral("copy-unreadable");
    } else {
        const auto started = std::chrono::steady_clock::now();
        const AtomicFile::Result result = AtomicFile::write(m_fileURL, PendingTransfers::encode(snapshot));
        // Added before the result is checked, so failed attempts count in the duration but not in
        // the write count.
        m_writeNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count();
        if (result) {
            ++m_writeCount;
            return true;
        }
        errorNumber = result.errorNumber;
        step = result.step;
    }
    // One report per run of failures: retries stay silent until a success in runWrite clears the
    // flag.
    if (!m_hasReportedWriteFailure) {
        m_hasReportedWriteFailure = true;
        HandledErrorReporter::report(
            PlatformError::posix(errorNumber,
                                 QStringLiteral("Não foi possível salvar as transferências pendentes (%1).").arg(step)),
            {{QStringLiteral("operation"), QStringLiteral("persist_pending_transfers")},
             {QStringLiteral("count"), int(snapshot.size())},
             {QStringLiteral("path"), m_fileURL}},
            ReportLevel::error);
    }
    return false;
}
