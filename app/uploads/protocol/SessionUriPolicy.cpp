#include "uploads/protocol/SessionUriPolicy.h"

#include "platform/http/GoogleEndpoints.h"
#include "platform/http/UrlPolicy.h"

namespace SessionUriPolicy {

namespace {

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

}

bool isAcceptableSessionUri(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QUrl root = GoogleEndpoints::current().driveUpload;
    const QString scheme = url.scheme().toLower();
    if (scheme != root.scheme().toLower())
        return false;
    const bool loopbackTestRoot = scheme == QLatin1String("http") && UrlPolicy::loopbackHttpAllowed()
                                  && UrlPolicy::isLoopbackHost(root.host().toUtf8());
    if (scheme != QLatin1String("https") && !loopbackTestRoot)
        return false;
    return url.host().compare(root.host(), Qt::CaseInsensitive) == 0 && effectivePort(url) == effectivePort(root);
}

}
