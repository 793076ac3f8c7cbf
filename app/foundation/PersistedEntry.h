#pragma once

#include "foundation/HistoryEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One finished, failed or cancelled transfer in the history files
// (history.json / history.backup.json). kovi-mcp reads the same files, so the keys
// and their forms are fixed: dates are seconds since 2001-01-01 UTC, optionals
// without a value are left out.
struct PersistedEntry {
    QString id; // uppercase UUID text, compared only as text
    QString name;
    QString typeRaw;
    QString statusRaw;
    std::optional<QString> size;
    QDateTime date;
    std::optional<QString> localPath;
    std::optional<double> duration;
    std::optional<qint64> averageSpeedBPS;
    std::optional<QString> accountEmail;

    static QString typeRawFor(const EntryType &type);
    static QString statusRawFor(EntryStatus status);

    HistoryEntry historyEntry() const;

    nlohmann::json toJson() const;
    // Throws RecordJson::DecodeError for a missing, null or mistyped required key.
    static PersistedEntry fromJson(const nlohmann::json &object);
};

namespace PersistedEntries {

inline constexpr int maximumCount = 500;

QByteArray encode(const QList<PersistedEntry> &entries);

// Decodes a whole history file, keeping at most the first 500 entries. Throws
// when the bytes are not an array of valid entries: one bad entry fails the file.
QList<PersistedEntry> decode(const QByteArray &bytes);

}
