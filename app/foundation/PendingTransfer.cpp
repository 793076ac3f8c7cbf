#include "foundation/PendingTransfer.h"

#include "foundation/JsonArrayFile.h"
#include "foundation/RecordJson.h"

using namespace RecordJson;

namespace {

template <typename Enum, size_t N>
std::optional<Enum> lookUp(const std::pair<Enum, const char *> (&table)[N], const QString &raw)
{
    for (const auto &[value, text] : table) {
        if (raw == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

template <typename Enum, size_t N>
QString textOf(const std::pair<Enum, const char *> (&table)[N], Enum wanted)
{
    for (const auto &[value, text] : table) {
        if (value == wanted)
            return QString::fromLatin1(text);
    }
    return {};
}

using TransferType = PendingTransfer::TransferType;
using PendingStatus = PendingTransfer::PendingStatus;

const std::pair<TransferType, const char *> transferTypes[] = {
    {TransferType::download, "download"},
    {TransferType::upload, "upload"},
};

const std::pair<PendingStatus, const char *> pendingStatuses[] = {
    {PendingStatus::interrupted, "interrupted"},
    {PendingStatus::failed, "failed"},
    {PendingStatus::waiting, "waiting"},
    {PendingStatus::paused, "paused"},
};

}

nlohmann::json LocalFileIdentity::toJson() const
{
    Json object = Json::object();
    object["size"] = size;
    putOptional(object, "modificationTimeNanoseconds", modificationTimeNanoseconds);
    put(object, "quickFingerprint", quickFingerprint);
    return object;
}

LocalFileIdentity LocalFileIdentity::fromJson(const nlohmann::json &object)
{
    LocalFileIdentity identity;
    identity.size = requiredInt64(object, "size");
    identity.modificationTimeNanoseconds = optionalInt64(object, "modificationTimeNanoseconds");
    identity.quickFingerprint = requiredString(object, "quickFingerprint");
    return identity;
}

QString PendingTransfer::rawValue(TransferType type) { return textOf(transferTypes, type); }
QString PendingTransfer::rawValue(PendingStatus status) { return textOf(pendingStatuses, status); }

std::optional<PendingTransfer::TransferType> PendingTransfer::transferTypeFromRaw(const QString &raw)
{
    return lookUp(transferTypes, raw);
}

std::optional<PendingTransfer::PendingStatus> PendingTransfer::pendingStatusFromRaw(const QString &raw)
{
    return lookUp(pendingStatuses, raw);
}

nlohmann::json PendingTransfer::toJson() const
{
    Json object = Json::object();
    put(object, "id", id);
    put(object, "type", rawValue(type));
    put(object, "fileName", fileName);
    object["fileSize"] = fileSize;
    putOptional(object, "driveFileID", driveFileID);
    putOptional(object, "driveMimeType", driveMimeType);
    putOptional(object, "driveSizeString", driveSizeString);
    putOptional(object, "directDownloadURL", directDownloadURL);
    putOptional(object, "sourceService", sourceService);
    putOptional(object, "driveModifiedTime", driveModifiedTime);
    putOptional(object, "driveResourceKey", driveResourceKey);
    putOptional(object, "driveMD5Checksum", driveMD5Checksum);
    putOptional(object, "sharedDriveID", sharedDriveID);
    putOptional(object, "resolvedLocalName", resolvedLocalName);
    put(object, "localPath", localPath);
    putOptional(object, "driveFolderID", driveFolderID);
    putOptional(object, "resumeUploadURI", resumeUploadURI);
    if (localFileIdentity)
        object["localFileIdentity"] = localFileIdentity->toJson();
    putOptional(object, "pendingReplacementFileID", pendingReplacementFileID);
    putOptional(object, "folderExistingPolicy", folderExistingPolicy);
    putOptional(object, "isFolderUpload", isFolderUpload);
    if (confirmedSource)
        object["confirmedSource"] = confirmedSource->toJson();
    put(object, "accountEmail", accountEmail);
    put(object, "startedAt", startedAt);
    object["bytesTransferred"] = bytesTransferred;
    put(object, "status", rawValue(status));
    return object;
}

PendingTransfer PendingTransfer::fromJson(const nlohmann::json &object)
{
    PendingTransfer record;
    record.id = requiredUuid(object, "id");
    const auto type = transferTypeFromRaw(requiredString(object, "type"));
    if (!type)
        throw DecodeError("unknown value for key type");
    record.type = *type;
    record.fileName = requiredString(object, "fileName");
    record.fileSize = requiredInt64(object, "fileSize");
    record.driveFileID = optionalString(object, "driveFileID");
    record.driveMimeType = optionalString(object, "driveMimeType");
    record.driveSizeString = optionalString(object, "driveSizeString");
    record.directDownloadURL = optionalString(object, "directDownloadURL");
    record.sourceService = optionalString(object, "sourceService");
    record.driveModifiedTime = optionalString(object, "driveModifiedTime");
    record.driveResourceKey = optionalString(object, "driveResourceKey");
    record.driveMD5Checksum = optionalString(object, "driveMD5Checksum");
    record.sharedDriveID = optionalString(object, "sharedDriveID");
    record.resolvedLocalName = optionalString(object, "resolvedLocalName");
    record.localPath = requiredString(object, "localPath");
    record.driveFolderID = optionalString(object, "driveFolderID");
    record.resumeUploadURI = optionalString(object, "resumeUploadURI");
    if (const auto it = object.find("localFileIdentity"); it != object.end() && !it->is_null())
        record.localFileIdentity = LocalFileIdentity::fromJson(*it);
    record.pendingReplacementFileID = optionalString(object, "pendingReplacementFileID");
    record.folderExistingPolicy = optionalString(object, "folderExistingPolicy");
    record.isFolderUpload = optionalBool(object, "isFolderUpload");
    if (const auto it = object.find("confirmedSource"); it != object.end() && !it->is_null())
        record.confirmedSource = ConfirmedItem::fromJson(*it);
    record.accountEmail = requiredString(object, "accountEmail");
    record.startedAt = requiredDate(object, "startedAt");
    record.bytesTransferred = requiredInt64(object, "bytesTransferred");
    const auto status = pendingStatusFromRaw(requiredString(object, "status"));
    if (!status)
        throw DecodeError("unknown value for key status");
    record.status = *status;
    return record;
}

namespace PendingTransfers {

QByteArray encode(const QList<PendingTransfer> &transfers)
{
    return JsonArrayFile::encodeRecords(transfers);
}

QList<PendingTransfer> decode(const QByteArray &bytes)
{
    return JsonArrayFile::decodeRecords<PendingTransfer>(bytes);
}

}
