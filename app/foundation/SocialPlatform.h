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

// The platform of a pasted text: lower-cased and trimmed, the first site whose
// bare domain appears anywhere in it (YouTube, Instagram, TikTok, Twitter or X,
// in that order), else `other` for a text with "://" or an empty one, else
// `search` (plain words to search for).
SocialPlatform detect(const QString &text);

}
