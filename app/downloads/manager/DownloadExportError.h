#pragma once

#include "platform/PlatformError.h"

#include <QString>

// Google-native documents that Drive cannot export (forms, sites, shortcuts,
// maps, scripts and the like): asking for a PDF of one only earns a refusal, so
// the download fails at once with a text that says why, and is not tried again.
namespace DownloadExportError {

inline const QString typeName = QStringLiteral("KoviRadurevava.DownloadExportError");

// Whether Drive exports documents of this Google-native MIME type.
bool hasGoogleExport(const QString &googleMimeType);

PlatformError notExportable(const QString &googleMimeType);
bool is(const PlatformError &error);

}
