#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One Drive file or folder as the Drive API returns it, plus two fields of our own
// that let a shared-link item travel the same download road.
struct DriveFile {
    QString id;
    QString name;
    QString mimeType;
    std::optional<QString> size;
    std::optional<QString> modifiedTime;
    std::optional<QString> resourceKey;
    std::optional<QStringList> parents;
    std::optional<bool> starred;
    std::optional<QString> thumbnailLink;
    std::optional<QString> driveId;
    std::optional<QString> md5Checksum;
    std::optional<QString> directDownloadURL;
    std::optional<QString> sourceService;
};
