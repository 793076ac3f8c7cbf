#pragma once

#include "platform/PlatformError.h"

// Why a OneDrive or SharePoint link cannot be downloaded, with the user's text.
// The link resolver shows it after its prefix; the download engine shows it as
// the failure of a download. As a PlatformError the type name is
// "KoviRadurevava.OneDriveLinkError", the code the case's position.
namespace OneDriveLinkError {

enum class Case { unavailable, requiresPublicLink, folder, browserLibrary };

inline const QString typeName = QStringLiteral("KoviRadurevava.OneDriveLinkError");

PlatformError unavailable(int httpStatus);
PlatformError make(Case kind); // the cases without a payload
bool is(const PlatformError &error, Case kind);

}
