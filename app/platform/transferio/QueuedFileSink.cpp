#include "platform/transferio/QueuedFileSink.h"

#include "platform/OneShotResult.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Pieces are gathered into buffers of this size, so the writer hands the kernel a
// few large pieces instead of many 16 KiB TLS records.
constexpr std::size_t kBufferBytes = 256 * 1024;
// How long the writer waits for a trickling stream to fill a buffer before it
// writes what it has: one write and one wake-up per buffer, not per piece.
constexpr std::chrono::milliseconds kGatherTime{2};

struct Buffer
{
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// A point in the stream that someone waits for: every byte before `position` in
// the file (and synced when `durable`).
struct Barrier
{
    std::int64_t position = 0;
    bool durable = false;
    std::function<void(int)> done;
};

ssize_t writeAll(const QueuedFileSink::PositionalWrite &write, int fd, std::vector<iovec> pieces, off_t offset,
                 int &error)
{
    ssize_t total = 0;
    std::size_t first = 0;
    while (first < pieces.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
        const ssize_t n = write(fd, pieces.data() + first, count, offset + total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return total;
        }
        if (n == 0) {
            error = EIO;
            return total;
        }
        total += n;
        // Skip what was written, possibly part of a piece.
        std::size_t left = static_cast<std::size_t>(n);
        while (first < pieces.size() && left >= pieces[first].iov_len) {
            left -= pieces[first].iov_len;
            ++first;
        }
        if (first < pieces.size() && left > 0) {
            pieces[first].iov_base = static_cast<char *>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return total;
}

}

struct QueuedFileSink::State
{
    Options options;
    QString path;
    int fd = -1;
    std::thread writer;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Buffer> queue;
    std::vector<Buffer> freeBuffers;
    std::vector<Barrier> barriers;
    std::int64_t queuedBytes = 0;
    std::int64_t accepted = 0;
    std::int64_t stored = 0;
    int error = 0;
    bool pauseRequested = false;
    bool closing = false;
    std::function<void()> resume;

    // Free buffers kept for reuse: as many as can be in use at once (a full queue
    // and the batch being written), so a steady stream allocates nothing.
    std::size_t keptBuffers = 0;

    // Writer thread only.
    std::int64_t writeBackFrom = 0;

    Buffer takeBuffer(std::size_t size)
    {
        if (size <= kBufferBytes && !freeBuffers.empty()) {
            Buffer buffer = std::move(freeBuffers.back());
            freeBuffers.pop_back();
            buffer.size = 0;
            return buffer;
        }
        Buffer buffer;
        buffer.capacity = std::max(size, kBufferBytes);
        buffer.data.reset(new char[buffer.capacity]); // no need to zero what is overwritten
        return buffer;
    }

    void run();
    void writeBack(std::int64_t storedEnd);
    // A barrier at everything accepted so far; false when the writer is not there
    // to serve it.
    bool addBarrier(bool durable, std::function<void(int)> done);
    int finalStatus() const { return error ? error : (fd < 0 ? EBADF : 0); }
};

bool QueuedFileSink::State::addBarrier(bool durable, std::function<void(int)> done)
{
    std::lock_guard lock(mutex);
    if (!writer.joinable() || closing)
        return false;
    barriers.push_back({accepted, durable, std::move(done)});
    wake.notify_one();
    return true;
}

void QueuedFileSink::State::writeBack(std::int64_t storedEnd)
{
    const std::int64_t every = options.startWriteBackEvery;
    if (every <= 0 || storedEnd - writeBackFrom < every)
        return;
    // Only starts the write-back; it never waits for the disk.
    ::sync_file_range(fd, options.offset + writeBackFrom, storedEnd - writeBackFrom, SYNC_FILE_RANGE_WRITE);
    writeBackFrom = storedEnd;
}

QueuedFileSink::QueuedFileSink()
    : QueuedFileSink(Options())
{
}

QueuedFileSink::QueuedFileSink(Options options)
    : d(std::make_unique<State>())
{
    d->options = std::move(options);
    if (!d->options.write)
        d->options.write = [](int fd, const iovec *pieces, int count, off_t offset) { return ::pwritev(fd, pieces, count, offset); };
    const auto queueBuffers = static_cast<std::size_t>(std::max<std::int64_t>(0, d->options.pauseAbove)) / kBufferBytes + 1;
    d->keptBuffers = 2 * queueBuffers + 1;
}

QueuedFileSink::~QueuedFileSink()
{
    close();
}

int QueuedFileSink::open(const QString &path)
{
    if (d->fd >= 0 || d->writer.joinable())
        return EBUSY;
    if (d->options.offset < 0)
        return EINVAL;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (d->options.truncate)
        flags |= O_TRUNC;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), flags, 0600);
    if (fd < 0)
        return errno;
    return adopt(fd, path);
}

