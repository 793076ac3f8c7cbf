#pragma once

#include "social/JsonRecordsRead.h"
#include "social/SocialDownloadItem.h"

#include <QByteArray>
#include <QList>

#include <nlohmann/json.hpp>

// The stored form of social downloads (social_downloads.json): one object per
// item, the status as an object with one member named after its case (`failed`
// carries its message under "_0"), dates as seconds since 2001, absent
// optionals left out. A list is read item by item: a bad item is skipped and
// counted, so one damaged record never costs the others.
namespace SocialDownloadItemJson {

QString statusCaseName(SocialDownloadStatus::Case kind);

nlohmann::json statusToJson(const SocialDownloadStatus &status);
// Throws RecordJson::DecodeError unless exactly one case name is present.
SocialDownloadStatus statusFromJson(const nlohmann::json &value);

nlohmann::json toJson(const SocialDownloadItem &item);
// Throws RecordJson::DecodeError for a missing or mistyped member.
SocialDownloadItem fromJson(const nlohmann::json &object);

QByteArray encodeList(const QList<SocialDownloadItem> &items);

JsonRecordsRead<SocialDownloadItem> decodeList(const QByteArray &bytes);

}
