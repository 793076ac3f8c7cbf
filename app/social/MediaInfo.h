#pragma once

#include <QString>

#include <optional>

// The metadata yt-dlp gives of one link or search, as the social queue copies
// it into an item (title, thumbnail, id).
struct MediaInfo {
    QString title;
    std::optional<QString> thumbnailURL;
    std::optional<qint64> duration; // whole seconds
    std::optional<QString> uploader;
    std::optional<QString> videoID;

    friend bool operator==(const MediaInfo &, const MediaInfo &) = default;
};

namespace MediaInfoJson {

// The first JSON object of yt-dlp's "--dump-json" output (trimmed of line
// breaks): the whole text when it is one object, else the first line that is.
// `fallbackTitle` is the title when the object has none. Nothing without an object.
std::optional<MediaInfo> read(const QString &output, const QString &fallbackTitle);

}
