#pragma once

#include "platform/http/HttpBodySink.h"

#include <QFuture>
#include <QString>

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

// A body sink that never makes the network thread wait for the disk: write() only
// copies the piece into this sink's queue, and a disk-writer thread of its own
// stores it in the file (positional writes from a given offset, so several sinks
// may fill different ranges of one file). When about 1 MiB waits, the request is
// paused until the writer has caught up, so a slow disk slows this stream only and
// memory stays bounded per stream.
//
// Callers may rely on:
// - the request completes only once every accepted byte is in the file, and a
//   failed write (ENOSPC included) becomes the request's error, even when it
//   failed after the last byte was received;
// - onWritten reports each range as soon as it is in the file (page cache), in
//   order, so a follower can read it while it is still cached;
// - waitUntilStored / whenStored end when everything accepted so far is in the
//   file (and synced to the disk when asked), or early when stopped (ECANCELED).
class QueuedFileSink final : public HttpBodySink
{
public:
    using PositionalWrite = std::function<ssize_t(int fd, const iovec *pieces, int count, off_t offset)>;

    struct Options
    {
        // Where the body's first byte goes in the file.
        std::int64_t offset = 0;
        // Empties the file when opening it.
        bool truncate = false;
        // Bytes waiting for the disk at which the request pauses; it goes on once
        // half of that is left.
        std::int64_t pauseAbove = 1024 * 1024;
        // Starts the write-back of every this many written bytes, so dirty pages do
        // not pile up and a later sync has little left to do. 0 leaves it to the
        // kernel.
        std::int64_t startWriteBackEvery = 8 * 1024 * 1024;
        // Syncs the data to the disk before the request completes.
        bool syncBeforeCompletion = false;
        // Called on the writer thread after each write with the range [from, to) of
        // the file it filled. Must be quick: the writer waits for it.
        std::function<void(std::int64_t from, std::int64_t to)> onWritten;
        // The positional write (pwritev unless replaced, as tests do to make a disk
        // slow or failing).
        PositionalWrite write;
    };

    enum class Durability { inFile, onDisk };

    QueuedFileSink();
    explicit QueuedFileSink(Options options);
    // Stores what is queued, then closes the file (see close()).
    ~QueuedFileSink() override;
    QueuedFileSink(const QueuedFileSink &) = delete;
    QueuedFileSink &operator=(const QueuedFileSink &) = delete;

    // Opens (creating with mode 0600 when missing) and starts the writer. Returns 0
    // or the errno of the failure.
    int open(const QString &path);
    // Starts the writer on a descriptor the caller opened for writing at `path`
    // (and checked, as working files are: RegularFile), which the sink owns from
    // now on; `truncate` of the options is the caller's to apply. Returns 0 or EBUSY.
    int adopt(int fd, const QString &path);

    void bindResume(std::function<void()> resume) override;
    SinkVerdict write(const char *data, std::size_t size) override;
    void whenBodyStored(std::function<void(int posixErrno)> done) override;

    // Blocks until every byte accepted so far is in the file (onDisk: and synced).
    // Returns 0, the errno of a failed write or sync, or ECANCELED when stopped.
    int waitUntilStored(std::stop_token stop, Durability durability = Durability::inFile);
    // The same as a future, for coroutines.
    QFuture<int> whenStored(std::stop_token stop, Durability durability = Durability::inFile);

    // Stores what is queued, ends the writer and closes the file. Returns 0 or the
    // first error of a write, sync or the close. Blocks: never call it on the
    // network thread.
    int close();

    QString path() const;
    std::int64_t offset() const;
    std::int64_t bytesAccepted() const;
    std::int64_t bytesStored() const;
    int error() const;

    struct State;

private:
    std::unique_ptr<State> d;
};
