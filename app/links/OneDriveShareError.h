#pragma once

#include "platform/PlatformError.h"

#include <optional>

// The failures of the OneDrive share client, with their user texts. As a
// PlatformError the type name is "KoviRadurevava.OneDriveShareError", the code the
// case's position and caseName its name; `unavailable` keeps the HTTP status in
// its text.
namespace OneDriveShareError {

// `notConfigured`: this installation has no OneDrive web client id to ask the
// anonymous lookup with (a configuration value, never built in).
enum class Case { unavailable, apiChanged, notFound, accessDenied, folder, downloadBlocked, timedOut, notConfigured };

inline const QString typeName = QStringLiteral("KoviRadurevava.OneDriveShareError");

QString caseName(Case kind);
PlatformError unavailable(int httpStatus);
PlatformError apiChanged(const QString &reason);
PlatformError make(Case kind); // the cases without a payload
bool is(const PlatformError &error, Case kind);
// The payloads back: the status of `unavailable`, the reason code of `apiChanged`.
std::optional<int> unavailableStatus(const PlatformError &error);
std::optional<QString> apiChangedReason(const PlatformError &error);
bool isOneDriveShareError(const PlatformError &error);

}
