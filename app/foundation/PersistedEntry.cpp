#include "foundation/PersistedEntry.h"

#include "foundation/JsonArrayFile.h"
#include "foundation/RecordJson.h"

using namespace RecordJson;

namespace {

const QString socialPrefix = QStringLiteral("social:");

}

QString PersistedEntry::typeRawFor(const EntryType &type)
{
    switch (type.kind) {
    case EntryType::Kind::social:
        return socialPrefix + SocialPlatforms::rawValue(type.platform);
    case EntryType::Kind::driveDownload:
        return QStringLiteral("driveDownload");
    case EntryType::Kind::dropboxDownload:
        return QStringLiteral("dropboxDownload");
    case EntryType::Kind::oneDriveDownload:
        return QStringLiteral("oneDriveDownload");
    case EntryType::Kind::driveUpload:
        return QStringLiteral("driveUpload");
    }
    return QStringLiteral("driveDownload");
}

QString PersistedEntry::statusRawFor(EntryStatus status)
{
    switch (status) {
    case EntryStatus::completed:
        return QStringLiteral("completed");
    case EntryStatus::failed:
        return QStringLiteral("failed");
    case EntryStatus::cancelled:
        return QStringLiteral("cancelled");
    }
    return QStringLiteral("failed");
}

HistoryEntry PersistedEntry::historyEntry() const
{
    HistoryEntry row;
    row.id = id;
    row.name = name;
    row.size = size;
    row.date = date;
    row.localPath = localPath;
    row.duration = duration;
    row.averageSpeedBPS = averageSpeedBPS;
    row.accountEmail = accountEmail;

    if (typeRaw == QLatin1String("dropboxDownload"))
        row.type = EntryType::dropboxDownload();
    else if (typeRaw == QLatin1String("oneDriveDownload"))
        row.type = EntryType::oneDriveDownload();
    else if (typeRaw == QLatin1String("driveUpload"))
        row.type = EntryType::driveUpload();
    else if (typeRaw.startsWith(socialPrefix)) {
        const auto platform = SocialPlatforms::fromRawValue(typeRaw.mid(socialPrefix.size()));
        row.type = platform ? EntryType::social(*platform) : EntryType::driveDownload();
    } else
        row.type = EntryType::driveDownload();

    if (statusRaw == QLatin1String("completed"))
        row.status = EntryStatus::completed;
    else if (statusRaw == QLatin1String("cancelled"))
        row.status = EntryStatus::cancelled;
    else
        row.status = EntryStatus::failed;
    return row;
}

nlohmann::json PersistedEntry::toJson() const
{
    Json object = Json::object();
    put(object, "id", id);
    put(object, "name", name);
    put(object, "typeRaw", typeRaw);
    put(object, "statusRaw", statusRaw);
    putOptional(object, "size", size);
    put(object, "date", date);
    putOptional(object, "localPath", localPath);
    putOptional(object, "duration", duration);
    putOptional(object, "averageSpeedBPS", averageSpeedBPS);
    putOptional(object, "accountEmail", accountEmail);
    return object;
}

PersistedEntry PersistedEntry::fromJson(const nlohmann::json &object)
{
    PersistedEntry entry;
    entry.id = requiredString(object, "id");
    entry.name = requiredString(object, "name");
    entry.typeRaw = requiredString(object, "typeRaw");
    entry.statusRaw = requiredString(object, "statusRaw");
    entry.size = optionalString(object, "size");
    entry.date = requiredDate(object, "date");
    entry.localPath = optionalString(object, "localPath");
    entry.duration = optionalDouble(object, "duration");
    entry.averageSpeedBPS = optionalInt64(object, "averageSpeedBPS");
    entry.accountEmail = optionalString(object, "accountEmail");
    return entry;
}

namespace PersistedEntries {

QByteArray encode(const QList<PersistedEntry> &entries)
{
    return JsonArrayFile::encodeRecords(entries);
}

QList<PersistedEntry> decode(const QByteArray &bytes)
{
    return JsonArrayFile::decodeRecords<PersistedEntry>(bytes, maximumCount);
}

}
