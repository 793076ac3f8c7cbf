/*
 * Holds at most one pending encoder and writes its result on a serial queue. schedule() and
 * flush() replace that encoder under m_lock, and writePending() takes it out and runs it on the
 * queue. State that only the queue uses is reached through sync calls, so it needs no lock.
 */
#include "social/CoalescedFileWriter.h"

#include "foundation/JsonArrayFile.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

CoalescedFileWriter::CoalescedFileWriter(QString fileURL, QString queueLabel, std::chrono::milliseconds delay)
    : m_fileURL(std::move(fileURL)), m_delay(delay), m_queue(std::move(queueLabel))
{
}

CoalescedFileWriter::~CoalescedFileWriter() = default;

std::optional<QByteArray> CoalescedFileWriter::readFile()
{
    return m_queue.syncResult([this]() -> std::optional<QByteArray> {
        // A FIFO or a link in the file's place is unreadable, never waited on.
        RegularFile::Contents contents = RegularFile::readAll(m_fileURL, JsonArrayFile::largestFileBytes);
        if (contents.problem == RegularFile::Problem::missing)
            return std::nullopt;
        if (!contents)
            return QByteArray();
        return std::move(contents.bytes);
    });
}

void CoalescedFileWriter::markUnreadable()
{
    m_queue.sync([this] { m_unreadableFiles.markUnreadable(m_fileURL); });
}

void CoalescedFileWriter::setWriteFailureHandler(std::function<void(const AtomicFile::Result &)> handler)
{
    m_queue.sync([this, &handler] { m_onWriteFailure = std::move(handler); });
}

void CoalescedFileWriter::schedule(Encoder encoder)
{
    bool wasScheduled = false;
    {
        std::lock_guard lock(m_lock);
        m_pending = std::move(encoder);
        // Only the change that finds the flag false starts a timer. Three changes within the delay
        // start one timer, while m_pending ends up holding the third list.
        wasScheduled = std::exchange(m_writeScheduled, true);
    }
    if (!wasScheduled)
        m_queue.asyncAfter(m_delay, [this] { writePending(); });
}

void CoalescedFileWriter::flush(Encoder encoder)
{
    {
        std::lock_guard lock(m_lock);
        m_pending = std::move(encoder);
        // Set so that a schedule() arriving during the flush starts no timer of its own. A timer
        // already running still fires later and, if nothing is pending, writes nothing.
        m_writeScheduled = true;
    }
    m_queue.sync([this] { writePending(); });
}

void CoalescedFileWriter::writeScheduledNow()
{
    m_queue.sync([this] { writePending(); });
}

void CoalescedFileWriter::writePending()
{
    std::unique_lock lock(m_lock);
    // The lock is released during encoding and writing, so a newer list can arrive meanwhile. It
    // starts no timer because the flag is still true, so this loop must pick it up; the flag is
    // cleared under the same lock that saw nothing pending.
    while (m_pending) {
        const Encoder encoder = std::move(*m_pending);
        m_pending.reset();
        lock.unlock();
        // Without a copy of an unreadable file, nothing is written over it: the
        // next change tries the copy again.
        if (m_unreadableFiles.readyToReplace(m_fileURL)) {
            const QString folder = QFileInfo(m_fileURL).absolutePath();
            // Only a folder just created here gets mode 0700; an existing one keeps its
            // permissions.
            if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
                ::chmod(QFile::encodeName(folder).constData(), 0700);
            const AtomicFile::Result written = AtomicFile::write(m_fileURL, encoder());
            if (written)
                ++m_writeCount;
            else if (m_onWriteFailure)
                m_onWriteFailure(written);
        }
        lock.lock();
    }
    m_writeScheduled = false;
}
