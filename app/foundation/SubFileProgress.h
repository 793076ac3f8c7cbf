#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// The per-file row of a folder transfer, one type for folder uploads and folder
// downloads alike: both queues fill it and the transfer rows show it.
struct SubFileProgress {
    enum class Status { waiting, uploading, done, skipped, failed };

    QUuid id;
    QString fileName;
    std::optional<QString> fileSize; // display text made with the row
    Status status = Status::waiting;
    double speed = 0;
    qint64 bytesReceived = 0;
    qint64 totalBytes = 0;
    std::optional<QString> errorMessage;

    // The size shown on the row: the total when known, else the bytes so far,
    // else the text made with the row.
    std::optional<QString> sizeText() const;
};
