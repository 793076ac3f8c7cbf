#pragma once

#include "platform/http/HttpBodySink.h"
#include "platform/transferio/FileInstall.h"
#include "platform/transferio/QueuedFileSink.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// The body sink of one download stream: a queued file sink (the disk never holds
// up the network thread) whose offset is chosen when the response head is known,
// because a resumed stream that is answered with the whole file starts over at
// byte 0 while one answered with the rest appends. It also refuses bytes beyond
// the length the stream expects, so a server that sends too much cannot grow a
// part past its range.
class StreamFileSink final : public HttpBodySink
{
public:
    struct Options {
        // Longest body accepted; -1: no limit.
        std::int64_t maxBytes = -1;
        // The positional write of the file (tests make a disk fail).
        QueuedFileSink::PositionalWrite write;
        // Reports each range written to the file, for a follower of the file.
        std::function<void(std::int64_t from, std::int64_t to)> onWritten;
    };

    StreamFileSink(QString path, Options options);
    ~StreamFileSink() override;

    // Opens the file for a body whose first byte goes at `offset`; `truncate`
    // empties it first. On the network thread (head callback) or before the
    // request starts. Returns 0 or errno.
    int prepare(std::int64_t offset, bool truncate);

    void bindResume(std::function<void()> resume) override;
    SinkVerdict write(const char *data, std::size_t size) override;
    void whenBodyStored(std::function<void(int posixErrno)> done) override;

    // Waits for the writes, syncs to the disk (unless the caller syncs the whole
    // tree later) and closes. Returns 0 or the first error of a write, the sync or
    // the close. Never on the network thread.
    int syncAndClose(FileDurability durability = FileDurability::syncEach);
    // Bytes of the body taken (excluding those refused beyond the limit).
    std::int64_t bytesTaken() const { return m_taken.load(); }
    // The server sent more than the stream expects.
    bool overflowed() const { return m_overflowed.load(); }
    int writeError() const;

private:
    QString m_path;
    Options m_options;
    mutable std::mutex m_mutex;
    std::unique_ptr<QueuedFileSink> m_file;
    std::function<void()> m_resume;
    std::atomic<std::int64_t> m_taken{0};
    std::atomic<bool> m_overflowed{false};
};
