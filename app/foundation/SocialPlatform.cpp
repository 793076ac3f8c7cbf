#include "foundation/SocialPlatform.h"

#include <array>
#include <utility>

namespace SocialPlatforms {
namespace {

constexpr std::array<std::pair<SocialPlatform, const char *>, 6> rawTexts{{
    {SocialPlatform::youtube, "YouTube"},
    {SocialPlatform::instagram, "Instagram"},
    {SocialPlatform::tiktok, "TikTok"},
    {SocialPlatform::twitter, "Twitter/X"},
    {SocialPlatform::search, "Search"},
    {SocialPlatform::other, "Web"},
}};

}

QString rawValue(SocialPlatform platform)
{
    for (const auto &[candidate, raw] : rawTexts) {
        if (candidate == platform)
            return QString::fromLatin1(raw);
    }
    return {};
}

std::optional<SocialPlatform> fromRawValue(const QString &raw)
{
    for (const auto &[platform, text] : rawTexts) {
        if (raw == QLatin1String(text))
            return platform;
    }
    return std::nullopt;
}

}
