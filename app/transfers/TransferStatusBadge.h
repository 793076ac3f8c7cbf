#pragma once

#include "downloads/manager/DownloadTask.h"
#include "uploads/protocol/UploadTask.h"

#include <QString>

#include <optional>

// The coloured capsule that states a transfer's status on its row: a symbol
// (none while transferring), a word or the percentage, the colour, and for a
// failed task the failure message as its tooltip. Downloads and uploads share
// every rule.
struct TransferStatusBadge {
    QString symbol;  // empty: no symbol
    QString text;
    QString color;   // "#RRGGBB"
    QString tooltip; // empty: none

    bool operator==(const TransferStatusBadge &) const = default;

    static TransferStatusBadge forDownload(const DownloadTask &task);
    static TransferStatusBadge forUpload(const UploadTask &task);
};

// The whole percent of a fraction, truncated toward zero and not clamped; none
// when the value is not a number or does not fit (a total of 0 upstream can give
// NaN or infinity, and casting those is undefined).
std::optional<qint64> wholePercent(double fraction);
// "45%", or "—" when there is no whole percent.
QString percentText(double fraction);
