#pragma once

#include "platform/http/FileBodySink.h"

#include <atomic>
#include <cstdint>

// A body written to a file that refuses to grow past `limit` bytes: the piece
// that would cross it fails the request (EFBIG) before it is written, so a body
// without a declared length cannot fill the disk. Runs on the network thread.
class CappedFileSink final : public HttpBodySink
{
public:
    explicit CappedFileSink(std::int64_t limit);

    int open(const QString &path) { return m_file.open(path, 0, FileBodySink::Mode::truncate); }
    SinkVerdict write(const char *data, std::size_t size) override;
    int close() { return m_file.close(); }

    bool exceededLimit() const { return m_exceeded.load(); }
    std::int64_t bytesWritten() const { return m_file.bytesWritten(); }

private:
    const std::int64_t m_limit;
    FileBodySink m_file;
    std::atomic<bool> m_exceeded{false};
};
