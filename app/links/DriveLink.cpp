#include "links/DriveLink.h"

#include "drive/DriveNameOrder.h"
#include "drive/DriveQueryText.h"
#include "drive/DriveRequests.h"
#include "links/GoogleExportFormat.h"
#include "links/LinkHosts.h"
#include "links/LinkQueryItems.h"
#include "links/PastedLink.h"
#include "platform/http/GoogleEndpoints.h"

#include <QRegularExpression>

namespace {

const QString sourcePublic = QStringLiteral("google-drive-public");

// The value of the first query item named exactly `name`.
std::optional<QString> queryValue(const QUrl &url, const QString &name)
{
    for (const LinkQueryItems::Item &item : LinkQueryItems::of(url)) {
        if (item.name == name)
            return item.value.value_or(QString());
    }
    return std::nullopt;
}

}

DriveLink DriveLink::parse(const QString &text)
{
    DriveLink link;
    const std::optional<QUrl> parsed = PastedLink::components(text, PastedLink::Scheme::required);
    if (!parsed || parsed->isRelative())
        return link;
    const QUrl &url = *parsed;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return link;
    const QString host = url.host().toLower();
    if (host != LinkHosts::googleDriveWeb && host != LinkHosts::googleDocsWeb)
        return link;
    const std::optional<QString> resourceKey = queryValue(url, QStringLiteral("resourcekey"));
    const QString path = url.path(QUrl::FullyDecoded);

    static const QRegularExpression byD(QStringLiteral("/d/([a-zA-Z0-9_-]{10,})"));
    static const QRegularExpression byFolders(QStringLiteral("/folders/([a-zA-Z0-9_-]{10,})"));
    if (const QRegularExpressionMatch match = byD.match(path); match.hasMatch()) {
        link.kind = path.contains(QLatin1String("/folders/")) ? Kind::folder : Kind::file;
        link.id = match.captured(1);
    } else if (const QRegularExpressionMatch folder = byFolders.match(path); folder.hasMatch()) {
        link.kind = Kind::folder;
        link.id = folder.captured(1);
    } else if (const std::optional<QString> id = queryValue(url, QStringLiteral("id")); id && id->size() >= 10) {
        link.kind = Kind::file;
        link.id = *id;
    } else {
        return link;
    }
    link.resourceKey = resourceKey;
    return link;
}

bool cleanDriveID(const QString &id)
{
    return id.size() >= 10 && DriveIds::isValid(id);
}

QUrl withPublicAPIKey(const QUrl &url, const QString &apiKey)
{
    // Exactly "key" (case matters here); every other item keeps its bytes.
    QList<LinkQueryItems::Item> items = LinkQueryItems::of(url);
    items.removeIf([](const LinkQueryItems::Item &item) { return item.name == QLatin1String("key"); });
    items.append(LinkQueryItems::make(QStringLiteral("key"), apiKey));
    return LinkQueryItems::withItems(url, items);
}

void applyDriveCredential(HttpRequest &request, const DriveAccess &access)
{
    if (access.kind == DriveAccess::Kind::token) {
        request.headers.set("Authorization", "Bearer " + access.value.toUtf8());
        return;
    }
    if (!request.url.isValid() || request.url.isEmpty())
        return;
    request.url = withPublicAPIKey(request.url, access.value);
}

const QSet<QString> &publicExportableGoogleTypes()
{
    static const QSet<QString> types{
        QStringLiteral("application/vnd.google-apps.document"),
        QStringLiteral("application/vnd.google-apps.spreadsheet"),
        QStringLiteral("application/vnd.google-apps.presentation"),
        QStringLiteral("application/vnd.google-apps.drawing"),
    };
    return types;
}

std::optional<DriveFile> makePublicDriveFile(const DriveFile &file)
{
    const bool native = isGoogleNativeMimeType(file.mimeType);
    if (file.isFolder() || !cleanDriveID(file.id) || (native && !publicExportableGoogleTypes().contains(file.mimeType)))
        return std::nullopt;

    QString name = file.name;
    QStringList segments{QStringLiteral("files"), file.id};
    DriveRequests::QueryItems query;
    if (native) {
        const GoogleExportFormat format = googleExportFormat(file.mimeType);
        segments.append(QStringLiteral("export"));
        query.append({QStringLiteral("mimeType"), format.mimeType});
        if (!name.toLower().endsWith(QLatin1Char('.') + format.fileExtension))
            name += QLatin1Char('.') + format.fileExtension;
    } else {
        query.append({QStringLiteral("alt"), QStringLiteral("media")});
        query.append({QStringLiteral("supportsAllDrives"), QStringLiteral("true")});
    }
    if (file.resourceKey && !file.resourceKey->isEmpty())
        query.append({QStringLiteral("resourcekey"), *file.resourceKey});
    const QUrl url = DriveRequests::address(GoogleEndpoints::current().driveApi, segments, query);
    if (!url.isValid())
        return std::nullopt;

    DriveFile made;
    made.id = file.id;
    made.name = name;
    made.mimeType = file.mimeType;
    if (!native)
        made.size = file.size;
    made.modifiedTime = file.modifiedTime;
    made.resourceKey = file.resourceKey;
    made.parents = file.parents;
    made.driveId = file.driveId;
    made.md5Checksum = file.md5Checksum;
    made.directDownloadURL = url.toString(QUrl::FullyEncoded);
    made.sourceService = sourcePublic;
    return made;
}

bool isPublicDriveDownloadURL(const QUrl &url)
{
    const QUrl files = GoogleEndpoints::current().drive(QStringLiteral("files/"));
    return url.scheme() == files.scheme() && url.host().toLower() == files.host().toLower() && url.port() == files.port()
        && url.path().startsWith(files.path());
}

bool driveListingOrder(const DriveFile &a, const DriveFile &b)
{
    return DriveNameOrder::lessThan(a, b);
}
