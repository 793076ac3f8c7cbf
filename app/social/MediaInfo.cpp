/*
 * Extracts a MediaInfo from yt-dlp's text output. read() first finds a JSON object, then copies
 * its members through helpers that treat a missing or mistyped member as absent, so one odd member
 * never loses the rest.
 */
#include "social/MediaInfo.h"

#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>

namespace MediaInfoJson {
namespace {

std::optional<nlohmann::json> objectIn(const QString &text)
{
    // The false argument turns exceptions off: bad text comes back as a discarded value. Valid
    // JSON that is not an object, such as an array, is rejected too.
    const nlohmann::json parsed = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

std::optional<QString> textAt(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

std::optional<qint64> wholeNumberAt(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_number_integer())
        return found->get<qint64>();
    if (found->is_number_float()) {
        const double value = found->get<double>();
        // A float counts only when it is whole: 212.0 gives 212, while 212.5 gives nothing. The
        // bound stays below 2^53, where doubles still hold each integer exactly and the cast
        // cannot overflow.
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e15)
            return static_cast<qint64>(value);
    }
    return std::nullopt;
}

}

std::optional<MediaInfo> read(const QString &output, const QString &fallbackTitle)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\r\\x{85}\\x{2028}\\x{2029}]"));
    static const QRegularExpression outerLineBreaks(QStringLiteral("^[\\n\\r\\x{85}\\x{2028}\\x{2029}]+|[\\n\\r\\x{85}\\x{2028}\\x{2029}]+$"));
    QString trimmed = output;
    trimmed.remove(outerLineBreaks);
    // The whole text is tried before any split, because an object may span several lines and JSON
    // allows a raw U+2028 inside a string.
    std::optional<nlohmann::json> object = objectIn(trimmed);
    if (!object) {
        for (const QString &line : trimmed.split(lineBreaks)) {
            object = objectIn(line);
            if (object)
                break;
        }
    }
    if (!object)
        return std::nullopt;
    MediaInfo info;
    // The fallback also replaces a title that is null or not text, but an empty title is kept.
    info.title = textAt(*object, "title").value_or(fallbackTitle);
    info.thumbnailURL = textAt(*object, "thumbnail");
    info.duration = wholeNumberAt(*object, "duration");
    info.uploader = textAt(*object, "uploader");
    if (!info.uploader)
        info.uploader = textAt(*object, "channel");
    info.videoID = textAt(*object, "id");
    return info;
}

}
