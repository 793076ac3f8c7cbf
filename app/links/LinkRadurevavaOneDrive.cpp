// The OneDrive branch of the link resolver: consumer share links are read through
// the anonymous share lookup, every other accepted link (SharePoint) by fetching
// only its response head. Folders and library pages are refused before any
// request; the preview is always one file.
#include "links/LinkRadurevava.h"

#include "foundation/HandledErrorReporter.h"
#include "links/LinkMessages.h"
#include "links/OneDriveLinkError.h"
#include "links/OneDriveShareError.h"
#include "links/SharedLinkHeaders.h"

namespace {

const QString source = QStringLiteral("OneDrive");
// Serves twice: as the name when the response offers none, and as the fallback handed to the name
// sanitizer on both ways of reading a link.
const QString fallbackName = QStringLiteral("OneDrive Download");

// The path must already be lowercase, because the comparison is case-sensitive; both callers lower
// it first. "/:f:/s/team/abc" counts as a folder, "/:x:/s/team/abc" does not.
bool isFolderPath(const QString &lowerPath)
{
    return lowerPath.startsWith(QLatin1String("/f/")) || lowerPath.startsWith(QLatin1String("/:f:/"));
}

// Reduces the header to a bare type that can be compared: "Text/HTML; charset=utf-8" becomes
// "text/html". A missing header gives an empty string, which equals no type, so the caller then
// follows no forward.
QString mediaType(const SharedLinkHead &head)
{
    return SharedLinkHeaders::headerText(head.headers, "Content-Type")
        .value_or(QString())
        .section(QLatin1Char(';'), 0, 0)
        .trimmed()
        .toLower();
}

// The record of a file whose only description is its response head.
DriveFile fileFromHead(const QUrl &received, const QUrl &probed, const SharedLinkHead &head)
{
    const std::optional<QString> contentType = SharedLinkHeaders::headerText(head.headers, "Content-Type");
    const QString served = SharedLinkHeaders::mimeTypeFromContentType(contentType);
    const std::optional<QString> offered = SharedLinkHeaders::contentDispositionFilename(
        SharedLinkHeaders::headerText(head.headers, "Content-Disposition"));
    // A name offered by Content-Disposition wins. Without one the name is built from the served
    // type: an extension "pdf" gives "OneDrive Download.pdf", and no known extension leaves the
    // bare fallback.
    QString nameSource;
    if (offered) {
        nameSource = *offered;
    } else {
        const QString extension = SharedLinkHeaders::preferredExtension(served);
        nameSource = extension.isEmpty() ? fallbackName : fallbackName + QLatin1Char('.') + extension;
    }
    DriveFile file;
    // The id comes from the link as received, not from the address that answered, so a forward
    // does not change the identity of the file.
    file.id = QStringLiteral("onedrive:") + received.toString(QUrl::FullyEncoded);
    file.name = SharedLinkHeaders::sanitizedSharedFileName(nameSource, fallbackName);
    file.mimeType = SharedLinkHeaders::refinedMimeType(file.name, served);
    // A length that is missing, unreadable or negative leaves the size unset, which means unknown.
    // Zero is kept as "0", a known empty file.
    if (const std::optional<QByteArray> length = head.headers.value("Content-Length")) {
        const std::optional<qint64> bytes = parseDriveInteger(QString::fromLatin1(*length));
        if (bytes && *bytes >= 0)
            file.size = QString::number(*bytes);
    }
    // After a forward this differs from the link in the id: it is the address whose response head
    // described the file.
    file.directDownloadURL = probed.toString(QUrl::FullyEncoded);
    file.sourceService = source;
    return file;
}

}

// Picks one way to read the link and is the one place here that shows an error. The two readers
// return their failure instead; an empty result means that the preview was set or that the request
// is no longer current.
QCoro::Task<void> LinkRadurevava::inspectOneDrive(QUrl url, QUuid token, std::stop_token stop)
{
    std::optional<PlatformError> failure;
    // QUrl::path() leaves out the query, so the tests below still match when the address carries
    // parameters. Lowercase is what isFolderPath expects.
    const QString path = url.path().toLower();
    if (path.endsWith(QLatin1String("/_layouts/15/onedrive.aspx")) || path.endsWith(QLatin1String("/forms/allitems.aspx"))) {
        failure = OneDriveLinkError::make(OneDriveLinkError::Case::browserLibrary);
    } else if (isFolderPath(path)) {
        failure = OneDriveLinkError::make(OneDriveLinkError::Case::folder);
    } else if (const std::optional<QUrl> share = resolveOneDriveLink(url.toString(QUrl::FullyEncoded))) {
        auto lookup = inspectOneDriveShare(*share, token, stop);
        failure = co_await lookup;
    } else {
        auto probing = inspectOneDriveByHead(url, token, stop);
        failure = co_await probing;
    }
    // The readers may have waited on the network, so the request is checked again before the error
    // is written; otherwise a late failure could appear under a newer link. A cancellation stays
    // silent.
    if (failure && isCurrent(token, stop) && !HandledErrorReporter::isCancellation(*failure))
        setError(LinkMessages::oneDriveUnreadablePrefix + failure->description);
}

