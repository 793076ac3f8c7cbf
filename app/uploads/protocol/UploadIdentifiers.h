#pragma once

#include "foundation/PendingTransfer.h"

#include <QString>
#include <QUuid>

#include <optional>

// What lets a retried multipart upload find the file an earlier attempt created
// instead of creating a second one: a stable upload key per task, scope and local
// identity (the value of the app property `koviUploadKey`), and the marker that
// keeps the pre-generated Drive id (`createID`) in the pending record across a
// restart.
namespace UploadIdentifiers {

inline const QString uploadKeyProperty = QStringLiteral("koviUploadKey");
inline const QString singleFileScope = QStringLiteral("single");

// SHA-256 of "task-uuid-lowercase|scope|size|mtime-ns or -1|fingerprint", as 64
// lowercase hex digits.
QString makeUploadKey(const QUuid &taskID, const QString &scope, const LocalFileIdentity &identity);

// Two lowercase hex digits per byte of the digest of `bytes`.
QString sha256HexDigest(const QByteArray &bytes);

// The MIME type of a local file from its lowercased extension; a file without one,
// or with one the system does not know, is "application/octet-stream".
QString mimeType(const QString &filePath);
inline const QString genericMimeType = QStringLiteral("application/octet-stream");

inline const QString markerPrefix = QStringLiteral("kovi-multipart-id:");

struct MultipartResumeMarker {
    QString createID;
    QString fileName;
    LocalFileIdentity localFileIdentity;

    // "kovi-multipart-id:" + createID + ":" + base64(name) + ":" + base64(identity JSON)
    QString encode() const;
    // Nothing for an absent text, another prefix, a wrong number of pieces, an empty
    // name, bad Base64 or identity JSON, or a createID that is no Drive id (it is
    // put into request addresses later).
    static std::optional<MultipartResumeMarker> parse(const std::optional<QString> &text);

    bool operator==(const MultipartResumeMarker &) const = default;
};

}
