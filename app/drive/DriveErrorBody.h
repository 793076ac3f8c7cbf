#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

// Readers of the Drive API's JSON error bodies, and the error reasons the upload
// side recognises. They never fail: a body that is not UTF-8, not JSON or of another
// shape reads as nothing. The upload protocols and the share-link resolver read
// them.
namespace DriveErrorBody {

// Up to 240 user-perceived characters of the body, trimmed; nothing for a body
// that is empty, blank or not UTF-8.
std::optional<QString> uploadErrorBodySnippet(const QByteArray &body);

// The first `reason` of `error.errors`, else `error.status`.
std::optional<QString> driveErrorReason(const QByteArray &body);

// `error.message` when present and not empty.
std::optional<QString> driveErrorMessage(const QByteArray &body);

// Whether Google refused the API key the request carried (unknown, deleted or
// expired): "keyInvalid" or "keyExpired" among `error.errors`, or
// "API_KEY_INVALID" or "API_KEY_EXPIRED" among the reasons of `error.details`.
bool rejectsAPIKey(const QByteArray &body);

// Reasons that mean the destination has no room (exact, case-sensitive).
const QSet<QString> &storageFullReasons();
bool isStorageFullReason(const QString &reason);
bool isPermissionReason(const QString &reason);
bool isRateLimitReason(const QString &reason);

inline constexpr int snippetLength = 240;

}
