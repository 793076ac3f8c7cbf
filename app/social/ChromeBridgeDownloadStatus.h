#pragma once

#include "social/JsonRecordsRead.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The status of one outside media request (the browser extension's or
// kovi-mcp's), as chrome-bridge-status.json holds it: kovi-mcp reads `id`,
// `title`, `status`, `progress`, `format`, `source`, `updatedAt`, `error` and
// `localPath`, so the member names, the status words and the time form (ISO
// 8601 UTC text, whole seconds, "Z") never change.
struct ChromeBridgeDownloadStatus {
    QString id;
    std::optional<QString> batchId;
    QString source;
    QString url;
    QString title;
    QString platform;
    QString format;
    QString quality;
    QString status;
    double progress = 0;
    std::optional<QString> error;
    std::optional<QString> localPath;
    QString receivedAt;
    QString updatedAt;

    nlohmann::json toJson() const;
    // Throws RecordJson::DecodeError for a missing or mistyped member.
    static ChromeBridgeDownloadStatus fromJson(const nlohmann::json &object);

    friend bool operator==(const ChromeBridgeDownloadStatus &, const ChromeBridgeDownloadStatus &) = default;
};

namespace ChromeBridgeStatuses {

inline const QString interruptedMessage = QStringLiteral("Interrompido — o app foi fechado durante o download");

// "queued", "fetchingInfo", "downloading", "converting".
bool isActiveWord(const QString &status);

// Every active entry whose id is not in `spared` becomes failed with the
// interruption message and `now` as its time; returns how many changed.
int markInterruptedEntries(QList<ChromeBridgeDownloadStatus> &entries, const QSet<QString> &spared,
                           const QString &now);

QByteArray encodeList(const QList<ChromeBridgeDownloadStatus> &entries);

JsonRecordsRead<ChromeBridgeDownloadStatus> decodeList(const QByteArray &bytes);

}
