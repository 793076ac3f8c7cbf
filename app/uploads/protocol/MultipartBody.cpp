/*
 * Builds the body of a multipart upload in memory: a JSON metadata part, then the file's bytes,
 * framed by boundary lines. buildMultipartBody reads the file straight into its place in the body;
 * readFileBytes and assembleMultipartBody split that work in two. Both readers go through
 * readWhole, which holds the file to the caller's limit, and both builders take their framing from
 * frameOf. Nothing is kept between calls.
 */
#include "uploads/protocol/MultipartBody.h"

#include "uploads/protocol/LocalFileIdentityReader.h"
#include "uploads/protocol/UploadIdentifiers.h"

#include <QFile>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace MultipartBody {

namespace {

PlatformError readError(int errnoValue)
{
    return PlatformError::posix(errnoValue, LocalFileIdentityReader::fileErrorText(errnoValue));
}

// Closes the descriptor on every way out of the function that opened it. A copy would close the
// same number twice, so it is kept as one const local.
struct ClosedOnExit {
    int fd;
    ~ClosedOnExit() { ::close(fd); }
};

// Reads the whole file into `into` (room for `limit` bytes) and gives the count.
// One byte more than `limit` means the file grew: localFileChanged, before the
// caller sends anything.
UploadOutcome<qint64> readWhole(int fd, char *into, qint64 limit)
{
    qint64 read = 0;
    for (;;) {
        const qint64 room = limit - read;
        // The buffer is full, so a one-byte probe tells a file that ends here from one that grew.
        // With a limit of 10, an 11-byte file gives extra = 1 and fails, while a 10-byte file
        // gives 0 and returns 10. A limit of 0 comes here at once and leaves the buffer untouched.
        if (room == 0) {
            char probe;
            ssize_t extra;
            do {
                extra = ::pread(fd, &probe, 1, read);
            } while (extra < 0 && errno == EINTR);
            if (extra < 0)
                return readError(errno);
            if (extra > 0)
                return UploadError::make(UploadError::Case::localFileChanged);
            return read;
        }
        // A read may give fewer bytes than asked for, so the loop goes on until the end of the
        // file or the limit.
        const ssize_t got = ::read(fd, into + read, static_cast<size_t>(room));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return readError(errno);
        }
        // A file shorter than the limit is no failure here. The smaller count is returned, and the
        // callers cut their buffers to it.
        if (got == 0)
            return read;
        read += got;
    }
}

struct Frame {
    QString boundary;
    QByteArray head;
    QByteArray tail;
};

Frame frameOf(const QString &createID, const QString &uploadName, const QString &folderID,
              const QString &uploadKey, const QString &mimeType)
{
    Frame frame;
    // Each call draws a new boundary, so head, tail and the Content-Type header must all come from
    // the same Frame.
    frame.boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const nlohmann::json metadata = {
        {"id", createID.toStdString()},
        {"name", uploadName.toStdString()},
        {"parents", nlohmann::json::array({folderID.toStdString()})},
        {"appProperties", {{UploadIdentifiers::uploadKeyProperty.toStdString(), uploadKey.toStdString()}}},
    };
    const QByteArray boundary = frame.boundary.toLatin1();
    // The line break before each later boundary belongs to the delimiter, not to the part before
    // it. That is why the tail starts with one: the file's bytes stay exactly as read.
    frame.head = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
                 + QByteArray::fromStdString(metadata.dump()) + "\r\n--" + boundary
                 + "\r\nContent-Type: " + mimeType.toUtf8() + "\r\n\r\n";
    frame.tail = "\r\n--" + boundary + "--";
    return frame;
}

}

UploadOutcome<MultipartUploadPayload> buildMultipartBody(const QString &filePath, const QString &createID,
                                                        const QString &uploadName, const QString &folderID,
                                                        const QString &uploadKey, const QString &mimeType,
                                                        qint64 maxFileBytes)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO.
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return readError(errno);
    const ClosedOnExit closer{fd};

    Frame frame = frameOf(createID, uploadName, folderID, uploadKey, mimeType);
    MultipartUploadPayload payload;
    payload.boundary = std::move(frame.boundary);
    // The bytes are read straight into their place in the body.
    const qint64 limit = std::max<qint64>(0, maxFileBytes);
    payload.body.reserve(static_cast<qsizetype>(frame.head.size() + limit + frame.tail.size()));
    payload.body.append(frame.head);
    // Opens a gap of `limit` bytes behind the head for readWhole to fill. With a head of 300, a
    // limit of 1000 and 800 bytes read, the body goes from 1300 bytes down to 1100 before the tail
    // is added.
    payload.body.resize(static_cast<qsizetype>(frame.head.size() + limit));
    const UploadOutcome<qint64> read = readWhole(fd, payload.body.data() + frame.head.size(), limit);
    if (!read)
        return read.failure();
    payload.body.resize(static_cast<qsizetype>(frame.head.size() + read.value()));
    payload.body.append(frame.tail);
    payload.fileSize = read.value();
    return payload;
}

UploadOutcome<QByteArray> readFileBytes(const QString &filePath, qint64 maxFileBytes)
{
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return readError(errno);
    const ClosedOnExit closer{fd};
    const qint64 limit = std::max<qint64>(0, maxFileBytes);
    // Left uninitialized because readWhole overwrites it from the start; the resize below drops
    // whatever was not filled.
    QByteArray bytes(static_cast<qsizetype>(limit), Qt::Uninitialized);
    const UploadOutcome<qint64> read = readWhole(fd, bytes.data(), limit);
    if (!read)
        return read.failure();
    bytes.resize(static_cast<qsizetype>(read.value()));
    return bytes;
}

MultipartUploadPayload assembleMultipartBody(const QByteArray &fileBytes, const QString &createID,
                                             const QString &uploadName, const QString &folderID,
                                             const QString &uploadKey, const QString &mimeType)
{
    Frame frame = frameOf(createID, uploadName, folderID, uploadKey, mimeType);
    MultipartUploadPayload payload;
    payload.boundary = std::move(frame.boundary);
    payload.body.reserve(frame.head.size() + fileBytes.size() + frame.tail.size());
    payload.body.append(frame.head);
    payload.body.append(fileBytes);
    payload.body.append(frame.tail);
    payload.fileSize = fileBytes.size();
    return payload;
}

}
