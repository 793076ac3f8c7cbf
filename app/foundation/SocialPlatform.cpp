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

// The bare domains each site is recognised by, in the order they are tried.
constexpr std::array<std::pair<SocialPlatform, const char *>, 6> siteDomains{{
    {SocialPlatform::youtube, "youtube.com"},
    {SocialPlatform::youtube, "youtu.be"},
    {SocialPlatform::instagram, "instagram.com"},
    {SocialPlatform::tiktok, "tiktok.com"},
    {SocialPlatform::twitter, "twitter.com"},
    {SocialPlatform::twitter, "x.com"},
}};

}

QString folderName(SocialPlatform platform)
{
    switch (platform) {
    case SocialPlatform::youtube:
        return QStringLiteral("YouTube");
    case SocialPlatform::instagram:
        return QStringLiteral("Instagram");
    case SocialPlatform::tiktok:
        return QStringLiteral("TikTok");
    case SocialPlatform::twitter:
        return QStringLiteral("Twitter-X");
    case SocialPlatform::search:
        return QStringLiteral("Pesquisas");
    case SocialPlatform::other:
        break;
    }
    return QStringLiteral("Midias");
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

bool looksLikeLinkWithoutScheme(const QString &trimmed)
{
    if (trimmed.startsWith(QLatin1String("//")))
        return true;
    const QString first = trimmed.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    return !first.isEmpty() && first.contains(QLatin1Char('.')) && !first.contains(QLatin1Char(' '))
        && !first.contains(QLatin1Char(':'));
}

SocialPlatform detect(const QString &text)
{
    const QString lowercased = text.toLower().trimmed();
    for (const auto &[platform, domain] : siteDomains) {
        if (lowercased.contains(QLatin1String(domain)))
            return platform;
    }
    if (lowercased.contains(QLatin1String("://")) || lowercased.isEmpty())
        return SocialPlatform::other;
    // A link typed without its scheme is still a link: the runner completes it
    // to https, and searching for it as words would download something else.
    if (looksLikeLinkWithoutScheme(lowercased))
        return SocialPlatform::other;
    return SocialPlatform::search;
}

}
