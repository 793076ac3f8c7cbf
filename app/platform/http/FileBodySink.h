#pragma once

#include "platform/http/HttpBodySink.h"

#include <QString>

#include <cstdint>

// Writes a response body into a file from a given offset (positional writes, so
// several sinks may fill different ranges of one file), on the network thread
// itself. The file is created with mode 0600 when missing; bytes before the offset
// are left as they are. Meant for small bodies and tests: a transfer that must not
// wait for the disk uses QueuedFileSink (platform/transferio).
class FileBodySink : public HttpBodySink
{
public:
    enum class Mode { keepContents, truncate };

    FileBodySink() = default;
    ~FileBodySink() override;
    FileBodySink(const FileBodySink &) = delete;
    FileBodySink &operator=(const FileBodySink &) = delete;

    // Opens the file. Returns 0 or the errno of the failure.
    int open(const QString &path, std::int64_t offset = 0, Mode mode = Mode::keepContents);
    SinkVerdict write(const char *data, std::size_t size) override;
    // Writes one piece. Returns 0 or the errno of the failure.
    int writeAll(const char *data, std::size_t size);
    // Flushes to the disk. Returns 0 or errno.
    int sync();
    // Closes the file (also done by the destructor). Returns 0 or errno.
    int close();

    bool isOpen() const { return m_fd >= 0; }
    std::int64_t bytesWritten() const { return m_written; }
    int lastErrno() const { return m_lastErrno; }

private:
    int m_fd = -1;
    std::int64_t m_offset = 0;
    std::int64_t m_written = 0;
    int m_lastErrno = 0;
};
