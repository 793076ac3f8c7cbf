#pragma once

#include "platform/PlatformError.h"

#include <QByteArray>
#include <QList>

#include <nlohmann/json.hpp>

// The byte form of the system's record files (history, pending transfers): one
// compact JSON array, with "/" inside texts written as "\/" as the platform's
// encoder does, so the files match what earlier versions wrote. Readers accept
// both forms.
namespace JsonArrayFile {

// Larger than any record file the system writes (a history of 100,000 entries is
// about 40 MB): a file beyond it is unreadable, not a reason to fill the memory.
inline constexpr qint64 largestFileBytes = 256 * 1024 * 1024;

QByteArray encode(const nlohmann::json &array);

// Parses a whole file; throws nlohmann::json::exception or std::runtime_error when
// the bytes are not a JSON array.
nlohmann::json decode(const QByteArray &bytes);

// The error reported for a record file that could not be decoded, in the shape of
// the platform decoder's "data corrupted" error; `description` is shown as given.
PlatformError decodeFailure(const QString &description);

// A file of records, each with `toJson()` and a static `fromJson(object)` that
// throws on a bad record. Every record is decoded, so one bad record fails the
// whole file even past `limit`; only the first `limit` records are kept.
template <typename Record>
QByteArray encodeRecords(const QList<Record> &records)
{
    nlohmann::json array = nlohmann::json::array();
    for (const Record &record : records)
        array.push_back(record.toJson());
    return encode(array);
}

template <typename Record>
QList<Record> decodeRecords(const QByteArray &bytes, qsizetype limit = -1)
{
    const nlohmann::json array = decode(bytes);
    const qsizetype count = qsizetype(array.size());
    QList<Record> records;
    records.reserve(limit < 0 ? count : std::min(count, limit));
    for (const nlohmann::json &object : array) {
        Record record = Record::fromJson(object);
        if (limit < 0 || records.size() < limit)
            records.append(std::move(record));
    }
    return records;
}

}
