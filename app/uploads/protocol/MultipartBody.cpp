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

}

UploadOutcome<MultipartUploadPayload> buildMultipartBody(const QString &filePath, const QString &createID,
                                                        const QString &uploadName, const QString &folderID,
                                                        const QString &uploadKey, const QString &mimeType,
                                                        qint64 maxFileBytes)
{
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return readError(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    MultipartUploadPayload payload;
    payload.boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const nlohmann::json metadata = {
        {"id", createID.toStdString()},
        {"name", uploadName.toStdString()},
        {"parents", nlohmann::json::array({folderID.toStdString()})},
        {"appProperties", {{UploadIdentifiers::uploadKeyProperty.toStdString(), uploadKey.toStdString()}}},
    };
    const QByteArray boundary = payload.boundary.toLatin1();
    const QByteArray head = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
                            + QByteArray::fromStdString(metadata.dump()) + "\r\n--" + boundary
                            + "\r\nContent-Type: " + mimeType.toUtf8() + "\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--";

    const qint64 limit = std::max<qint64>(0, maxFileBytes);
    payload.body.reserve(static_cast<qsizetype>(head.size() + limit + tail.size()));
    payload.body.append(head);
    payload.body.resize(static_cast<qsizetype>(head.size() + limit));
    qint64 read = 0;
    for (;;) {
        const qint64 room = limit - read;
        if (room == 0) {
            // One byte more than expected means the file grew.
            char probe;
            ssize_t extra;
            do {
                extra = ::pread(fd, &probe, 1, read);
            } while (extra < 0 && errno == EINTR);
            if (extra < 0)
                return readError(errno);
            if (extra > 0)
                return UploadError::make(UploadError::Case::localFileChanged);
            break;
        }
        const ssize_t got = ::read(fd, payload.body.data() + head.size() + read, static_cast<size_t>(room));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return readError(errno);
        }
        if (got == 0)
            break;
        read += got;
    }
    payload.body.resize(static_cast<qsizetype>(head.size() + read));
    payload.body.append(tail);
    payload.fileSize = read;
    return payload;
}

}
