#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// What the user saw and accepted of a local file or folder before it was sent: its
// place, and the item there known by its device, inode and creation time, and,
// for a file, its size and modification time. A pending upload keeps it, so that
// an upload taken up after a restart sends only that same item as well.
struct ConfirmedItem {
    QString path;
    bool isFolder = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    std::optional<qint64> createdNs; // none where the file system keeps no creation time

    nlohmann::json toJson() const;
    // Throws RecordJson::DecodeError on a missing or mistyped key.
    static ConfirmedItem fromJson(const nlohmann::json &object);
};
