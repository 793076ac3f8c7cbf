/*
 * Passes one response body on to a QueuedFileSink that is created only when prepare is called.
 * Until then write fails with EBADF; afterwards it forwards chunks and counts those taken, and
 * syncAndClose ends the file. The mutex guards the file pointer and the resume callback, while the
 * counters are atomic.
 */
#include "downloads/engine/StreamFileSink.h"

#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>

StreamFileSink::StreamFileSink(QString path, Options options)
    : m_path(std::move(path)), m_options(std::move(options))
{
}

StreamFileSink::~StreamFileSink() = default;

int StreamFileSink::prepare(std::int64_t offset, bool truncate)
{
    QueuedFileSink::Options options;
    options.offset = offset;
    options.truncate = truncate;
    options.write = m_options.write;
    options.onWritten = m_options.onWritten;
    // Set up in a local and published only once open and adopt have succeeded, so write never sees
    // a half-prepared file.
    auto file = std::make_unique<QueuedFileSink>(options);
    // A working file: never written through a link planted at its name, never into
    // a FIFO or a device, never emptied before that is known.
    RegularFile::Opened opened = RegularFile::open(m_path, O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0));
    if (!opened)
        return opened.errorNumber != 0 ? opened.errorNumber : EINVAL;
    if (const int error = file->adopt(opened.fd.release(), m_path))
        return error;
    std::lock_guard lock(m_mutex);
    m_file = std::move(file);
    // The callback may have been bound before the file existed; bindResume stores it so that it
    // can be passed on here.
    if (m_resume)
        m_file->bindResume(m_resume);
    return 0;
}

void StreamFileSink::bindResume(std::function<void()> resume)
{
    std::lock_guard lock(m_mutex);
    m_resume = resume;
    if (m_file)
        m_file->bindResume(std::move(resume));
}

SinkVerdict StreamFileSink::write(const char *data, std::size_t size)
{
    QueuedFileSink *file = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // The lock covers only reading the pointer, not the write, so the sink must not be closed
        // while a write is running.
        file = m_file.get();
    }
    if (!file)
        return SinkVerdict::failed(EBADF);
    const auto length = static_cast<std::int64_t>(size);
    // With a limit of 100 and 90 bytes taken, a chunk of 20 is refused whole and the count stays
    // at 90.
    if (m_options.maxBytes >= 0 && m_taken.load() + length > m_options.maxBytes) {
        m_overflowed = true;
        return SinkVerdict::failed(EFBIG);
    }
    const SinkVerdict verdict = file->write(data, size);
    if (verdict.kind != SinkVerdict::Kind::failed)
        m_taken += length;
    return verdict;
}

void StreamFileSink::whenBodyStored(std::function<void(int posixErrno)> done)
{
    QueuedFileSink *file = nullptr;
    {
        std::lock_guard lock(m_mutex);
        file = m_file.get();
    }
    if (!file) {
        // With no file there is nothing to wait for, so the callback runs at once, on this thread.
        done(0);
        return;
    }
    file->whenBodyStored(std::move(done));
}

int StreamFileSink::syncAndClose(FileDurability durability)
{
    std::unique_ptr<QueuedFileSink> file;
    {
        std::lock_guard lock(m_mutex);
        // Taking the pointer out makes a second call return 0, and later writes fail with EBADF.
        file = std::move(m_file);
    }
    if (!file)
        return 0;
    const int synced = file->waitUntilStored({}, durability == FileDurability::syncEach
                                                     ? QueuedFileSink::Durability::onDisk
                                                     : QueuedFileSink::Durability::inFile);
    // The file is closed even when storing failed, and the earlier error wins.
    const int closed = file->close();
    return synced != 0 ? synced : closed;
}

int StreamFileSink::writeError() const
{
    std::lock_guard lock(m_mutex);
    return m_file ? m_file->error() : 0;
}
