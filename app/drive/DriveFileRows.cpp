#include "drive/DriveFileRows.h"

namespace DriveFileRows {

QVariant value(const DriveFile &file, Field field)
{
    const auto text = [](const std::optional<QString> &value) { return value.value_or(QString()); };
    switch (field) {
    case Field::id:
        return file.id;
    case Field::name:
        return file.name;
    case Field::mimeType:
        return file.mimeType;
    case Field::size:
        return text(file.size);
    case Field::formattedSize:
        return file.formattedSize();
    case Field::modifiedTime:
        return text(file.modifiedTime);
    case Field::isFolder:
        return file.isFolder();
    case Field::iconName:
        return file.iconName();
    case Field::starred:
        return file.starred.value_or(false);
    case Field::driveId:
        return text(file.driveId);
    case Field::thumbnailLink:
        return text(file.thumbnailLink);
    case Field::md5Checksum:
        return text(file.md5Checksum);
    case Field::resourceKey:
        return text(file.resourceKey);
    }
    return {};
}

}
