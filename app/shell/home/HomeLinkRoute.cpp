#include "shell/home/HomeLinkRoute.h"

#include "links/ExternalLinkRequests.h"

HomeLinkRoute HomeLinkRoute::of(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty() || isSupportedCloudLink(text))
        return {Target::linkSheet, text, SocialPlatform::youtube};
    const SocialPlatform detected = SocialPlatforms::detect(text);
    // Words that name no site become a YouTube search.
    return {Target::social, text, detected == SocialPlatform::search ? SocialPlatform::youtube : detected};
}
