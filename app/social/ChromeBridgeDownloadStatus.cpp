/*
 * Converts download entries to and from JSON, one by one and as whole lists, and closes entries
 * whose work was cut off. The list functions work through the per-entry conversion, so the keys
 * written by toJson and read by fromJson must stay the same. Status travels as plain text and is
 * not checked on reading; only isActiveWord gives it meaning, and markInterruptedEntries relies on
 * that.
 */
#include "social/ChromeBridgeDownloadStatus.h"

#include "foundation/JsonArrayFile.h"
#include "foundation/RecordJson.h"

nlohmann::json ChromeBridgeDownloadStatus::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    RecordJson::put(object, "id", id);
    RecordJson::putOptional(object, "batchId", batchId);
    RecordJson::put(object, "source", source);
    RecordJson::put(object, "url", url);
    RecordJson::put(object, "title", title);
    RecordJson::put(object, "platform", platform);
    RecordJson::put(object, "format", format);
    RecordJson::put(object, "quality", quality);
    RecordJson::put(object, "status", status);
    object["progress"] = progress;
    RecordJson::putOptional(object, "error", error);
    RecordJson::putOptional(object, "localPath", localPath);
    RecordJson::put(object, "receivedAt", receivedAt);
    RecordJson::put(object, "updatedAt", updatedAt);
    return object;
}

ChromeBridgeDownloadStatus ChromeBridgeDownloadStatus::fromJson(const nlohmann::json &object)
{
    // Checked before any field is read, so an array or a bare string fails with one clear reason.
    if (!object.is_object())
        throw RecordJson::DecodeError("entry is not an object");
    ChromeBridgeDownloadStatus entry;
    entry.id = RecordJson::requiredString(object, "id");
    entry.batchId = RecordJson::optionalString(object, "batchId");
    entry.source = RecordJson::requiredString(object, "source");
    entry.url = RecordJson::requiredString(object, "url");
    entry.title = RecordJson::requiredString(object, "title");
    entry.platform = RecordJson::requiredString(object, "platform");
    entry.format = RecordJson::requiredString(object, "format");
    entry.quality = RecordJson::requiredString(object, "quality");
    entry.status = RecordJson::requiredString(object, "status");
    entry.progress = RecordJson::requiredDouble(object, "progress");
    entry.error = RecordJson::optionalString(object, "error");
    entry.localPath = RecordJson::optionalString(object, "localPath");
    entry.receivedAt = RecordJson::requiredString(object, "receivedAt");
    entry.updatedAt = RecordJson::requiredString(object, "updatedAt");
    return entry;
}

namespace ChromeBridgeStatuses {

// The match is exact and case-sensitive. A word missing here counts as finished, so a new
// in-progress status must be added or its interrupted entries will stay as they are.
bool isActiveWord(const QString &status)
{
    static const QSet<QString> active{QStringLiteral("queued"), QStringLiteral("fetchingInfo"),
                                      QStringLiteral("downloading"), QStringLiteral("converting")};
    return active.contains(status);
}

// Edits the list in place and returns how many entries changed. With "a" queued, "b" downloading
// and "b" spared, only "a" becomes failed and the result is 1; repeating the call gives 0, since
// "failed" is not active.
int markInterruptedEntries(QList<ChromeBridgeDownloadStatus> &entries, const QSet<QString> &spared,
                           const QString &now)
{
    int changed = 0;
    for (ChromeBridgeDownloadStatus &entry : entries) {
        if (!isActiveWord(entry.status) || spared.contains(entry.id))
            continue;
        entry.status = QStringLiteral("failed");
        entry.error = interruptedMessage;
        // Progress and receivedAt keep their values, so the entry still shows how far it got.
        entry.updatedAt = now;
        ++changed;
    }
    return changed;
}

QByteArray encodeList(const QList<ChromeBridgeDownloadStatus> &entries)
{
    return JsonArrayFile::encodeRecords(entries);
}

JsonRecordsRead<ChromeBridgeDownloadStatus> decodeList(const QByteArray &bytes)
{
    return decodeEachRecord<ChromeBridgeDownloadStatus>(bytes, &ChromeBridgeDownloadStatus::fromJson);
}

}
