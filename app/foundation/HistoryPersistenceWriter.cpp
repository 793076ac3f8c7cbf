/*
 * Moves the history between memory and two JSON files, with the file access on one serial queue.
 * Loading tries the primary file, then the backup, and keeps the raw bytes of the one that decoded
 * as the last valid data. Saving starts with a whole list left in a one-slot pending snapshot
 * under a mutex; a queue job takes it, writes the last valid data to the backup and then the new
 * list to the primary. The load must come before the first save, because it fills the last valid
 * data and marks unreadable files.
 */
#include "foundation/HistoryPersistenceWriter.h"

#include "foundation/AtomicFile.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/JsonArrayFile.h"
#include "foundation/PerformanceMetrics.h"
#include "platform/RegularFile.h"

#include <QPromise>

#include <cerrno>
#include <exception>

namespace {

// What went wrong while reading one of the files, in the shape the reporter takes.
struct ReadFailure {
    PlatformError error;
};

// Never blocks on a FIFO and never reads through a link: anything but a regular
// file of this user is unreadable, and is set aside like one.
QList<PersistedEntry> readEntries(const QString &path, QByteArray &bytes)
{
    RegularFile::Contents contents = RegularFile::readAll(path, JsonArrayFile::largestFileBytes);
    if (!contents) {
        // A missing file becomes ENOENT; another refusal keeps its own error number, or EIO when
        // that number is 0, so the report never carries a zero code.
        const int errorNumber = contents.problem == RegularFile::Problem::missing ? ENOENT
            : contents.errorNumber != 0                                         ? contents.errorNumber
                                                                                : EIO;
        const QString text = contents.problem == RegularFile::Problem::missing
            ? QStringLiteral("Não foi possível ler o histórico salvo.")
            : QStringLiteral("Não foi possível ler o histórico salvo (%1).")
                  .arg(RegularFile::describe(contents.problem, contents.errorNumber));
        throw ReadFailure{PlatformError::posix(errorNumber, text)};
    }
    // The raw bytes go back to the caller, which keeps them for the next backup. They are set
    // before decoding, so they must not be used after a throw.
    bytes = std::move(contents.bytes);
    try {
        return PersistedEntries::decode(bytes);
    } catch (const std::exception &exception) {
        throw ReadFailure{JsonArrayFile::decodeFailure(
            QStringLiteral("O histórico salvo está corrompido: %1").arg(QString::fromUtf8(exception.what())))};
    }
}

}

HistoryPersistenceWriter::HistoryPersistenceWriter(QString fileURL, QString backupURL,
                                                   std::chrono::milliseconds coalescingDelay)
    : m_fileURL(std::move(fileURL))
    , m_backupURL(std::move(backupURL))
    , m_coalescingDelay(coalescingDelay)
    , m_queue(QStringLiteral("com.brenvald.KoviRadurevava.history-persistence"))
{
}

HistoryPersistenceWriter::~HistoryPersistenceWriter() = default;

void HistoryPersistenceWriter::load(std::function<void(const LoadResult &)> completion)
{
    m_queue.async([this, completion = std::move(completion)] {
        // Stored before the completion runs, so a loadResultWaiting job queued behind this one
        // finds the result even while the completion's own work is still pending on another
        // thread.
        m_loadResult = runLoad();
        completion(*m_loadResult);
    });
}

HistoryPersistenceWriter::LoadResult HistoryPersistenceWriter::loadResultWaiting()
{
    return m_queue.syncResult([this] { return m_loadResult.value_or(LoadResult{}); });
}

HistoryPersistenceWriter::LoadResult HistoryPersistenceWriter::runLoad()
{
    const double started = PerformanceMetrics::uptime();
    // Whatever is at a name counts, a FIFO or a dangling link too: it is read
    // (and refused) like a file, never skipped as absent.
    const bool hasPrimary = RegularFile::inspect(m_fileURL).problem != RegularFile::Problem::missing;
    const bool hasBackup = RegularFile::inspect(m_backupURL).problem != RegularFile::Problem::missing;
    // With neither file present the history is empty and nothing is reported. The last valid data
    // stays unset, so the first plain save writes the primary alone.
    if (!hasPrimary && !hasBackup)
        return {};

    try {
        QByteArray bytes;
        QList<PersistedEntry> entries = readEntries(m_fileURL, bytes);
        m_lastValidData = bytes;
        PerformanceMetrics::logDuration(QStringLiteral("history.load"), PerformanceMetrics::uptime() - started,
                                        entries.size());
        return {std::move(entries), false};
    } catch (const ReadFailure &failure) {
        HandledErrorReporter::report(failure.error,
                                     {{QStringLiteral("step"), QStringLiteral("history_load_primary")},
                                      {QStringLiteral("hasBackup"), hasBackup}},
                                     ReportLevel::error);
        if (hasPrimary)
            m_unreadableFiles.markUnreadable(m_fileURL);
    }

    try {
        QByteArray bytes;
        QList<PersistedEntry> entries = readEntries(m_backupURL, bytes);
        m_lastValidData = bytes;
        HandledErrorReporter::captureMessage(QStringLiteral("Histórico recuperado do backup"), ReportLevel::warning,
                                             {{QStringLiteral("count"), int(entries.size())}});
        // The true flag makes the store save again, which puts the recovered list back into the
        // primary.
        return {std::move(entries), true};
    } catch (const ReadFailure &failure) {
        HandledErrorReporter::report(failure.error, {{QStringLiteral("step"), QStringLiteral("history_load_backup")}},
                                     ReportLevel::error);
        if (hasBackup)
            m_unreadableFiles.markUnreadable(m_backupURL);
    }
    return {};
}

