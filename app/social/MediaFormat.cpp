/*
 * Converts the two media enums to and from their stored texts, with one table for each enum as the
 * single source. The templates search a table in either direction or list its values, and the
 * public functions only choose the table. A new enumerator needs a row and a larger array count.
 */
#include "social/MediaFormat.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<MediaFormat, const char *>, 2> mediaFormatTexts{{
    {MediaFormat::video, "Vídeo (MP4)"},
    {MediaFormat::audioOnly, "Só Áudio (MP3)"},
}};

// The row order is the order all() returns: best first, then falling height.
constexpr std::array<std::pair<MediaQuality, const char *>, 5> mediaQualityTexts{{
    {MediaQuality::best, "Melhor"},
    {MediaQuality::q1080, "1080p"},
    {MediaQuality::q720, "720p"},
    {MediaQuality::q480, "480p"},
    {MediaQuality::q360, "360p"},
}};

template <typename Enum, std::size_t N>
QString mediaRawText(const std::array<std::pair<Enum, const char *>, N> &table, Enum value)
{
    // The texts are UTF-8 and some have accents, so they go through fromUtf8() here and in
    // mediaFromRaw(). A value without a row gives a null string.
    for (const auto &[candidate, raw] : table) {
        if (candidate == value)
            return QString::fromUtf8(raw);
    }
    return {};
}

template <typename Enum, std::size_t N>
std::optional<Enum> mediaFromRaw(const std::array<std::pair<Enum, const char *>, N> &table, const QString &raw)
{
    for (const auto &[value, text] : table) {
        if (raw == QString::fromUtf8(text))
            return value;
    }
    return std::nullopt;
}

template <typename Enum, std::size_t N>
std::vector<Enum> mediaCasesOf(const std::array<std::pair<Enum, const char *>, N> &table)
{
    std::vector<Enum> cases;
    for (const auto &entry : table)
        cases.push_back(entry.first);
    return cases;
}

}

namespace MediaFormats {

QString rawValue(MediaFormat format)
{
    return mediaRawText(mediaFormatTexts, format);
}

std::optional<MediaFormat> fromRawValue(const QString &raw)
{
    return mediaFromRaw(mediaFormatTexts, raw);
}

const std::vector<MediaFormat> &all()
{
    // Built once on the first call and kept until the program ends, so callers may hold the
    // reference.
    static const std::vector<MediaFormat> cases = mediaCasesOf(mediaFormatTexts);
    return cases;
}

}

namespace MediaQualities {

QString rawValue(MediaQuality quality)
{
    return mediaRawText(mediaQualityTexts, quality);
}

std::optional<MediaQuality> fromRawValue(const QString &raw)
{
    return mediaFromRaw(mediaQualityTexts, raw);
}

const std::vector<MediaQuality> &all()
{
    static const std::vector<MediaQuality> cases = mediaCasesOf(mediaQualityTexts);
    return cases;
}

}
