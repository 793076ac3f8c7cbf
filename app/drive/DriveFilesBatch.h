#pragma once

#include "drive/DriveFile.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QMimeData;

// The drag-and-drop payload of Drive items inside the application: the items in
// the order the dragging view put them, as JSON under one type of its own and no
// other representation (no file address, no plain text), so that only our own drop
// targets accept it.
struct DriveFilesBatch {
    QList<DriveFile> files;

    // The type's identifier, and the MIME type that carries it on Linux.
    static inline const QString typeIdentifier = QStringLiteral("com.brenvald.drive-files-batch");
    static inline const QString mimeType = QStringLiteral("application/x-com.brenvald.drive-files-batch");

    nlohmann::json toJson() const;
    static DriveFilesBatch fromJson(const nlohmann::json &object);
    QByteArray encode() const;
    static DriveFilesBatch decode(const QByteArray &bytes); // throws RecordJson::DecodeError

    std::unique_ptr<QMimeData> toMimeData() const;
    // The batch a drop carries; nothing when it carries none or an unreadable one.
    static std::optional<DriveFilesBatch> fromMimeData(const QMimeData *data);
};
