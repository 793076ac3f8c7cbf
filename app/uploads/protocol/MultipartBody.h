#pragma once

#include "uploads/protocol/UploadError.h"

#include <QByteArray>
#include <QString>

// One multipart/related request body: the file's metadata (its pre-generated id,
// name, parent and the upload key in appProperties) and its bytes. The file is read
// with plain reads, never mapped, so a file cut short while it is read fails
// cleanly instead of faulting. Blocking: run it on a worker.
struct MultipartUploadPayload {
    QString boundary;
    QByteArray body;
    qint64 fileSize = 0;

    QByteArray contentType() const { return "multipart/related; boundary=" + boundary.toLatin1(); }
};

namespace MultipartBody {

// The file may hold at most `maxFileBytes` (the size the upload measured): more
// means it grew since, and fails with localFileChanged before the memory is taken.
// An unreadable file fails with the file system's error.
UploadOutcome<MultipartUploadPayload> buildMultipartBody(const QString &filePath, const QString &createID,
                                                        const QString &uploadName, const QString &folderID,
                                                        const QString &uploadKey, const QString &mimeType,
                                                        qint64 maxFileBytes);

// The same read without the body around it, for a caller that reads the file
// before it knows the id the body carries: the same limit and the same failures.
UploadOutcome<QByteArray> readFileBytes(const QString &filePath, qint64 maxFileBytes);

// The body around bytes read before. Cheap next to the read: one copy in memory.
MultipartUploadPayload assembleMultipartBody(const QByteArray &fileBytes, const QString &createID,
                                             const QString &uploadName, const QString &folderID,
                                             const QString &uploadKey, const QString &mimeType);

}
