#pragma once

#include "downloads/engine/DownloadResult.h"
#include "drive/DriveFile.h"
#include "platform/http/HttpRequest.h"

#include <QString>
#include <QUrl>

#include <optional>

// The request of one queued file: its direct link (or the address a share link
// resolved to), the Drive export of a Google-native document, or the Drive media
// of any other file. Pure functions; any thread.

// A Drive id as Drive makes them: letters, digits, "-" and "_" only. Ids also come
// back from the pending records on disk, so they are checked before they become
// part of a path.
bool isPlausibleDriveID(const QString &id);

// ".../files/<id>/export?mimeType=<type>" with the type fully percent-encoded ("+"
// as "%2B": servers read a bare "+" in a query as a space), or
// ".../files/<id>?alt=media&supportsAllDrives=true". Nothing for an unusable id.
std::optional<QUrl> driveExportURL(const QString &fileID, const QString &exportMimeType);
std::optional<QUrl> driveMediaURL(const QString &fileID);

// The whole request: for Drive files the bearer token and, when the file has a
// resource key, "X-Goog-Drive-Resource-Keys: <id>/<key>"; a direct link never
// gets either. `directAddress` is the address to use for a file with a direct
// link. Fails with the URL error badURL for an address that is not http(s) or a
// value that cannot be sent safely.
DownloadResult<HttpRequest> buildFileDownloadRequest(const DriveFile &file, const QString &directAddress,
                                                     const std::optional<QString> &accessToken);
