#pragma once

#include "foundation/JsonArrayFile.h"

#include <QByteArray>
#include <QList>

#include <exception>

// The social files read record by record, so that one damaged record never
// costs the others: the records that decoded, how many did not, and whether
// the bytes were a JSON array at all (the stores copy a file aside unless it
// was read whole).
template <typename Record>
struct JsonRecordsRead {
    QList<Record> records;
    int skipped = 0;
    bool readable = false;
};

// `decodeOne(element)` throws for a bad element, which is skipped and counted.
template <typename Record, typename DecodeOne>
JsonRecordsRead<Record> decodeEachRecord(const QByteArray &bytes, DecodeOne decodeOne)
{
    JsonRecordsRead<Record> read;
    nlohmann::json array;
    try {
        array = JsonArrayFile::decode(bytes);
    } catch (const std::exception &) {
        return read;
    }
    read.readable = true;
    for (const nlohmann::json &element : array) {
        try {
            read.records.append(decodeOne(element));
        } catch (const std::exception &) {
            ++read.skipped;
        }
    }
    return read;
}
