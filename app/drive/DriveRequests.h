#pragma once

#include "platform/http/HttpRequest.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// The Drive API v3 requests of the browser, built in one place so that the client,
// its tests and the drive_list tool send exactly the same bytes. Query values and
// path segments are percent-encoded in full (only letters, digits and "-._~" stay),
// so a "+" in a search reaches Drive as a plus and never as a space, and an "&" or
// "#" cannot start another parameter.
namespace DriveRequests {

using QueryItems = QList<QPair<QString, QString>>;

inline constexpr std::chrono::seconds timeout{60};
// Items per page of every files listing: the most Drive gives, so that a folder of
// 2,500 items takes three requests.
inline constexpr int defaultPageSize = 1000;

// Every files listing asks for these fields. `resourceKey` is among them: an item
// of a folder shared by link cannot be downloaded or previewed later without it.
inline const QString fileListFields = QStringLiteral(
    "files(id,name,mimeType,size,modifiedTime,parents,starred,thumbnailLink,driveId,resourceKey,md5Checksum),"
    "nextPageToken");
inline const QString sharedDriveListFields =
    QStringLiteral("nextPageToken,drives(id,name,colorRgb,backgroundImageLink)");

inline bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}

// `base` + "/" + each segment (encoded) + "?" + the items in their order.
QUrl address(const QUrl &base, const QStringList &segments, const QueryItems &query = {});

// A request with the bearer token, the 60 s time-out and compressed replies.
HttpRequest authorized(const QByteArray &method, const QUrl &url, const QString &token);

// The query of one page of a files listing: inside a shared drive (`driveId`) the
// drive alone ordered by name, elsewhere every drive ordered folders first.
QueryItems filesList(const QString &query, const std::optional<QString> &driveId,
                     const std::optional<QString> &pageToken, int pageSize = defaultPageSize);
// The shared-with-me view: most recently shared first, never scoped to a drive.
QueryItems sharedWithMe(const QString &query, const std::optional<QString> &pageToken,
                        int pageSize = defaultPageSize);
// The sidebar favourites: the user's starred items wherever they are.
QueryItems favorites(const std::optional<QString> &pageToken, int pageSize = defaultPageSize);
// One page of the user's shared drives.
QueryItems sharedDrives(const std::optional<QString> &pageToken);

}
