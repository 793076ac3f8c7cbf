#include "drive/DriveRecordJson.h"

namespace DriveRecordJson {

std::optional<QStringList> optionalStringList(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        throw RecordJson::DecodeError(std::string("expected an object around key ") + key);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_array())
        throw RecordJson::DecodeError(std::string("wrong type for key ") + key);
    QStringList values;
    values.reserve(qsizetype(it->size()));
    for (const nlohmann::json &element : *it) {
        if (!element.is_string())
            throw RecordJson::DecodeError(std::string("wrong type in list ") + key);
        values.append(RecordJson::fromUtf8(element.get<std::string>()));
    }
    return values;
}

nlohmann::json parseBody(const QByteArray &body)
{
    nlohmann::json parsed = RecordJson::parseBounded(body);
    if (parsed.is_discarded())
        throw RecordJson::DecodeError("the reply is not valid JSON");
    return parsed;
}

}
