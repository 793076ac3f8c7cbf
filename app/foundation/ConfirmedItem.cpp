#include "foundation/ConfirmedItem.h"

#include "foundation/RecordJson.h"

using namespace RecordJson;

namespace {

// Device and inode numbers use all 64 bits, so they are kept unsigned.
quint64 requiredUnsigned(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned())
        throw DecodeError(std::string("missing or mistyped key ") + key);
    return it->get<quint64>();
}

}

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
    if (!object.is_object())
        throw DecodeError("confirmedItem is not an object");
    ConfirmedItem item;
    item.path = requiredString(object, "path");
    item.isFolder = requiredBool(object, "isFolder");
    item.device = requiredUnsigned(object, "device");
    item.inode = requiredUnsigned(object, "inode");
    item.size = requiredInt64(object, "size");
    item.modifiedNs = requiredInt64(object, "modifiedNs");
    item.createdNs = optionalInt64(object, "createdNs");
    return item;
}
