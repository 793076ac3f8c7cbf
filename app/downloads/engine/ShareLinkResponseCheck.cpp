#include "downloads/engine/ShareLinkResponseCheck.h"

#include "links/DropboxLink.h"
#include "links/OneDriveLink.h"
#include "links/OneDriveLinkError.h"
#include "links/SharedLinkPage.h"

HttpHeadJudgement shareLinkResponseJudgement(const QUrl &requested, const HttpResponseHead &head)
{
    // Only an address the link rules themselves recognise is judged: a storage
    // address the share lookup handed out is no share link.
    const QString address = requested.toString(QUrl::FullyEncoded);
    const SharedLinkHead shared{head.status, head.url, head.headers};
    PlatformError page;
    if (normalizeOneDriveURL(address)) {
        if (std::optional<PlatformError> refused = validateSharedLinkResponse(shared))
            return *refused;
        page = OneDriveLinkError::make(OneDriveLinkError::Case::requiresPublicLink);
    } else if (DropboxLink::normalizeDropboxURL(address)) {
        page = DropboxLink::htmlPageError();
        // Error statuses are the download's own to report.
        if (head.status >= 200 && head.status <= 299 && SharedLinkPage::headShowsPage(shared))
            return page;
    } else {
        return {};
    }
    if (!SharedLinkPage::needsBodyStart(requested, shared))
        return {};
    return HttpHeadJudgement::byBodyStart([page](QByteArrayView start) -> std::optional<PlatformError> {
        if (SharedLinkPage::startsAsHtmlDocument(start))
            return page;
        return std::nullopt;
    });
}