int QueuedFileSink::adopt(int fd, const QString &path)
{
    if (d->fd >= 0 || d->writer.joinable() || d->options.offset < 0) {
        ::close(fd);
        return d->options.offset < 0 ? EINVAL : EBUSY;
    }
    d->fd = fd;
    d->path = path;
    d->writer = std::thread([state = d.get()] { state->run(); });
    return 0;
}

void QueuedFileSink::bindResume(std::function<void()> resume)
{
    std::lock_guard lock(d->mutex);
    d->resume = std::move(resume);
}

SinkVerdict QueuedFileSink::write(const char *data, std::size_t size)
{
    std::lock_guard lock(d->mutex);
    if (d->error)
        return SinkVerdict::failed(d->error);
    if (d->fd < 0 || d->closing)
        return SinkVerdict::failed(EBADF);
    if (size == 0)
        return SinkVerdict::accepted();
    if (d->queue.empty() || d->queue.back().capacity - d->queue.back().size < size)
        d->queue.push_back(d->takeBuffer(size));
    Buffer &tail = d->queue.back();
    std::memcpy(tail.data.get() + tail.size, data, size);
    tail.size += size;
    const std::int64_t before = d->queuedBytes;
    d->queuedBytes += static_cast<std::int64_t>(size);
    d->accepted += static_cast<std::int64_t>(size);
    // The writer wants to know when there is something, and when a buffer is full.
    constexpr auto full = static_cast<std::int64_t>(kBufferBytes);
    if (before == 0 || (before < full && d->queuedBytes >= full))
        d->wake.notify_one();
    if (d->queuedBytes >= d->options.pauseAbove) {
        d->pauseRequested = true;
        return SinkVerdict::pause();
    }
    return SinkVerdict::accepted();
}

void QueuedFileSink::whenBodyStored(std::function<void(int)> done)
{
    auto shared = std::make_shared<std::function<void(int)>>(std::move(done));
    if (!d->addBarrier(d->options.syncBeforeCompletion, [shared](int error) { (*shared)(error); })) {
        std::lock_guard lock(d->mutex);
        const int status = d->finalStatus();
        (*shared)(status);
    }
}

int QueuedFileSink::waitUntilStored(std::stop_token stop, Durability durability)
{
    auto result = std::make_shared<OneShotResult<int>>();
    if (!d->addBarrier(durability == Durability::onDisk, [result](int error) { result->set(error); })) {
        std::lock_guard lock(d->mutex);
        return d->finalStatus();
    }
    return result->wait(stop, ECANCELED);
}

QFuture<int> QueuedFileSink::whenStored(std::stop_token stop, Durability durability)
{
    auto result = std::make_shared<OneShotResult<int>>();
    QFuture<int> future = result->future(stop, ECANCELED);
    if (!d->addBarrier(durability == Durability::onDisk, [result](int error) { result->set(error); })) {
        std::lock_guard lock(d->mutex);
        result->set(d->finalStatus());
    }
    return future;
}

int QueuedFileSink::close()
{
    {
        std::lock_guard lock(d->mutex);
        d->closing = true;
    }
    d->wake.notify_one();
    if (d->writer.joinable())
        d->writer.join();
    std::lock_guard lock(d->mutex);
    if (d->fd >= 0) {
        const int fd = std::exchange(d->fd, -1);
        if (::close(fd) != 0 && !d->error)
            d->error = errno;
    }
    return d->error;
}

