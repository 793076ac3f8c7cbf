#pragma once

#include "foundation/SocialPlatform.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The kind of a finished transfer as the history shows it.
struct EntryType {
    enum class Kind { social, driveDownload, dropboxDownload, oneDriveDownload, driveUpload };

    Kind kind = Kind::driveDownload;
    SocialPlatform platform = SocialPlatform::other; // meaningful for `social` only

    static EntryType social(SocialPlatform platform) { return {Kind::social, platform}; }
    static EntryType driveDownload() { return {Kind::driveDownload}; }
    static EntryType dropboxDownload() { return {Kind::dropboxDownload}; }
    static EntryType oneDriveDownload() { return {Kind::oneDriveDownload}; }
    static EntryType driveUpload() { return {Kind::driveUpload}; }

    friend bool operator==(const EntryType &a, const EntryType &b)
    {
        return a.kind == b.kind && (a.kind != Kind::social || a.platform == b.platform);
    }
};

// How a transfer ended.
enum class EntryStatus { completed, failed, cancelled };

// One row of the history view.
struct HistoryEntry {
    QString id;
    QString name;
    EntryType type;
    EntryStatus status = EntryStatus::failed;
    std::optional<QString> size;
    QDateTime date;
    std::optional<QString> localPath;
    std::optional<double> duration;
    std::optional<qint64> averageSpeedBPS;
    std::optional<QString> accountEmail;
};
