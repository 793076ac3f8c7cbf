#pragma once

#include "drive/DriveFile.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The rules of previewing a Drive file, apart from the download itself: what is
// requested, how big it may be, and how the result is shown. A preview never
// runs anything: images, PDF and text open in the application's own viewer, a
// short list of inert document and media types may open in their default
// application, and everything else (programs, scripts, desktop entries, web
// pages, unknown types) is only shown in its folder, never opened.
namespace PreviewRules {

inline constexpr qint64 maxPreviewBytes = 262144000; // 250 MiB

struct Source {
    QUrl url;
    std::optional<QString> exportFileName; // for the four exported Google types
};

// The download or export address of the file under the Drive API root.
Source previewSource(const DriveFile &file, const QUrl &driveApiRoot);
// "X-Goog-Drive-Resource-Keys" for an item shared under the resource-key rule.
std::optional<QByteArray> resourceKeyHeader(const DriveFile &file);

// False when the declared size is a number above the cap; an absent or unreadable
// size passes (the body is then bounded while it streams).
bool declaredSizeFits(const std::optional<QString> &size);
// The "Content-Length" of the response: false when it is above the cap.
bool contentLengthFits(const std::optional<QByteArray> &contentLength);

// The extension of the title as a file name ends, when it is 1 to 16 ASCII
// letters and digits; otherwise empty. Lower case.
QString safeExtension(const QString &title);

enum class Road {
    image,    // our own viewer
    pdf,      // our own viewer
    text,     // our own viewer, as plain text
    document, // an inert document or media file: its default application
    folder,   // anything else: shown in its folder, never opened
};
Road road(const QString &extension);
// For a file without a usable extension: what its content is (image, PDF or
// plain text), else `folder`.
Road roadByContent(const QString &path);

}
