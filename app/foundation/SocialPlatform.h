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

}
