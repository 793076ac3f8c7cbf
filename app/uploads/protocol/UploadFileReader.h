#pragma once

#include "uploads/protocol/UploadError.h"

#include <QByteArray>
#include <QString>

#include <memory>

// One open, read-only handle on an upload's local file, read chunk by chunk into a
// buffer the caller reuses, so that a stream holds one chunk of memory whatever the
// file's size. It seeks only when asked for another offset than where it stands.
// Use it from one thread at a time (a worker); the handle closes with the object.
class UploadFileReader
{
public:
    static UploadOutcome<std::shared_ptr<UploadFileReader>> open(const QString &path);
    ~UploadFileReader();
    UploadFileReader(const UploadFileReader &) = delete;
    UploadFileReader &operator=(const UploadFileReader &) = delete;

    // Up to `count` bytes from `offset` into `buffer` (resized to what was read,
    // keeping its allocation); empty at the end of the file.
    UploadOutcome<qint64> read(qint64 offset, qint64 count, QByteArray &buffer);

    qint64 currentOffset() const { return m_currentOffset; }
    int seekCount() const { return m_seeks; }

private:
    explicit UploadFileReader(int fd) : m_fd(fd) {}

    int m_fd = -1;
    qint64 m_currentOffset = 0;
    int m_seeks = 0;
};
