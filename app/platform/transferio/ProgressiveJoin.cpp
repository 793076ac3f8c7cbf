#include "platform/transferio/ProgressiveJoin.h"

#include "platform/transferio/AssemblySources.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace {

ssize_t copyWithKernel(int in, off_t inOffset, int out, off_t outOffset, std::size_t length)
{
    loff_t from = inOffset;
    loff_t to = outOffset;
    return ::copy_file_range(in, &from, out, &to, length, 0);
}

// copy_file_range refuses these where a file system or kernel lacks it; any other
// error is a real failure of the copy.
bool isUnsupported(int error)
{
    return error == EXDEV || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

ssize_t copyThroughMemory(int in, off_t inOffset, int out, off_t outOffset, std::size_t length)
{
    static thread_local std::vector<char> buffer(1024 * 1024);
    const ssize_t got = ::pread(in, buffer.data(), std::min(length, buffer.size()), inOffset);
    if (got <= 0)
        return got;
    ssize_t put = 0;
    while (put < got) {
        const ssize_t n = ::pwrite(out, buffer.data() + put, static_cast<std::size_t>(got - put), outOffset + put);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        put += n;
    }
    return got;
}

}

ProgressiveJoin::ProgressiveJoin(std::shared_ptr<AssemblySources> sources, Options options)
    : m_sources(std::move(sources))
    , m_options(std::move(options))
{
    if (m_options.chunkBytes <= 0)
        m_options.chunkBytes = 8 * 1024 * 1024;
}

ProgressiveJoin::~ProgressiveJoin()
{
    abandon();
}

int ProgressiveJoin::open()
{
    if (m_fd >= 0 || m_thread.joinable())
        return EBUSY;
    const QByteArray native = QFile::encodeName(m_options.mergedPath);
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return errno;
    m_reader = m_sources->addReader();
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
    return 0;
}

int ProgressiveJoin::finish(std::stop_token stop)
{
    if (!m_thread.joinable() && !m_finished.isSet())
        return EBADF;
    return m_finished.wait(stop, ECANCELED);
}

QFuture<int> ProgressiveJoin::whenFinished(std::stop_token stop)
{
    if (!m_thread.joinable() && !m_finished.isSet())
        return QtFuture::makeReadyFuture(int(EBADF));
    return m_finished.future(stop, ECANCELED);
}

void ProgressiveJoin::onFinished(std::function<void(int)> done)
{
    std::optional<int> already;
    {
        std::lock_guard lock(m_mutex);
        already = m_finished.value();
        if (!already)
            m_done = std::move(done);
    }
    if (already)
        done(*already);
}

int ProgressiveJoin::install(const QString &destination, ExistingDestination existing)
{
    const std::optional<int> finished = m_finished.value();
    if (!finished || *finished != 0)
        return EBUSY;
    std::lock_guard lock(m_mutex);
    if (m_installed || m_removed)
        return EBUSY;
    if (m_fd >= 0) {
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            return errno;
    }
    const int error = installByRename(m_options.mergedPath, destination, existing);
    if (error == 0)
        m_installed = true;
    return error;
}

void ProgressiveJoin::abandon()
{
    m_thread.request_stop();
    if (m_thread.joinable() && std::this_thread::get_id() != m_thread.get_id())
        m_thread.join();
    m_finished.set(ECANCELED);
    removeMerged();
}

void ProgressiveJoin::removeMerged()
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_installed && !m_removed) {
        const QByteArray native = QFile::encodeName(m_options.mergedPath);
        if (!m_options.mergedPath.isEmpty() && (::unlink(native.constData()) == 0 || errno == ENOENT))
            m_removed = true;
    }
}

void ProgressiveJoin::run(std::stop_token stop)
{
    pthread_setname_np(pthread_self(), "kovi-join");
    const std::int64_t total = m_sources->totalBytes();
    std::int64_t position = 0;
    int error = 0;
    while (!error && position < total) {
        AssemblySources::Span span;
        error = m_sources->nextSpan(position, m_options.chunkBytes, stop, span);
        if (error)
            break;
        error = copySpan(span.fd, span.sourceOffset, position, span.fileEnd - span.fileBegin);
        if (error)
            break;
        position = span.fileEnd;
        m_joined.store(position);
        m_sources->readerAt(m_reader, position);
        pushOut(position);
    }
    if (!error && ::fdatasync(m_fd) != 0)
        error = errno;
    m_sources->readerAt(m_reader, total);
    if (error) {
        // Nothing half-joined stays behind; the parts are untouched.
        m_sources->fail(error);
        removeMerged();
    }
    std::function<void(int)> done;
    {
        std::lock_guard lock(m_mutex);
        m_finished.set(error);
        done = std::move(m_done);
    }
    if (done)
        done(error);
}

int ProgressiveJoin::copySpan(int in, std::int64_t inOffset, std::int64_t outOffset, std::int64_t length)
{
    while (length > 0) {
        const auto piece = static_cast<std::size_t>(length);
        ssize_t n;
        if (m_options.copy)
            n = m_options.copy(in, inOffset, m_fd, outOffset, piece);
        else if (!m_fallback)
            n = copyWithKernel(in, inOffset, m_fd, outOffset, piece);
        else
            n = copyThroughMemory(in, inOffset, m_fd, outOffset, piece);
        if (n < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            if (!m_options.copy && !m_fallback && isUnsupported(error)) {
                m_fallback = true;
                continue;
            }
            return error;
        }
        if (n == 0)
            return EIO; // the source ended before the bytes it announced
        inOffset += n;
        outOffset += n;
        length -= n;
    }
    return 0;
}

// Starts the write-back of each chunk as soon as it is copied and waits for the
// chunk before it, so dirty pages never pile up and the final fdatasync finds
// almost nothing left to write.
void ProgressiveJoin::pushOut(std::int64_t end)
{
    if (end - m_pushedTo < m_options.chunkBytes && end < m_sources->totalBytes())
        return;
    if (m_pushedTo > m_waitedTo) {
        ::sync_file_range(m_fd, m_waitedTo, m_pushedTo - m_waitedTo,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        m_waitedTo = m_pushedTo;
    }
    ::sync_file_range(m_fd, m_pushedTo, end - m_pushedTo, SYNC_FILE_RANGE_WRITE);
    m_pushedTo = end;
}
