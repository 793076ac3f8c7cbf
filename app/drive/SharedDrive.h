#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// A shared drive the user belongs to, told apart by `id`. JSON both ways with the
// rules of DriveFile.
struct SharedDrive {
    QString id;
    QString name;
    std::optional<QString> colorRgb;
    std::optional<QString> backgroundImageLink;

    nlohmann::json toJson() const;
    static SharedDrive fromJson(const nlohmann::json &object);
};

// One page of a `drives` listing.
struct SharedDriveList {
    QList<SharedDrive> drives;
    std::optional<QString> nextPageToken;

    nlohmann::json toJson() const;
    static SharedDriveList fromJson(const nlohmann::json &object);
    static SharedDriveList decode(const QByteArray &body); // throws RecordJson::DecodeError
};
