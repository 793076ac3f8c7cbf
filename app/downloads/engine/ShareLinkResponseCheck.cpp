#include "downloads/engine/ShareLinkResponseCheck.h"

#include "links/OneDriveLink.h"

std::optional<PlatformError> shareLinkResponseFailure(const QUrl &requested, const HttpResponseHead &head)
{
    // Only an address the link rules themselves recognise is judged: a storage
    // address the share lookup handed out is no share link.
    if (!normalizeOneDriveURL(requested.toString(QUrl::FullyEncoded)))
        return std::nullopt;
    return validateSharedLinkResponse(SharedLinkHead{head.status, head.url, head.headers});
}
