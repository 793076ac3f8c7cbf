#pragma once

#include "platform/PlatformError.h"

#include <QByteArray>
#include <QString>

// The failures of downloads besides the engine's own (SegmentedRadurevaVaror.h),
// the classifiers that decide what a failure means for a retry, and the one text a
// failed download task shows. Pure functions; any thread.

namespace DownloadValidationError {
inline const QString typeName = QStringLiteral("KoviRadurevava.DownloadValidationError");
// "Arquivo incompleto: <actual> de <expected> bytes baixados" (plain integers), or
// moreThanAnnounced when more arrived than expected.
PlatformError sizeMismatch(qint64 expectedBytes, qint64 actualBytes);
// A body (a whole file or one range) longer than the server announced: "O servidor
// enviou mais bytes do que anunciou (anunciados: <announced>)".
PlatformError moreThanAnnounced(qint64 announcedBytes);
}

namespace DownloadHTTPStatusError {
inline const QString typeName = QStringLiteral("KoviRadurevava.DownloadHTTPStatusError");
// The code of the error is the status; the text a lead sentence for the status,
// " (HTTP n)", and a short detail from the body when it has a readable one.
PlatformError failed(int status, const QString &body);
QString describe(int status, const QString &body);
// The same failure for an answer whose body is not shown (a range's, a probe's):
// the lead sentence and the status alone, unless the body says Google refused
// the request's API key, which names the setting to mend.
PlatformError failedWithoutDetail(int status, const QByteArray &body);
}

namespace DriveFolderListingError {
inline const QString typeName = QStringLiteral("KoviRadurevava.DriveFolderListingError");
PlatformError invalidPageURL();
PlatformError invalidResponse();
PlatformError repeatedPageToken();
}

// The first `limit` bytes of an error body as UTF-8, or empty when those bytes
// are not valid UTF-8.
QString textPrefix(const QByteArray &bytes, qint64 limit);

// The task runtime's cancellation or a cancelled URL request.
bool isCancellationError(const PlatformError &error);
// False for failures another attempt cannot mend: a full disk, the destination
// failing, and the OneDrive and Dropbox answers that say the link itself is
// unusable.
bool isRetryableRadurevaVaror(const PlatformError &error);
// The engine's own failures that say the segmented method cannot work for this
// file (a wrong range, a checksum, no range support, a changed remote file).
bool isSegmentedProtocolError(const PlatformError &error);

// The text a failed download task shows.
QString radurevaVarorMessage(const PlatformError &error);
