#include "foundation/SocialPlatform.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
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

namespace {

// Whether `host` (lower-cased) is one of the platforms' sites or a host under one.
bool isPlatformHost(const QString &host)
{
    for (const auto &[platform, domain] : siteDomains) {
        const QLatin1String bare(domain);
        if (host == bare || host.endsWith(QLatin1Char('.') + bare))
            return true;
    }
    return false;
}

// Labels of letters, digits and hyphens, the last one not only digits unless all
// four are (an IPv4 address): "ep.1" or "3.12" name no host.
bool looksLikeHostName(const QString &host)
{
    const auto allDigits = [](const QString &label) {
        return std::all_of(label.begin(), label.end(), [](QChar c) { return c.isDigit(); });
    };
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return false;
    for (const QString &label : labels) {
        if (label.isEmpty()
            || !std::all_of(label.begin(), label.end(), [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('-'); }))
            return false;
    }
    return !allDigits(labels.constLast()) || (labels.size() == 4 && std::all_of(labels.begin(), labels.end(), allDigits));
}

}

bool looksLikeLinkWithoutScheme(const QString &trimmed)
{
    if (trimmed.startsWith(QLatin1String("//")))
        return true;
    static const QRegularExpression hostEnd(QStringLiteral("[/?#]"));
    const qsizetype end = trimmed.indexOf(hostEnd);
    const QString host = (end < 0 ? trimmed : trimmed.left(end)).toLower();
    if (host.isEmpty() || host.contains(QLatin1Char(' ')) || host.contains(QLatin1Char(':'))
        || !looksLikeHostName(host))
        return false;
    // Words with a dot ("will.i.am", "Mr.Bean") are searched for; a text names a
    // site only with a path (or query) after the host, a "www." before it, or a
    // platform's host.
    return end >= 0 || host.startsWith(QLatin1String("www.")) || isPlatformHost(host);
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
