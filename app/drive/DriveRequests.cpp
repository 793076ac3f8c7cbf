#include "drive/DriveRequests.h"

#include "drive/DriveQueryText.h"

namespace DriveRequests {

namespace {

const QString kTrue = QStringLiteral("true");

void appendPageToken(QueryItems &items, const std::optional<QString> &pageToken)
{
    if (pageToken)
        items.append({QStringLiteral("pageToken"), *pageToken});
}

}

QUrl address(const QUrl &base, const QStringList &segments, const QueryItems &query)
{
    QByteArray encoded = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash).toEncoded();
    for (const QString &segment : segments) {
        encoded.append('/');
        encoded.append(QUrl::toPercentEncoding(segment));
    }
    char separator = '?';
    for (const auto &[name, value] : query) {
        encoded.append(separator);
        encoded.append(QUrl::toPercentEncoding(name));
        encoded.append('=');
        encoded.append(QUrl::toPercentEncoding(value));
        separator = '&';
    }
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

HttpRequest authorized(const QByteArray &method, const QUrl &url, const QString &token)
{
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.idleTimeout = timeout;
    request.decodeContent = true;
    request.headers.set("Authorization", "Bearer " + token.toUtf8());
    return request;
}

QueryItems filesList(const QString &query, const std::optional<QString> &driveId,
                     const std::optional<QString> &pageToken, int pageSize)
{
    QueryItems items = {
        {QStringLiteral("q"), query},
        {QStringLiteral("fields"), fileListFields},
        {QStringLiteral("pageSize"), QString::number(pageSize)},
        {QStringLiteral("supportsAllDrives"), kTrue},
        {QStringLiteral("includeItemsFromAllDrives"), kTrue},
    };
    if (driveId)
        items.append({QStringLiteral("driveId"), *driveId});
    items.append({QStringLiteral("corpora"), driveId ? QStringLiteral("drive") : QStringLiteral("allDrives")});
    items.append({QStringLiteral("orderBy"), driveId ? QStringLiteral("name") : QStringLiteral("folder,name")});
    appendPageToken(items, pageToken);
    return items;
}

QueryItems sharedWithMe(const QString &query, const std::optional<QString> &pageToken, int pageSize)
{
    QueryItems items = {
        {QStringLiteral("q"), query},
        {QStringLiteral("fields"), fileListFields},
        {QStringLiteral("orderBy"), QStringLiteral("sharedWithMeTime desc")},
        {QStringLiteral("pageSize"), QString::number(pageSize)},
        {QStringLiteral("supportsAllDrives"), kTrue},
        {QStringLiteral("includeItemsFromAllDrives"), kTrue},
    };
    appendPageToken(items, pageToken);
    return items;
}

QueryItems favorites(const std::optional<QString> &pageToken, int pageSize)
{
    QueryItems items = {
        {QStringLiteral("q"), DriveQueryText::starred},
        {QStringLiteral("fields"), fileListFields},
        {QStringLiteral("pageSize"), QString::number(pageSize)},
        {QStringLiteral("corpora"), QStringLiteral("user")},
        {QStringLiteral("supportsAllDrives"), kTrue},
        {QStringLiteral("includeItemsFromAllDrives"), kTrue},
    };
    appendPageToken(items, pageToken);
    return items;
}

QueryItems sharedDrives(const std::optional<QString> &pageToken)
{
    QueryItems items = {
        {QStringLiteral("pageSize"), QStringLiteral("100")},
        {QStringLiteral("fields"), sharedDriveListFields},
    };
    appendPageToken(items, pageToken);
    return items;
}

}
