/*
 * Converts a ConfirmedItem to a JSON object and back, so that it can be kept in a stored record.
 * Both directions must use the same key names: fromJson() requires the keys toJson() writes,
 * except createdNs, which is read as optional.
 */
#include "foundation/ConfirmedItem.h"

#include "foundation/RecordJson.h"

using namespace RecordJson;

nlohmann::json ConfirmedItem::toJson() const
{
    Json object = Json::object();
    put(object, "path", path);
    object["isFolder"] = isFolder;
    object["device"] = device;
    object["inode"] = inode;
    object["size"] = size;
    object["modifiedNs"] = modifiedNs;
    putOptional(object, "createdNs", createdNs);
    return object;
}

ConfirmedItem ConfirmedItem::fromJson(const nlohmann::json &object)
{
    ConfirmedItem item;
    item.path = requiredString(object, "path");
    item.isFolder = requiredBool(object, "isFolder");
    item.device = requiredUInt64(object, "device");
    item.inode = requiredUInt64(object, "inode");
    item.size = requiredInt64(object, "size");
    item.modifiedNs = requiredInt64(object, "modifiedNs");
    item.createdNs = optionalInt64(object, "createdNs");
    return item;
}
