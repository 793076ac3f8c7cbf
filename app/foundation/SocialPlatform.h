#pragma once

#include <QString>

#include <optional>

// The platform of a social download. The raw texts are stored in files (the
// history's "social:<raw>" type), so they never change.
enum class SocialPlatform { youtube, instagram, tiktok, twitter, search, other };

namespace SocialPlatforms {

QString rawValue(SocialPlatform platform);

// The platform whose raw text is exactly `raw` (case-sensitive), else no value.
std::optional<SocialPlatform> fromRawValue(const QString &raw);

// The folder of the platform's downloads under the download folder.
QString folderName(SocialPlatform platform);

// Whether a trimmed text without "://" is a link all the same: it begins with
// "//", or it begins with a host name (dotted labels, no blank, no colon) that is
// followed by a path or query, begins with "www." or is one of the platforms' sites.
// Words with dots ("will.i.am", "ep.1") are not. The media-link check completes
// such a text to https.
bool looksLikeLinkWithoutScheme(const QString &trimmed);

// The platform of a pasted text: lower-cased and trimmed, the first site whose
// bare domain appears anywhere in it (YouTube, Instagram, TikTok, Twitter or X,
// in that order), else `other` for a text with "://", an empty one or a link
// typed without its scheme (looksLikeLinkWithoutScheme), else `search` (words to
// search for, dotted ones such as "will.i.am" included).
SocialPlatform detect(const QString &text);

}
