#pragma once

#include "social/MediaFormat.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Which file a finished yt-dlp run wrote in its working folder. The path yt-dlp
// prints after moving the file is the answer whenever a file of that name is in
// the folder; nothing outside the folder is ever the answer. Without it, the
// folder is searched only for this run's own file: one named after the target
// yt-dlp announced before downloading (same name up to the extension), never
// merely the newest file.
namespace OutputFileLocator {

// "mp4 mkv webm mov m4v" for video, "mp3 m4a opus aac wav" for audio.
const QStringList &extensions(MediaFormat format);

// The name without its folder and last extension, by which the finished file of
// an announced target is recognised (a conversion changes only the extension).
QString targetStem(const QString &announcedTarget);

// The file of `folder` named as the printed path (trimmed; relative or not)
// when it is a regular file there, not a link; else the newest
// regular, visible file of `folder` whose name stem is `ownStem`, with an
// extension of the format and modified at or after `runStart` minus 5 s, and not
// an unfinished ".part", ".ytdl" or ".temp" file. Nothing without an own stem.
std::optional<QString> locate(const std::optional<QString> &printedPath, const QString &folder,
                              const QDateTime &runStart, MediaFormat format, const QString &ownStem);

}
