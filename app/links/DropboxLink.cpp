#include "links/DropboxLink.h"

#include "links/LinkHosts.h"
#include "links/LinkMessages.h"
#include "links/LinkQueryItems.h"
#include "links/PastedLink.h"
#include "links/SharedLinkHeaders.h"

#include <QStringList>

namespace DropboxLink {

namespace {

const QString source = QStringLiteral("Dropbox");
const QString fallbackName = QStringLiteral("Dropbox Download");
const QString errorTypeName = QStringLiteral("KoviRadurevava.DropboxLinkError");
const QString htmlPageCase = QStringLiteral("htmlPage");

}

std::optional<QUrl> normalizeDropboxURL(const QString &text)
{
    const std::optional<QUrl> parsed = PastedLink::components(text, PastedLink::Scheme::httpsWhenMissing);
    if (!parsed)
        return std::nullopt;
    QUrl url = *parsed;
    const QString host = url.host().toLower();
    const QString scheme = url.scheme().toLower();
    if (host.isEmpty() || scheme.isEmpty())
        return std::nullopt;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    if (url.port() != -1 && url.port() != 443)
        return std::nullopt;
    if (!LinkHosts::isDomainOrSubdomain(host, LinkHosts::dropbox)
        && !LinkHosts::isDomainOrSubdomain(host, LinkHosts::dropboxUserContent))
        return std::nullopt;
    url.setScheme(QStringLiteral("https"));
    url.setFragment(QString());
    // A file of the user-content host is the file itself: its query is its own.
    if (host.contains(LinkHosts::dropboxUserContent))
        return url;
    QList<LinkQueryItems::Item> items =
        LinkQueryItems::without(LinkQueryItems::of(url), {QStringLiteral("dl"), QStringLiteral("raw")});
    items.append(LinkQueryItems::make(QStringLiteral("dl"), QStringLiteral("1")));
    url = LinkQueryItems::withItems(url, items);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QCoro::Task<LinkOutcome<Probe>> probeDropboxLink(QUrl url, DriveTransport transport, std::stop_token stop)
{
    using Outcome = LinkOutcome<Probe>;
    HttpRequest request;
    request.method = "HEAD";
    request.url = url;
    request.idleTimeout = std::chrono::seconds(120);
    // dl=1 answers with a redirect to the user-content host.
    request.followRedirects = true;
    auto sending = transport(std::move(request), stop);
    const HttpResult result = co_await sending;
    if (!result.ok())
        co_return Outcome::failure(result.error->toPlatformError());
    if (result.response.status == 0)
        co_return Outcome::failure(HttpError::make(UrlErrorCode::badServerResponse).toPlatformError());
    const HttpHeaders &headers = result.response.headers;
    Probe probe;
    probe.status = result.response.status;
    probe.finalURL = result.response.url;
    probe.mimeType = SharedLinkHeaders::mimeTypeFromContentType(SharedLinkHeaders::headerText(headers, "Content-Type"));
    if (const std::optional<QByteArray> length = headers.value("Content-Length"))
        probe.contentLength = parseDriveInteger(QString::fromLatin1(*length));
    probe.fileName =
        SharedLinkHeaders::contentDispositionFilename(SharedLinkHeaders::headerText(headers, "Content-Disposition"));
    co_return Outcome::success(std::move(probe));
}

bool isRecoverableDropboxProbeError(const PlatformError &error)
{
    if (error.isTaskCancellation)
        return false;
    if (error.domain != ErrorDomain::url)
        return true;
    switch (error.code) {
    case UrlErrorCode::cancelled:
    case UrlErrorCode::notConnectedToInternet:
    case UrlErrorCode::cannotFindHost:
    case UrlErrorCode::cannotConnectToHost:
    case UrlErrorCode::secureConnectionFailed:
    case UrlErrorCode::serverCertificateHasBadDate:
    case UrlErrorCode::serverCertificateUntrusted:
    case UrlErrorCode::serverCertificateHasUnknownRoot:
    case UrlErrorCode::clientCertificateRejected:
    case UrlErrorCode::userAuthenticationRequired:
        return false;
    default:
        return true;
    }
}

QString defaultDropboxFileName(const QUrl &url, const QString &mimeType)
{
    const QString encoded = url.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1);
    QString component = QUrl::fromPercentEncoding(encoded.toUtf8());
    if (component.contains(QChar::ReplacementCharacter))
        component = encoded;
    if (!component.isEmpty() && component != QLatin1String("/") && !component.toLower().startsWith(QLatin1String("dl")))
        return component;
    if (mimeType == QLatin1String("application/zip") || mimeType == QLatin1String("application/x-zip-compressed"))
        return QStringLiteral("Dropbox.zip");
    return fallbackName;
}

DriveFile makeDropboxFile(const QUrl &rewritten, const std::optional<Probe> &probe)
{
    const QString mimeType = probe ? probe->mimeType : QStringLiteral("application/octet-stream");
    QString nameSource;
    if (probe && probe->fileName) {
        nameSource = *probe->fileName;
    } else {
        const QUrl answered = probe && !probe->finalURL.isEmpty() ? probe->finalURL : rewritten;
        nameSource = defaultDropboxFileName(answered, mimeType);
    }
    DriveFile file;
    const QString address = rewritten.toString(QUrl::FullyEncoded);
    file.id = QStringLiteral("dropbox:") + address;
    file.name = SharedLinkHeaders::sanitizedSharedFileName(nameSource, fallbackName);
    file.mimeType = SharedLinkHeaders::refinedMimeType(file.name, mimeType);
    if (probe && probe->contentLength && *probe->contentLength >= 0)
        file.size = QString::number(*probe->contentLength);
    file.directDownloadURL = address;
    file.sourceService = source;
    return file;
}

bool comesAsZip(const QUrl &rewritten, const QString &name)
{
    return rewritten.path().contains(QLatin1String("/fo/")) || name.toLower().endsWith(QLatin1String(".zip"));
}

PlatformError htmlPageError()
{
    return PlatformError::typed(errorTypeName, htmlPageCase, 0, LinkMessages::dropboxHtml);
}

bool isHtmlPageError(const PlatformError &error)
{
    return error.typeName == errorTypeName && error.caseName == htmlPageCase;
}

}
