#pragma once

#include "platform/OneShotResult.h"
#include "platform/transferio/FileInstall.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <sys/types.h>
#include <thread>

class AssemblySources;

// Joins the parts of a file into one merged file while the later parts still
// arrive: a thread of its own follows the front of the assembly and appends each
// span as soon as it is on disk (copy_file_range, which the file system may turn
// into a shared extent; read and write where it cannot), starting the write-back
// of what it copied as it goes. When the last part lands, only its own copy, one
// fdatasync and the rename are left.
//
// The merged file is created by open() under the name the caller chooses (beside
// the destination, so that installing is a rename). On any failure it is removed;
// the parts are only ever read, so a later attempt can join them again.
class ProgressiveJoin
{
public:
    // Copies `length` bytes from `in` at `inOffset` to `out` at `outOffset`; returns
    // the bytes copied or -1 with errno. Replaceable so that tests can make a join
    // fail part-way.
    using CopyChunk = std::function<ssize_t(int in, off_t inOffset, int out, off_t outOffset, std::size_t length)>;

    struct Options
    {
        QString mergedPath;
        // The join copies and pushes out this much at a time.
        std::int64_t chunkBytes = 8 * 1024 * 1024;
        CopyChunk copy; // copy_file_range with a read/write fall-back unless given
    };

    ProgressiveJoin(std::shared_ptr<AssemblySources> sources, Options options);
    // Stops the thread and removes the merged file unless it was installed.
    ~ProgressiveJoin();
    ProgressiveJoin(const ProgressiveJoin &) = delete;
    ProgressiveJoin &operator=(const ProgressiveJoin &) = delete;

    // Creates the merged file (it must not exist; mode 0600) and starts joining.
    // Returns 0 or errno.
    int open();

    // Waits until every byte is in the merged file and synced to the disk: 0, the
    // errno of the failure (the merged file is gone then), or ECANCELED when the
    // wait was stopped (the join goes on).
    int finish(std::stop_token stop);
    QFuture<int> whenFinished(std::stop_token stop);
    // Calls `done` once with what finish() would return: on the join's thread, or
    // at once when it is known already.
    void onFinished(std::function<void(int)> done);

    // Renames the finished merged file to `destination` (see installByRename).
    // Before the join has finished well: EBUSY. A refused install keeps the merged
    // file, so the caller may ask and install again with replacement granted.
    int install(const QString &destination, ExistingDestination existing);
    // Stops joining and removes the merged file (unless installed).
    void abandon();

    std::int64_t joinedBytes() const { return m_joined.load(); }
    // Whether the kernel could not copy between these files (another volume, a
    // file system without copy_file_range) and the join read and wrote instead.
    bool copiesThroughMemory() const { return m_fallback.load(); }
    QString mergedPath() const { return m_options.mergedPath; }

private:
    void run(std::stop_token stop);
    int copySpan(int in, std::int64_t inOffset, std::int64_t outOffset, std::int64_t length);
    void pushOut(std::int64_t end);
    void removeMerged();

    std::shared_ptr<AssemblySources> m_sources;
    Options m_options;
    int m_reader = -1;
    int m_fd = -1;
    std::atomic<bool> m_fallback{false}; // copy_file_range is not available here
    std::int64_t m_pushedTo = 0;
    std::int64_t m_waitedTo = 0;
    std::atomic<std::int64_t> m_joined{0};

    std::mutex m_mutex;
    bool m_installed = false;
    bool m_removed = false;
    std::function<void(int)> m_done;
    OneShotResult<int> m_finished;
    std::jthread m_thread;
};
