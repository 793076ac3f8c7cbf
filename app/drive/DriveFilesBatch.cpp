#include "drive/DriveFilesBatch.h"

#include "drive/DriveRecordJson.h"

#include <QMimeData>

nlohmann::json DriveFilesBatch::toJson() const
{
    nlohmann::json list = nlohmann::json::array();
    for (const DriveFile &file : files)
        list.push_back(file.toJson());
    return nlohmann::json{{"files", std::move(list)}};
}

DriveFilesBatch DriveFilesBatch::fromJson(const nlohmann::json &object)
{
    return {DriveRecordJson::requiredArray<DriveFile>(object, "files", &DriveFile::fromJson)};
}

QByteArray DriveFilesBatch::encode() const
{
    return QByteArray::fromStdString(toJson().dump());
}

DriveFilesBatch DriveFilesBatch::decode(const QByteArray &bytes)
{
    return fromJson(DriveRecordJson::parseBody(bytes));
}

std::unique_ptr<QMimeData> DriveFilesBatch::toMimeData() const
{
    auto data = std::make_unique<QMimeData>();
    data->setData(mimeType, encode());
    return data;
}

std::optional<DriveFilesBatch> DriveFilesBatch::fromMimeData(const QMimeData *data)
{
    if (!data || !data->hasFormat(mimeType))
        return std::nullopt;
    try {
        return decode(data->data(mimeType));
    } catch (const RecordJson::DecodeError &) {
        return std::nullopt;
    }
}
