#pragma once

#include "foundation/ConfirmedItem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>

// The identity of an upload's local source file when the upload started, to tell
// whether the file changed before a resumption. The modification time counts
// nanoseconds since 1970 and needs all 64 bits.
struct LocalFileIdentity {
    qint64 size = 0;
    std::optional<qint64> modificationTimeNanoseconds;
    QString quickFingerprint;

    friend bool operator==(const LocalFileIdentity &a, const LocalFileIdentity &b)
    {
        return a.size == b.size && a.modificationTimeNanoseconds == b.modificationTimeNanoseconds
            && a.quickFingerprint == b.quickFingerprint;
    }

    nlohmann::json toJson() const;
    static LocalFileIdentity fromJson(const nlohmann::json &object);
};

// The persisted record of one Drive download or upload that has not ended, one
// element of pending_transfers.json. `startedAt` counts from 2001 (seconds) while
// `localFileIdentity.modificationTimeNanoseconds` counts from 1970 (nanoseconds).
struct PendingTransfer {
    enum class TransferType { download, upload };
    enum class PendingStatus { interrupted, failed, waiting, paused };

    QUuid id;
    TransferType type = TransferType::download;
    QString fileName;
    qint64 fileSize = 0;
    std::optional<QString> driveFileID;
    std::optional<QString> driveMimeType;
    std::optional<QString> driveSizeString;
    std::optional<QString> directDownloadURL;
    std::optional<QString> sourceService;
    std::optional<QString> driveModifiedTime;
    std::optional<QString> driveResourceKey;
    std::optional<QString> driveMD5Checksum;
    std::optional<QString> sharedDriveID;
    std::optional<QString> resolvedLocalName;
    QString localPath;
    std::optional<QString> driveFolderID;
    std::optional<QString> resumeUploadURI; // session address or "kovi-multipart-id:" marker, kept opaque
    std::optional<LocalFileIdentity> localFileIdentity;
    std::optional<QString> pendingReplacementFileID;
    std::optional<QString> folderExistingPolicy;
    std::optional<bool> isFolderUpload;
    std::optional<ConfirmedItem> confirmedSource; // an upload asked from outside the window
    QString accountEmail;
    QDateTime startedAt;
    qint64 bytesTransferred = 0;
    PendingStatus status = PendingStatus::waiting;

    static QString rawValue(TransferType type);
    static QString rawValue(PendingStatus status);
    static std::optional<TransferType> transferTypeFromRaw(const QString &raw);
    static std::optional<PendingStatus> pendingStatusFromRaw(const QString &raw);

    nlohmann::json toJson() const;
    // Throws RecordJson::DecodeError on a missing, null or mistyped required key
    // and on an unknown type or status text.
    static PendingTransfer fromJson(const nlohmann::json &object);
};

namespace PendingTransfers {

QByteArray encode(const QList<PendingTransfer> &transfers);
QList<PendingTransfer> decode(const QByteArray &bytes); // one bad record fails the whole file

}
