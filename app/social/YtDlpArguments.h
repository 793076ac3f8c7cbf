#pragma once

#include "social/SocialDownloadItem.h"

#include <QString>
#include <QStringList>

#include <optional>

// The yt-dlp command lines of the social engine, built in one place as pure
// functions so that every argument list can be checked as a table. Whatever
// comes from outside is placed where yt-dlp cannot read it as an option: the
// target always follows "--". No folder and no chosen file name ever appears:
// yt-dlp expands "$VAR" and "~" in output paths and, with "--windows-filenames",
// rewrites every folder of them, so a download runs inside its working folder
// with a fixed relative template and the runner gives the finished file its
// name and place itself.
namespace YtDlpArguments {

// The yt-dlp target of a search: "ytsearch1:" and the first 200 user-perceived
// characters of the words, without control or format characters, trimmed.
QString searchTarget(const QString &words);

// The default name: the title cut to 150 bytes and the id to 40 (a byte cut never
// splits a character), so that the name with yt-dlp's working suffixes stays
// within a file system's 255-byte limit whatever the title.
QString defaultNameTemplate(const QString &extension);

// "--ignore-config --dump-json --no-playlist", the cookie pair and a 20 s socket
// time-out for Instagram, "--" and the target.
QStringList info(const QString &ytDlp, SocialPlatform platform, const QStringList &cookieArguments,
                 const QString &target);

// The default name yt-dlp would give the item's file, printed without
// downloading (a custom name needs no probe: it is the name).
QStringList fileNameProbe(const QString &ytDlp, const SocialDownloadItem &item, const QStringList &cookieArguments,
                          const QString &target);

// The text after "--retries": kovi.maxDownloadRetries, 3 below 1, at most 10.
QString retriesArgument(qint64 setting);

// The "-f" selector of a video download of `quality`.
QString videoFormatSelector(MediaQuality quality);

struct DownloadInputs {
    QString ytDlp;
    std::optional<QString> ffmpegFolder;
    QStringList cookieArguments;   // Instagram video only
    QString retries;
    bool supportsColorOption = false; // older copies refuse "--color"
    QString target;
};

// Run with the item's working folder as yt-dlp's current folder: every file,
// finished or not, is made there under the default name with the real
// extension. Video ends as MP4 whatever the source's container (merged or
// remuxed), audio as MP3; a segment that cannot be fetched fails the run rather
// than leaving a file with a hole.
QStringList download(const SocialDownloadItem &item, const DownloadInputs &inputs);

}
