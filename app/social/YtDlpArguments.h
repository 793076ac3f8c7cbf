#pragma once

#include "social/SocialDownloadItem.h"

#include <QString>
#include <QStringList>

#include <optional>

// The yt-dlp command lines of the social engine, built in one place as pure
// functions so that every argument list can be checked as a table. Whatever
// comes from outside (a link, search words, a chosen file name, a folder) is
// placed where yt-dlp cannot read it as an option or as template syntax: the
// target always follows "--", folders go through "-P", and "%" in a literal
// file name is doubled.
namespace YtDlpArguments {

// The yt-dlp target of a search: "ytsearch1:" and the first 200 user-perceived
// characters of the words, without control or format characters, trimmed.
QString searchTarget(const QString &words);

// A literal file name as an output template (every "%" doubled).
QString literalNameTemplate(const QString &name);

// The default name: the title cut to 150 bytes and the id to 40 (a byte cut never
// splits a character), so that the name with yt-dlp's working suffixes stays
// within a file system's 255-byte limit whatever the title.
QString defaultNameTemplate(const QString &extension);

// The template of an item's file: its custom name (literal) when it has one,
// else the default name with `extension`.
QString nameTemplate(const SocialDownloadItem &item, const QString &defaultExtension);

// "--ignore-config --dump-json --no-playlist", the cookie pair and a 20 s socket
// time-out for Instagram, "--" and the target.
QStringList info(const QString &ytDlp, SocialPlatform platform, const QStringList &cookieArguments,
                 const QString &target);

// The name yt-dlp would give the item's file, printed without downloading.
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
    // Where yt-dlp puts the finished file ("-P"): the destination for video; for
    // audio the working folder, from which the runner moves the MP3 itself, since
    // yt-dlp would take a video of the same name in the destination for the
    // download it converts, and delete it after the conversion.
    QString homeFolder;
    // Where yt-dlp keeps its unfinished files: the final name appears in the
    // destination only when the file is complete.
    QString workFolder;
    QString target;
};

QStringList download(const SocialDownloadItem &item, const DownloadInputs &inputs);

}
