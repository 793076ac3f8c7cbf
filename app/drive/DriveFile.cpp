#include "drive/DriveFile.h"

#include "drive/DriveFileListReader.h"
#include "drive/DriveRecordJson.h"
#include "drive/FileSizeText.h"
#include "foundation/PendingTransfer.h"
#include "foundation/RecordJson.h"

#include <limits>

using namespace RecordJson;

std::optional<qint64> parseDriveInteger(const QString &text)
{
    qsizetype index = 0;
    bool negative = false;
    if (index < text.size() && (text[index] == QLatin1Char('+') || text[index] == QLatin1Char('-'))) {
        negative = text[index] == QLatin1Char('-');
        ++index;
    }
    if (index == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range is one larger.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; index < text.size(); ++index) {
        const QChar c = text[index];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == lowest)
        return std::nullopt;
    return -value;
}

QString DriveFile::formattedSize() const
{
    if (!size)
        return QStringLiteral("--");
    const std::optional<qint64> bytes = parseDriveInteger(*size);
    return bytes ? FileSizeText::format(*bytes) : QStringLiteral("--");
}

QString DriveFile::iconName() const
{
    if (mimeType == folderMimeType)
        return QStringLiteral("folder.fill");
    if (mimeType == QLatin1String("application/pdf"))
        return QStringLiteral("doc.fill");
    if (mimeType.startsWith(QLatin1String("image/")))
        return QStringLiteral("photo.fill");
    if (mimeType.startsWith(QLatin1String("video/")))
        return QStringLiteral("film.fill");
    if (mimeType.startsWith(QLatin1String("audio/")))
        return QStringLiteral("music.note");
    if (mimeType == QLatin1String("application/zip") || mimeType == QLatin1String("application/x-zip-compressed"))
        return QStringLiteral("archivebox.fill");
    return QStringLiteral("doc.fill");
}

nlohmann::json DriveFile::toJson() const
{
    Json object = Json::object();
    put(object, "id", id);
    put(object, "name", name);
    put(object, "mimeType", mimeType);
    putOptional(object, "size", size);
    putOptional(object, "modifiedTime", modifiedTime);
    putOptional(object, "resourceKey", resourceKey);
    if (parents) {
        Json list = Json::array();
        for (const QString &parent : *parents)
            list.push_back(utf8(parent));
        object["parents"] = std::move(list);
    }
    putOptional(object, "starred", starred);
    putOptional(object, "thumbnailLink", thumbnailLink);
    putOptional(object, "driveId", driveId);
    putOptional(object, "md5Checksum", md5Checksum);
    putOptional(object, "directDownloadURL", directDownloadURL);
    putOptional(object, "sourceService", sourceService);
    return object;
}

DriveFile DriveFile::fromJson(const nlohmann::json &object)
{
    DriveFile file;
    file.id = requiredString(object, "id");
    file.name = requiredString(object, "name");
    file.mimeType = requiredString(object, "mimeType");
    file.size = optionalString(object, "size");
    file.modifiedTime = optionalString(object, "modifiedTime");
    file.resourceKey = optionalString(object, "resourceKey");
    file.parents = DriveRecordJson::optionalStringList(object, "parents");
    file.starred = optionalBool(object, "starred");
    file.thumbnailLink = optionalString(object, "thumbnailLink");
    file.driveId = optionalString(object, "driveId");
    file.md5Checksum = optionalString(object, "md5Checksum");
    file.directDownloadURL = optionalString(object, "directDownloadURL");
    file.sourceService = optionalString(object, "sourceService");
    return file;
}

nlohmann::json DriveFileList::toJson() const
{
    return DriveRecordJson::pageJson("files", files, nextPageToken);
}

DriveFileList DriveFileList::fromJson(const nlohmann::json &object)
{
    DriveFileList page;
    page.files = DriveRecordJson::requiredArray<DriveFile>(object, "files", &DriveFile::fromJson);
    page.nextPageToken = optionalString(object, "nextPageToken");
    return page;
}

DriveFileList DriveFileList::decode(const QByteArray &body)
{
    return DriveFileListReader::read(body);
}

std::optional<DriveFile> DriveFile::fromPendingRecord(const PendingTransfer &record)
{
    if (record.type == PendingTransfer::TransferType::upload)
        return std::nullopt;
    DriveFile file;
    file.name = record.fileName;
    file.size = record.driveSizeString;
    file.modifiedTime = record.driveModifiedTime;
    file.resourceKey = record.driveResourceKey;
    file.driveId = record.sharedDriveID;
    file.md5Checksum = record.driveMD5Checksum;
    if (record.directDownloadURL) {
        file.id = record.driveFileID.value_or(*record.directDownloadURL);
        file.mimeType = record.driveMimeType.value_or(QStringLiteral("application/octet-stream"));
        file.directDownloadURL = record.directDownloadURL;
        file.sourceService = record.sourceService;
        return file;
    }
    if (!record.driveFileID || !record.driveMimeType)
        return std::nullopt;
    file.id = *record.driveFileID;
    file.mimeType = *record.driveMimeType;
    return file;
}

void DriveFile::copyIntoPendingRecord(PendingTransfer &record) const
{
    record.fileName = name;
    record.driveFileID = id;
    record.driveMimeType = mimeType;
    record.driveSizeString = size;
    record.directDownloadURL = directDownloadURL;
    record.sourceService = sourceService;
    record.driveModifiedTime = modifiedTime;
    record.driveResourceKey = resourceKey;
    record.driveMD5Checksum = md5Checksum;
    record.sharedDriveID = driveId;
}
