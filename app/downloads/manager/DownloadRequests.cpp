/*
 * Builds the HTTP request of one queued file without sending it. The file first selects one of
 * three addresses: its direct link, an export for a Google-native type, or the media address for
 * the rest. Both Drive builders refuse an implausible id, and that empty result becomes the same
 * badURL failure as an unusable direct link. Credentials are added for Drive addresses only, and
 * the headers are checked last, once they are complete.
 */
#include "downloads/manager/DownloadRequests.h"

#include "links/GoogleExportFormat.h"
#include "platform/http/GoogleEndpoints.h"

#include <QUrlQuery>

#include <chrono>

namespace {

PlatformError badURL()
{
    return PlatformError::url(UrlErrorCode::badURL, QStringLiteral("O endereço do download é inválido."));
}

}

// Compares against ASCII ranges, so an accented letter is refused, as are "/", "?", "." and "%".
// An accepted id therefore stays a single path segment and cannot alter the query.
bool isPlausibleDriveID(const QString &id)
{
    if (id.isEmpty() || id.size() > 256)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<QUrl> driveExportURL(const QString &fileID, const QString &exportMimeType)
{
    if (!isPlausibleDriveID(fileID))
        return std::nullopt;
    QUrl url = GoogleEndpoints::current().drive(QStringLiteral("files/") + fileID + QStringLiteral("/export"));
    const QByteArray encoded = QUrl::toPercentEncoding(exportMimeType);
    // The value is already encoded, and strict mode keeps QUrl from reinterpreting it:
    // "image/svg+xml" is sent as "image%2Fsvg%2Bxml".
    url.setQuery(QStringLiteral("mimeType=") + QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

std::optional<QUrl> driveMediaURL(const QString &fileID)
{
    if (!isPlausibleDriveID(fileID))
        return std::nullopt;
    QUrl url = GoogleEndpoints::current().drive(QStringLiteral("files/") + fileID);
    url.setQuery(QStringLiteral("alt=media&supportsAllDrives=true"), QUrl::StrictMode);
    return url;
}

DownloadResult<HttpRequest> buildFileDownloadRequest(const DriveFile &file, const QString &directAddress,
                                                     const std::optional<QString> &accessToken)
{
    using Result = DownloadResult<HttpRequest>;
    HttpRequest request;
    const bool direct = file.directDownloadURL.has_value();
    std::optional<QUrl> url;
    if (direct) {
        const QUrl parsed(directAddress, QUrl::StrictMode);
        if (parsed.isValid() && !parsed.host().isEmpty()
            && (parsed.scheme() == QLatin1String("https") || parsed.scheme() == QLatin1String("http")))
            url = parsed;
    } else if (isGoogleNativeMimeType(file.mimeType)) {
        url = driveExportURL(file.id, googleExportFormat(file.mimeType).mimeType);
    } else {
        url = driveMediaURL(file.id);
    }
    if (!url)
        return Result::failure(badURL());
    request.url = *url;
    if (!direct) {
        // Without a token the request is still built, just with no Authorization header.
        if (accessToken)
            request.headers.set("Authorization", "Bearer " + accessToken->toUtf8());
        if (file.resourceKey && !file.resourceKey->isEmpty())
            request.headers.set("X-Goog-Drive-Resource-Keys", (file.id + QLatin1Char('/') + *file.resourceKey).toUtf8());
    }
    // Runs after both headers are set, because the token and the resource key come from outside
    // this function.
    if (request.headers.firstInvalidField())
        return Result::failure(badURL());
    // Share links hand the file over with a redirect (Dropbox's dl=1, SharePoint's
    // download=1); the layer follows https only, a bounded number of times, and
    // never carries a credential to another host.
    request.followRedirects = direct;
    request.idleTimeout = std::chrono::seconds(7200);
    return Result::success(std::move(request));
}