QCoro::Task<std::optional<PlatformError>> LinkRadurevava::inspectOneDriveShare(QUrl shareLink, QUuid token,
                                                                                std::stop_token stop)
{
    if (!m_services.oneDriveResolver)
        co_return OneDriveShareError::make(OneDriveShareError::Case::notConfigured);
    auto resolving = m_services.oneDriveResolver(shareLink, stop);
    const LinkOutcome<OneDriveShareItem> item = co_await resolving;
    // Tested before the outcome is read, so a stopped lookup is reported as a cancellation
    // whatever it returned.
    if (stop.stop_requested())
        co_return PlatformError::cancellation();
    if (!item.ok())
        co_return item.error;
    // The folder test comes before the address test, so a folder without a download address is
    // reported as a folder and not as a blocked download.
    if (item.value->isFolder)
        co_return OneDriveShareError::make(OneDriveShareError::Case::folder);
    if (!item.value->downloadURL)
        co_return OneDriveShareError::make(OneDriveShareError::Case::downloadBlocked);
    // Not a failure, but the preview must not be touched for a request that is no longer current.
    if (!isCurrent(token, stop))
        co_return std::nullopt;
    // The record keeps the share link: the download address the lookup gave
    // expires, and the queue asks for a fresh one when it starts the file.
    DriveFile file;
    const QString link = shareLink.toString(QUrl::FullyEncoded);
    file.id = QStringLiteral("onedrive:") + link;
    file.name = SharedLinkHeaders::sanitizedSharedFileName(item.value->name, fallbackName);
    file.mimeType =
        SharedLinkHeaders::refinedMimeType(file.name, SharedLinkHeaders::mimeTypeFromContentType(item.value->mimeType));
    if (item.value->size)
        file.size = QString::number(*item.value->size);
    file.directDownloadURL = link;
    file.sourceService = source;
    setPreview(LinkPreview::singleFile(file));
    co_return std::nullopt;
}

QCoro::Task<std::optional<PlatformError>> LinkRadurevava::inspectOneDriveByHead(QUrl url, QUuid token,
                                                                                 std::stop_token stop)
{
    // Tracks the address that is asked last, while url keeps the received link; fileFromHead needs
    // both.
    QUrl probed = url;
    auto probing = probeOneDriveLink(probed, stop);
    LinkOutcome<SharedLinkHead> head = co_await probing;
    if (stop.stop_requested())
        co_return PlatformError::cancellation();
    if (!head.ok())
        co_return head.error;

    // A share page that forwards to another SharePoint address is followed once,
    // in that address's direct-download form.
    const QUrl finalURL = head.value->finalURL;
    if (!finalURL.isEmpty() && mediaType(*head.value) == QLatin1String("text/html")) {
        const std::optional<QUrl> forwarded = normalizeOneDriveURL(finalURL.toString(QUrl::FullyEncoded));
        // A forward that normalizes to the address just asked would only repeat the same request.
        // There is no loop here, so a second forward is not followed.
        if (forwarded && *forwarded != probed) {
            if (isFolderPath(finalURL.path().toLower()))
                co_return OneDriveLinkError::make(OneDriveLinkError::Case::folder);
            probed = *forwarded;
            auto again = probeOneDriveLink(probed, stop);
            // Replaces the first head, so the validation and the file record below are based on
            // the last response.
            head = co_await again;
            if (stop.stop_requested())
                co_return PlatformError::cancellation();
            if (!head.ok())
                co_return head.error;
        }
    }
    // Runs after the forward has been followed, because the first response may be just the HTML
    // page that led to the file.
    if (const std::optional<PlatformError> refused = validateSharedLinkResponse(*head.value))
        co_return refused;
    if (isCurrent(token, stop))
        setPreview(LinkPreview::singleFile(fileFromHead(url, probed, *head.value)));
    co_return std::nullopt;
}

// Returns the response head whatever its status, leaving the judgement to the caller. A transport
// failure is returned as it is, without the second request.
QCoro::Task<LinkOutcome<SharedLinkHead>> LinkRadurevava::probeOneDriveLink(QUrl url, std::stop_token stop)
{
    HttpRequest request;
    request.method = "HEAD";
    request.url = url;
    request.idleTimeout = std::chrono::seconds(30);
    auto asking = m_services.linkResponse(request, stop);
    LinkOutcome<SharedLinkHead> head = co_await asking;
    // Some SharePoint servers refuse HEAD; a GET is then asked once (the probe
    // still reads only the head).
    if (head.ok() && (head.value->status == 405 || head.value->status == 501)) {
        // The same request object is sent again, so the address and the 30-second idle timeout
        // carry over.
        request.method = "GET";
        auto again = m_services.linkResponse(request, stop);
        head = co_await again;
    }
    co_return head;
}