void HistoryPersistenceWriter::enqueue(const QList<PersistedEntry> &entries, bool clear)
{
    bool wasScheduled = false;
    {
        std::lock_guard lock(m_lock);
        // Later snapshots carry the raised generation too, so a clear still happens when its own
        // snapshot is replaced before being written.
        if (clear)
            ++m_clearGeneration;
        m_pendingEntries = Snapshot{entries, m_clearGeneration};
        // With the default 150 ms, changes at 0, 50 and 100 ms give one job due at 150 ms: the
        // last two find the flag already set and just replace the snapshot, so the list from 100
        // ms is written.
        wasScheduled = std::exchange(m_writeScheduled, true);
    }
    if (!wasScheduled)
        m_queue.asyncAfter(m_coalescingDelay, [this] { flush(); });
}

void HistoryPersistenceWriter::stagePending(const QList<PersistedEntry> &entries)
{
    std::lock_guard lock(m_lock);
    m_pendingEntries = Snapshot{entries, m_clearGeneration};
    // No job is queued here, and the flag keeps enqueue from queuing one, so the caller must run a
    // flush afterwards.
    m_writeScheduled = true;
}

bool HistoryPersistenceWriter::flush()
{
    for (;;) {
        Snapshot snapshot;
        {
            std::lock_guard lock(m_lock);
            if (!m_pendingEntries) {
                // Reset under the lock that found no snapshot: an enqueue either came earlier and
                // was taken by this loop, or comes later and schedules a new job.
                m_writeScheduled = false;
                return m_lastWriteSucceeded;
            }
            snapshot = std::move(*m_pendingEntries);
            m_pendingEntries.reset();
        }
        // Runs outside the lock, so enqueue does not wait for the disk; a list that arrives
        // meanwhile is taken in the next round.
        writeSnapshot(snapshot);
    }
}

QFuture<bool> HistoryPersistenceWriter::flushAndWait()
{
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    m_queue.async([this, promise] {
        promise->addResult(flush());
        promise->finish();
    });
    return future;
}

bool HistoryPersistenceWriter::flushSynchronously()
{
    return m_queue.syncResult([this] { return flush(); });
}

bool HistoryPersistenceWriter::writeSnapshot(const Snapshot &snapshot)
{
    const double started = PerformanceMetrics::uptime();
    // The first clear raises the generation to 1 while 0 is applied, so both files are emptied
    // before the snapshot's entries are written. Afterwards 1 is applied and later snapshots of
    // generation 1 skip this block. If either write fails, the applied value stays 0 and the next
    // snapshot tries the clear again.
    if (snapshot.clearGeneration > m_appliedClearGeneration) {
        const QByteArray empty = PersistedEntries::encode({});
        // Replaced before the writes, so that even after a failed clear no later save can copy the
        // erased entries into the backup.
        m_lastValidData = empty;
        if (!writeFile(m_backupURL, empty, snapshot) || !writeFile(m_fileURL, empty, snapshot))
            return false;
        m_appliedClearGeneration = snapshot.clearGeneration;
    }

    const QByteArray bytes = PersistedEntries::encode(snapshot.entries);
    // The backup goes first: if this write fails, the primary has not been touched. After a load
    // that could read neither file there is no valid data, and the backup is left alone.
    if (m_lastValidData && !writeFile(m_backupURL, *m_lastValidData, snapshot))
        return false;
    if (!writeFile(m_fileURL, bytes, snapshot))
        return false;
    m_lastValidData = bytes;
    m_lastWriteSucceeded = true;
    ++m_primaryWrites;
    PerformanceMetrics::logDuration(QStringLiteral("history.persist"), PerformanceMetrics::uptime() - started,
                                    snapshot.entries.size());
    return true;
}

bool HistoryPersistenceWriter::writeFile(const QString &path, const QByteArray &bytes, const Snapshot &snapshot)
{
    if (!m_unreadableFiles.readyToReplace(path)) {
        // The unreadable file could not be copied aside: it is kept as it is rather
        // than replaced, and the write counts as failed until the copy succeeds.
        reportWriteFailure(EIO, QStringLiteral("copy-unreadable"), snapshot);
        return false;
    }
    const AtomicFile::Result result = AtomicFile::write(path, bytes);
    if (!result) {
        reportWriteFailure(result.errorNumber, result.step, snapshot);
        return false;
    }
    return true;
}

void HistoryPersistenceWriter::reportWriteFailure(int errorNumber, const QString &step, const Snapshot &snapshot)
{
    // flush returns this flag, so a caller that finds nothing pending still learns that an earlier
    // job failed.
    m_lastWriteSucceeded = false;
    const PlatformError error = PlatformError::posix(
        errorNumber, QStringLiteral("Não foi possível salvar o histórico (%1).").arg(step));
    HandledErrorReporter::report(error,
                                 {{QStringLiteral("step"), QStringLiteral("history_save")},
                                  {QStringLiteral("count"), int(snapshot.entries.size())}},
                                 ReportLevel::error, HandledErrorReporter::dedupeKey(QStringLiteral("history_save"), error),
                                 HandledErrorReporter::oncePerRun);
}
