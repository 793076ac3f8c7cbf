#pragma once

#include "foundation/AtomicFile.h"
#include "foundation/SerialQueue.h"
#include "foundation/UnreadableFileKeeper.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

// One JSON file that follows a list kept on the main thread: each change hands
// over an encoder holding a copy of the whole list, and one write follows a
// short delay after the first change (a burst costs one write, of the newest
// list); flush() writes at once and returns when it is on disk. Encoding and
// writing happen on the writer's own queue; files are written atomically with
// mode 0600 in a folder created 0700. A file marked unreadable at load is
// copied aside before it is first written over, never lost without a copy.
class CoalescedFileWriter {
public:
    using Encoder = std::function<QByteArray()>;

    CoalescedFileWriter(QString fileURL, QString queueLabel, std::chrono::milliseconds delay);
    ~CoalescedFileWriter();

    CoalescedFileWriter(const CoalescedFileWriter &) = delete;
    CoalescedFileWriter &operator=(const CoalescedFileWriter &) = delete;

    const QString &fileURL() const { return m_fileURL; }

    // The file's bytes read on the queue; nothing when there is no file, an
    // empty array when it exists but cannot be read.
    std::optional<QByteArray> readFile();
    // The file just read could not be used whole: it is copied aside now (or
    // before the first write, if the copy fails now).
    void markUnreadable();

    void schedule(Encoder encoder);
    void flush(Encoder encoder);
    // Writes the list last scheduled, if not yet written, before returning.
    // Any thread but the writer's queue.
    void writeScheduledNow();

    // Told on the queue of each failed write (the list is dropped; the next
    // change writes again).
    void setWriteFailureHandler(std::function<void(const AtomicFile::Result &)> handler);

    int writeCount() const { return m_writeCount.load(); }

private:
    void writePending();

    const QString m_fileURL;
    const std::chrono::milliseconds m_delay;

    std::mutex m_lock; // guards the two fields below
    std::optional<Encoder> m_pending;
    bool m_writeScheduled = false;

    // On the queue only.
    UnreadableFileKeeper m_unreadableFiles;
    std::function<void(const AtomicFile::Result &)> m_onWriteFailure;

    std::atomic<int> m_writeCount{0};

    // Last member: destroyed first, so that a write still due runs while the rest lives.
    SerialQueue m_queue;
};