QString QueuedFileSink::path() const
{
    return d->path;
}

std::int64_t QueuedFileSink::offset() const
{
    return d->options.offset;
}

std::int64_t QueuedFileSink::bytesAccepted() const
{
    std::lock_guard lock(d->mutex);
    return d->accepted;
}

std::int64_t QueuedFileSink::bytesStored() const
{
    std::lock_guard lock(d->mutex);
    return d->stored;
}

int QueuedFileSink::error() const
{
    std::lock_guard lock(d->mutex);
    return d->error;
}

void QueuedFileSink::State::run()
{
    pthread_setname_np(pthread_self(), "kovi-disk");
    std::vector<Buffer> batch;
    std::vector<iovec> pieces;
    for (;;) {
        std::vector<Barrier> due;
        std::function<void()> resumeNow;
        std::int64_t from = 0;
        std::int64_t to = 0;
        bool finished = false;
        int writeError = 0;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return !queue.empty() || !barriers.empty() || closing; });
            const auto urgent = [this] {
                return queuedBytes >= static_cast<std::int64_t>(kBufferBytes) || !barriers.empty() || closing || error;
            };
            if (!urgent())
                wake.wait_for(lock, kGatherTime, urgent);
            while (!queue.empty()) {
                batch.push_back(std::move(queue.front()));
                queue.pop_front();
            }
            from = stored;
            writeError = error;
        }

        std::int64_t written = 0;
        std::int64_t batchBytes = 0;
        if (!batch.empty()) {
            pieces.clear();
            for (const Buffer &buffer : batch) {
                pieces.push_back({buffer.data.get(), buffer.size});
                batchBytes += static_cast<std::int64_t>(buffer.size);
            }
            // After a failure nothing more is written: the bytes after a hole would
            // look like a valid file that is not.
            if (!writeError)
                written = writeAll(options.write, fd, pieces, static_cast<off_t>(options.offset + from), writeError);
        }
        to = from + written;
        if (written > 0 && options.onWritten)
            options.onWritten(options.offset + from, options.offset + to);
        if (written > 0)
            writeBack(to);

        {
            std::lock_guard lock(mutex);
            stored = to;
            queuedBytes -= batchBytes;
            if (writeError && !error)
                error = writeError;
            for (Buffer &buffer : batch) {
                if (buffer.capacity == kBufferBytes && freeBuffers.size() < keptBuffers)
                    freeBuffers.push_back(std::move(buffer));
            }
            batch.clear();
            // A failed sink also lets its request go on: the next piece then meets
            // the error and ends the request with it.
            if (pauseRequested && (queuedBytes <= options.pauseAbove / 2 || error)) {
                pauseRequested = false;
                resumeNow = resume;
            }
            // Everything that waits for bytes already stored (or for a sink that
            // failed, which will store nothing more) is due.
            auto notDue = std::partition(barriers.begin(), barriers.end(), [this](const Barrier &barrier) {
                return error || barrier.position <= stored;
            });
            due.assign(std::make_move_iterator(barriers.begin()), std::make_move_iterator(notDue));
            barriers.erase(barriers.begin(), notDue);
            finished = closing && queue.empty();
            if (finished) {
                due.insert(due.end(), std::make_move_iterator(barriers.begin()), std::make_move_iterator(barriers.end()));
                barriers.clear();
            }
            writeError = error;
        }

        if (resumeNow)
            resumeNow();
        if (!due.empty()) {
            int syncError = 0;
            const bool needsSync = !writeError
                && std::any_of(due.begin(), due.end(), [](const Barrier &barrier) { return barrier.durable; });
            if (needsSync && ::fdatasync(fd) != 0) {
                syncError = errno;
                std::lock_guard lock(mutex);
                if (!error)
                    error = syncError;
            }
            for (Barrier &barrier : due)
                barrier.done(writeError ? writeError : (barrier.durable ? syncError : 0));
        }
        if (finished)
            return;
    }
}
