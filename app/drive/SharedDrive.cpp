#include "drive/SharedDrive.h"

#include "drive/DriveRecordJson.h"

using namespace RecordJson;

nlohmann::json SharedDrive::toJson() const
{
    Json object = Json::object();
    put(object, "id", id);
    put(object, "name", name);
    putOptional(object, "colorRgb", colorRgb);
    putOptional(object, "backgroundImageLink", backgroundImageLink);
    return object;
}

SharedDrive SharedDrive::fromJson(const nlohmann::json &object)
{
    SharedDrive drive;
    drive.id = requiredString(object, "id");
    drive.name = requiredString(object, "name");
    drive.colorRgb = optionalString(object, "colorRgb");
    drive.backgroundImageLink = optionalString(object, "backgroundImageLink");
    return drive;
}

nlohmann::json SharedDriveList::toJson() const
{
    return DriveRecordJson::pageJson("drives", drives, nextPageToken);
}

SharedDriveList SharedDriveList::fromJson(const nlohmann::json &object)
{
    SharedDriveList page;
    page.drives = DriveRecordJson::requiredArray<SharedDrive>(object, "drives", &SharedDrive::fromJson);
    page.nextPageToken = optionalString(object, "nextPageToken");
    return page;
}

SharedDriveList SharedDriveList::decode(const QByteArray &body)
{
    return fromJson(DriveRecordJson::parseBody(body));
}
