#include "uploads/protocol/UploadFileReader.h"

#include "uploads/protocol/LocalFileIdentityReader.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

UploadOutcome<std::shared_ptr<UploadFileReader>> UploadFileReader::open(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        return PlatformError::posix(error, LocalFileIdentityReader::fileErrorText(error));
    }
    // Chunks are read once, front to back.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::shared_ptr<UploadFileReader>(new UploadFileReader(fd));
}

UploadFileReader::~UploadFileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

UploadOutcome<qint64> UploadFileReader::read(qint64 offset, qint64 count, QByteArray &buffer)
{
    if (offset < 0 || count < 0)
        return UploadError::make(UploadError::Case::localReadFailed);
    if (offset != m_currentOffset) {
        if (::lseek(m_fd, offset, SEEK_SET) < 0) {
            const int error = errno;
            return PlatformError::posix(error, LocalFileIdentityReader::fileErrorText(error));
        }
        m_currentOffset = offset;
        ++m_seeks;
    }
    buffer.resize(static_cast<qsizetype>(count));
    qint64 done = 0;
    while (done < count) {
        const ssize_t got = ::read(m_fd, buffer.data() + done, static_cast<size_t>(count - done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            buffer.resize(static_cast<qsizetype>(done));
            m_currentOffset += done;
            return PlatformError::posix(error, LocalFileIdentityReader::fileErrorText(error));
        }
        if (got == 0)
            break;
        done += got;
    }
    buffer.resize(static_cast<qsizetype>(done));
    m_currentOffset += done;
    return done;
}
