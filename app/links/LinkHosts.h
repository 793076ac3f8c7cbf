#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The outside hosts that share links name or lead to, in one place. They are
// constants, not settings: a link is recognised by its host, and the share client
// talks only to these endpoints. Tests reach loopback fakes under the same names
// (libcurl's connect-to), so every check here stays as it is in production.
namespace LinkHosts {

// Google Drive's web pages; the API host is GoogleEndpoints'.
inline const QString googleDriveWeb = QStringLiteral("drive.google.com");
inline const QString googleDocsWeb = QStringLiteral("docs.google.com");

// Dropbox: share links live on the main domain and its subdomains; the files
// themselves come from the user-content domain.
inline const QString dropbox = QStringLiteral("dropbox.com");
inline const QString dropboxUserContent = QStringLiteral("dropboxusercontent.com");

// OneDrive and SharePoint.
inline const QString oneDriveShortLink = QStringLiteral("1drv.ms");
inline const QString oneDriveConsumerWeb = QStringLiteral("onedrive.live.com");
inline const QString sharePointOnline = QStringLiteral("sharepoint.com");
// Where a link that needs an account lands: the consumer sign-in host, the
// work-and-school sign-in host and the consumer account host.
inline const QStringList microsoftSignIn = {QStringLiteral("login.live.com"),
                                             QStringLiteral("login.microsoftonline.com"),
                                             QStringLiteral("account.live.com")};

// The anonymous share lookup of OneDrive's web client: a share token, then the
// shared item from the personal-content API.
inline const QUrl oneDriveShareTokenEndpoint{QStringLiteral("https://api-badgerp.svc.ms/v1.0/token")};
inline const QString oneDriveSharesBase = QStringLiteral("https://my.microsoftpersonalcontent.com/_api/v2.0/shares/");

// `host` (lower case) is `domain` or one of its subdomains.
inline bool isDomainOrSubdomain(const QString &host, const QString &domain)
{
    return host == domain || host.endsWith(QLatin1Char('.') + domain);
}

}
