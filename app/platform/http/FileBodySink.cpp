#include "platform/http/FileBodySink.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

FileBodySink::~FileBodySink()
{
    close();
}

int FileBodySink::open(const QString &path, std::int64_t offset, Mode mode)
{
    close();
    if (offset < 0)
        return m_lastErrno = EINVAL;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode == Mode::truncate)
        flags |= O_TRUNC;
    const QByteArray native = QFile::encodeName(path);
    m_fd = ::open(native.constData(), flags, 0600);
    if (m_fd < 0)
        return m_lastErrno = errno;
    m_offset = offset;
    m_written = 0;
    m_lastErrno = 0;
    return 0;
}

SinkVerdict FileBodySink::write(const char *data, std::size_t size)
{
    const int error = writeAll(data, size);
    return error ? SinkVerdict::failed(error) : SinkVerdict::accepted();
}

int FileBodySink::writeAll(const char *data, std::size_t size)
{
    if (m_fd < 0)
        return m_lastErrno = EBADF;
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size, m_offset + m_written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return m_lastErrno = errno;
        }
        if (n == 0)
            return m_lastErrno = EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
        m_written += n;
    }
    return 0;
}

int FileBodySink::sync()
{
    if (m_fd < 0)
        return m_lastErrno = EBADF;
    if (::fsync(m_fd) != 0)
        return m_lastErrno = errno;
    return 0;
}

int FileBodySink::close()
{
    if (m_fd < 0)
        return 0;
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return m_lastErrno = errno;
    return 0;
}
