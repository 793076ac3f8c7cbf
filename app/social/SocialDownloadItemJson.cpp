/*
 * Converts download items to JSON and back. Both directions of the status use the one table of
 * case names, while the other keys are spelled out in toJson() and again in fromJson() and must
 * agree. Reading is strict: a required member that is missing or wrong throws, and decodeList()
 * passes fromJson() on to be run on each record, so the exception is what marks a record as bad.
 * Writing builds one array of all items and leaves its encoding to JsonArrayFile.
 */
#include "social/SocialDownloadItemJson.h"

#include "foundation/JsonArrayFile.h"
#include "foundation/RecordJson.h"

#include <array>
#include <utility>

namespace SocialDownloadItemJson {
namespace {

using Case = SocialDownloadStatus::Case;
using RecordJson::DecodeError;

// These words are part of the stored form, so changing one makes saved items with that status
// unreadable. A new case needs a pair here: without it statusCaseName() gives an empty text, and
// the status written under that name is refused on reading.
constexpr std::array<std::pair<Case, const char *>, 8> caseNames{{
    {Case::queued, "queued"},
    {Case::fetchingInfo, "fetchingInfo"},
    {Case::downloading, "downloading"},
    {Case::converting, "converting"},
    {Case::completed, "completed"},
    {Case::failed, "failed"},
    {Case::cancelled, "cancelled"},
    {Case::paused, "paused"},
}};

template <typename T>
T requiredRaw(const nlohmann::json &object, const char *key, std::optional<T> (*fromRaw)(const QString &))
{
    const std::optional<T> value = fromRaw(RecordJson::requiredString(object, key));
    // An unknown word refuses the whole item; falling back to a default would silently change what
    // is downloaded.
    if (!value)
        throw DecodeError(std::string("unknown raw value for ") + key);
    return *value;
}

}

QString statusCaseName(SocialDownloadStatus::Case kind)
{
    for (const auto &[candidate, name] : caseNames) {
        if (candidate == kind)
            return QString::fromLatin1(name);
    }
    return {};
}

// A failed status becomes {"failed":{"_0":"<message>"}}, a queued one {"queued":{}}. A message on
// a status other than `failed` is not written.
nlohmann::json statusToJson(const SocialDownloadStatus &status)
{
    // Created as an object on purpose: a default nlohmann value is null, which statusFromJson()
    // refuses as a payload.
    nlohmann::json payload = nlohmann::json::object();
    if (status.kind == Case::failed)
        payload["_0"] = RecordJson::utf8(status.message);
    nlohmann::json object = nlohmann::json::object();
    object[statusCaseName(status.kind).toStdString()] = std::move(payload);
    return object;
}

SocialDownloadStatus statusFromJson(const nlohmann::json &value)
{
    if (!value.is_object())
        throw DecodeError("status is not an object");
    std::optional<SocialDownloadStatus> found;
    int present = 0;
    // The loop goes through all names and does not stop at the first match, so that
    // {"queued":{},"paused":{}} is counted as two and refused. A member with an unknown name is
    // not counted: alone it leaves zero, which is refused as well.
    for (const auto &[kind, name] : caseNames) {
        const auto member = value.find(name);
        if (member == value.end())
            continue;
        ++present;
        if (!member->is_object())
            throw DecodeError("status payload is not an object");
        SocialDownloadStatus status;
        status.kind = kind;
        if (kind == Case::failed)
            status.message = RecordJson::requiredString(*member, "_0");
        found = status;
    }
    // With exactly one case present `found` is set; testing it too guards the dereference below.
    if (present != 1 || !found)
        throw DecodeError("status names no single case");
    return *found;
}

nlohmann::json toJson(const SocialDownloadItem &item)
{
    nlohmann::json object = nlohmann::json::object();
    RecordJson::put(object, "id", item.id);
    RecordJson::put(object, "url", item.url);
    RecordJson::put(object, "title", item.title);
    RecordJson::putOptional(object, "thumbnailURL", item.thumbnailURL);
    // Platform, format and quality are stored as words, so reordering their enumerators does not
    // change the meaning of saved lists.
    RecordJson::put(object, "platform", SocialPlatforms::rawValue(item.platform));
    RecordJson::put(object, "format", MediaFormats::rawValue(item.format));
    RecordJson::put(object, "quality", MediaQualities::rawValue(item.quality));
    object["status"] = statusToJson(item.status);
    object["progress"] = item.progress;
    RecordJson::put(object, "speed", item.speed);
    RecordJson::put(object, "eta", item.eta);
    RecordJson::put(object, "destinationPath", item.destinationPath);
    RecordJson::putOptional(object, "outputFilePath", item.outputFilePath);
    RecordJson::putOptional(object, "videoID", item.videoID);
    RecordJson::putOptional(object, "customOutputName", item.customOutputName);
    RecordJson::putOptional(object, "externalRequestID", item.externalRequestID);
    RecordJson::putOptional(object, "externalSource", item.externalSource);
    RecordJson::putOptional(object, "externalBatchID", item.externalBatchID);
    // Without a run id the key is left out, and fromJson() then leaves the item without one.
    if (item.replacementRunID)
        RecordJson::put(object, "replacementRunID", *item.replacementRunID);
    RecordJson::put(object, "dateAdded", item.dateAdded);
    return object;
}

SocialDownloadItem fromJson(const nlohmann::json &object)
{
    if (!object.is_object())
        throw DecodeError("item is not an object");
    // A new item starts with a fresh id and the current time. Neither default survives, since both
    // members are required below and a missing one throws.
    SocialDownloadItem item;
    item.id = RecordJson::requiredUuid(object, "id");
    item.url = RecordJson::requiredString(object, "url");
    item.title = RecordJson::requiredString(object, "title");
    item.thumbnailURL = RecordJson::optionalString(object, "thumbnailURL");
    item.platform = requiredRaw<SocialPlatform>(object, "platform", &SocialPlatforms::fromRawValue);
    item.format = requiredRaw<MediaFormat>(object, "format", &MediaFormats::fromRawValue);
    item.quality = requiredRaw<MediaQuality>(object, "quality", &MediaQualities::fromRawValue);
    // The status is an object and not a text, so it is looked up here directly; its absence has to
    // be caught before the iterator is dereferenced.
    const auto status = object.find("status");
    if (status == object.end())
        throw DecodeError("missing status");
    item.status = statusFromJson(*status);
    item.progress = RecordJson::requiredDouble(object, "progress");
    item.speed = RecordJson::requiredString(object, "speed");
    item.eta = RecordJson::requiredString(object, "eta");
    item.destinationPath = RecordJson::requiredString(object, "destinationPath");
    item.outputFilePath = RecordJson::optionalString(object, "outputFilePath");
    item.videoID = RecordJson::optionalString(object, "videoID");
    item.customOutputName = RecordJson::optionalString(object, "customOutputName");
    item.externalRequestID = RecordJson::optionalString(object, "externalRequestID");
    item.externalSource = RecordJson::optionalString(object, "externalSource");
    item.externalBatchID = RecordJson::optionalString(object, "externalBatchID");
    // Lists written before it was kept have none; one that does not read as an
    // id only means no working files can be found for the item.
    if (const std::optional<QString> runID = RecordJson::optionalString(object, "replacementRunID"))
        item.replacementRunID = RecordJson::parseUuid(*runID);
    item.dateAdded = RecordJson::requiredDate(object, "dateAdded");
    return item;
}

QByteArray encodeList(const QList<SocialDownloadItem> &items)
{
    // With array() an empty list is stored as an empty array, where a default value would be null.
    nlohmann::json array = nlohmann::json::array();
    for (const SocialDownloadItem &item : items)
        array.push_back(toJson(item));
    return JsonArrayFile::encode(array);
}

JsonRecordsRead<SocialDownloadItem> decodeList(const QByteArray &bytes)
{
    // fromJson() must go on throwing for a bad record: a half-filled item returned instead would
    // be taken as a good one.
    return decodeEachRecord<SocialDownloadItem>(bytes, &fromJson);
}

}
