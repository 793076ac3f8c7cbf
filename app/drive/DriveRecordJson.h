#pragma once

#include "foundation/RecordJson.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

// Readers the Drive records share beyond RecordJson: lists of texts and arrays of
// records, with the same strictness (absent or null optional: no value; a value of
// another type: DecodeError), and the bounded parse of a reply body.
namespace DriveRecordJson {

std::optional<QStringList> optionalStringList(const nlohmann::json &object, const char *key);

// The elements of a required array, each decoded by `decode`; one bad element
// fails the whole array.
template <typename Record, typename Decode>
QList<Record> requiredArray(const nlohmann::json &object, const char *key, Decode decode)
{
    if (!object.is_object())
        throw RecordJson::DecodeError(std::string("expected an object around key ") + key);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throw RecordJson::DecodeError(std::string("missing key ") + key);
    if (!it->is_array())
        throw RecordJson::DecodeError(std::string("wrong type for key ") + key);
    QList<Record> records;
    records.reserve(qsizetype(it->size()));
    for (const nlohmann::json &element : *it)
        records.append(decode(element));
    return records;
}

// One page of a Drive listing the way Drive sends it: the records under `key`,
// then "nextPageToken" when there is a next page. The file and shared-drive
// pages both write themselves with it.
template <typename Record>
nlohmann::json pageJson(const char *key, const QList<Record> &records, const std::optional<QString> &nextPageToken)
{
    nlohmann::json list = nlohmann::json::array();
    for (const Record &record : records)
        list.push_back(record.toJson());
    nlohmann::json object = nlohmann::json::object();
    object[key] = std::move(list);
    RecordJson::putOptional(object, "nextPageToken", nextPageToken);
    return object;
}

// A reply body as JSON; DecodeError when it is not JSON (or nests absurdly deep).
nlohmann::json parseBody(const QByteArray &body);

}
