/*
 * Accepts a link by its scheme and host: https to any host, http only to a loopback host while
 * UrlPolicy allows it.
 */
#include "browser/RemoteLinkPolicy.h"

#include "platform/http/UrlPolicy.h"

namespace RemoteLinkPolicy {

bool isAllowed(const QUrl &url)
{
    // Text before an @ can pass for the host, so links with user info are refused.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme == QLatin1String("http"))
        return UrlPolicy::loopbackHttpAllowed() && UrlPolicy::isLoopbackHost(url.host().toUtf8());
    return false;
}

}
