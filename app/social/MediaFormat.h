#pragma once

#include <QString>

#include <optional>
#include <vector>

// What a social download should give: MP4 video or MP3 audio, and the largest
// picture height wanted. The raw texts are the window's choices and are stored
// in the social list, so they never change.
enum class MediaFormat { video, audioOnly };
enum class MediaQuality { best, q1080, q720, q480, q360 };

namespace MediaFormats {

QString rawValue(MediaFormat format);
// The format whose raw text is exactly `raw` (case-sensitive), else no value.
std::optional<MediaFormat> fromRawValue(const QString &raw);
const std::vector<MediaFormat> &all();

}

namespace MediaQualities {

QString rawValue(MediaQuality quality);
std::optional<MediaQuality> fromRawValue(const QString &raw);
const std::vector<MediaQuality> &all();

}
