#pragma once

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

// Where the bytes of one file being put together from parts are, and how far its
// front (the unbroken run of bytes from 0) is on disk. Readers (the MD5 follower
// and the progressive join) walk the front span by span, and every reader gets the
// same file for every byte: what one hashes is what the other copies.
//
// A source is a file that holds, from its own offset `offsetInSource` on, the
// bytes [fileOffset, fileOffset + length) of the file. Bytes a source has reported
// as written must never change afterwards; a later copy of the same bytes may be
// added as another source (the first one that reaches a byte serves it).
//
// Thread-safe. Sources are opened read-only, so the parts are never changed here.
class AssemblySources : public std::enable_shared_from_this<AssemblySources>
{
public:
    struct Placement
    {
        std::int64_t fileOffset = 0;
        std::int64_t length = 0;
        std::int64_t offsetInSource = 0;
    };

    // A run of the file that one source holds, for a reader.
    struct Span
    {
        int fd = -1;
        std::int64_t fileBegin = 0;
        std::int64_t fileEnd = 0;
        std::int64_t sourceOffset = 0; // where fileBegin is in the source
    };

    using SourceId = int;

    explicit AssemblySources(std::int64_t totalBytes);
    ~AssemblySources();
    AssemblySources(const AssemblySources &) = delete;
    AssemblySources &operator=(const AssemblySources &) = delete;

    // A file that is being written (a part that streams) or that may be renamed or
    // removed while the file is assembled (a head that its tail will join): it is
    // opened now, and the open file follows it. Its bytes count once markWritten
    // says so. Returns the id, or -errno when it cannot be opened.
    SourceId addGrowingFile(const QString &path, Placement placement);
    // A finished file that stays where it is while the file is assembled (a part
    // from an earlier run): all of its bytes count now, and it is opened only when
    // the front reaches it, so thousands of parts do not hold thousands of file
    // descriptors. Returns the id.
    SourceId addFinishedFile(const QString &path, Placement placement);

    // The source holds its bytes up to `sourceEnd` (in its own offsets, exclusive).
    // Smaller values than before are ignored.
    void markWritten(SourceId id, std::int64_t sourceEnd);
    // The same, as QueuedFileSink's onWritten wants it. When these sources are
    // owned by a shared_ptr (as VerifiedFileAssembly's are), a report that comes
    // after they are gone is dropped, so a sink may outlive the assembly.
    std::function<void(std::int64_t from, std::int64_t to)> writtenReporter(SourceId id);

    // Ends the assembly: every wait of a reader ends with this error.
    void fail(int posixErrno);

    std::int64_t totalBytes() const { return m_total; }
    // Bytes from 0 on that are on disk.
    std::int64_t frontEnd() const;

    // Readers. addReader() before the first span; readerAt() once a reader is done
    // with every byte before `position`, so that files all readers have passed are
    // closed. nextSpan waits until the byte at `position` is on disk and gives the
    // span holding it, from `position` on, at most `maxBytes` long. Returns 0, the
    // error of fail() or of opening a finished file, or ECANCELED when stopped.
    int addReader();
    void readerAt(int reader, std::int64_t position);
    int nextSpan(std::int64_t position, std::int64_t maxBytes, std::stop_token stop, Span &span);

private:
    struct Source
    {
        QString path;
        Placement placement;
        std::int64_t written = 0; // bytes of the placement on disk, from its start
        int fd = -1;
        bool finished = false;    // opened only when reached
        bool closed = false;      // every reader has passed it
    };
    struct PlannedSpan
    {
        std::size_t source;
        std::int64_t fileBegin;
        std::int64_t fileEnd;
    };

    bool extendPlan();
    void closePassedSources();

    const std::int64_t m_total;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_grown;
    std::vector<Source> m_sources;
    std::vector<PlannedSpan> m_plan;
    std::int64_t m_planEnd = 0;
    std::vector<std::int64_t> m_readers;
    int m_error = 0;
};
