#pragma once

#include <QString>

#include <optional>

// What a transfer row says when a download or an upload failed on the network:
// one table for both directions, so that a text the two share is written once
// and the ones that differ (the upload names Drive, the download promises to
// retry its parts) sit side by side. Where it has no text the caller keeps the
// failure's own description. Pure functions; any thread.
namespace TransferFailureTexts {

enum class Direction { download, upload };

// The text for a URL-loading error code (UrlErrorCode), or no value.
std::optional<QString> networkText(qint64 urlErrorCode, Direction direction);

}
