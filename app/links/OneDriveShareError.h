#pragma once

#include "platform/PlatformError.h"

// The failures of the OneDrive share client, with their user texts. As a
// PlatformError the type name is "KoviRadurevava.OneDriveShareError", the code the
// case's position and caseName its name; `unavailable` keeps the HTTP status in
// its text.
namespace OneDriveShareError {

enum class Case { unavailable, apiChanged, notFound, accessDenied, folder, downloadBlocked, timedOut };

inline const QString typeName = QStringLiteral("KoviRadurevava.OneDriveShareError");

QString caseName(Case kind);
PlatformError unavailable(int httpStatus);
PlatformError apiChanged(const QString &reason);
PlatformError make(Case kind); // the cases without a payload
bool is(const PlatformError &error, Case kind);
bool isOneDriveShareError(const PlatformError &error);

}
