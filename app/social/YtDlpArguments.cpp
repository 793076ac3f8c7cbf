/*
 * Turns a media item and its settings into yt-dlp argument lists, with the program's path first
 * and the target last. info and fileNameProbe only ask about a target, while download fetches and
 * converts it. The probe and the download build their names from the same template, so that the
 * name foretold and the file made agree. The download list also has yt-dlp print prefixed lines,
 * by which the caller learns the file's name and final path while the program runs.
 */
#include "social/YtDlpArguments.h"

#include "drive/DriveQueryText.h"
#include "social/YtDlpOutputLines.h"

namespace YtDlpArguments {
namespace {

bool isControlOrFormat(char32_t scalar)
{
    // Line breaks and tabs are control characters; zero-width joiners and text-direction marks are
    // format characters. Ordinary spaces are neither and stay.
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QString withoutControlCharacters(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text.at(i).unicode();
        qsizetype width = 1;
        // Some format characters lie above U+FFFF and take two QChars, so a pair is joined before
        // its category is asked. A lone surrogate is judged by itself and kept.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (!isControlOrFormat(scalar))
            kept.append(text.mid(i, width));
        // The loop adds the remaining one, so a pair moves the index by two in all.
        i += width - 1;
    }
    return kept;
}

}

QString searchTarget(const QString &words)
{
    // The cut comes before the removal, so the result can be shorter than 200 characters. Trimming
    // comes last because taking out a control character can leave a blank at either end.
    return QStringLiteral("ytsearch1:")
        + withoutControlCharacters(DriveQueryText::firstCharacters(words, 200)).trimmed();
}

QString defaultNameTemplate(const QString &extension)
{
    // With "mp4" a name has at most 150 + 1 + 40 + 1 + 3 = 195 bytes, which leaves 60 of the 255
    // for suffixes.
    return QStringLiteral("%(title).150B_%(id).40B.") + extension;
}

QStringList info(const QString &ytDlp, SocialPlatform platform, const QStringList &cookieArguments,
                 const QString &target)
{
    QStringList arguments{ytDlp, QStringLiteral("--ignore-config"), QStringLiteral("--dump-json"),
                          QStringLiteral("--no-playlist")};
    // For the other platforms the cookie arguments are dropped, even when the caller passes some.
    if (platform == SocialPlatform::instagram)
        arguments << cookieArguments << QStringLiteral("--socket-timeout") << QStringLiteral("20");
    arguments << QStringLiteral("--") << target;
    return arguments;
}

QStringList fileNameProbe(const QString &ytDlp, const SocialDownloadItem &item, const QStringList &cookieArguments,
                          const QString &target)
{
    // The extension is written out because nothing is converted in a probe: "%(ext)s" would name
    // the source's container, not the MP3 or MP4 that the download ends with.
    const QString extension = item.format == MediaFormat::audioOnly ? QStringLiteral("mp3") : QStringLiteral("mp4");
    QStringList arguments{ytDlp,
                          QStringLiteral("--ignore-config"),
                          QStringLiteral("--print"),
                          QStringLiteral("filename"),
                          QStringLiteral("--no-download"),
                          QStringLiteral("--no-playlist"),
                          QStringLiteral("--windows-filenames"),
                          QStringLiteral("-o"),
                          defaultNameTemplate(extension)};
    if (item.platform == SocialPlatform::instagram)
        arguments << cookieArguments << QStringLiteral("--socket-timeout") << QStringLiteral("20");
    arguments << QStringLiteral("--") << target;
    return arguments;
}

QString retriesArgument(qint64 setting)
{
    // Zero and negative settings fall back to 3 instead of turning retries off; 7 stays "7" and 50
    // becomes "10".
    if (setting < 1)
        return QStringLiteral("3");
    return QString::number(std::min<qint64>(setting, 10));
}

// In a selector "+" joins a video and an audio stream and "/" gives the next choice when the one
// before finds nothing. download appends choices without a height limit, so the quality is a
// preference: a source offering nothing at or below 480 still downloads, only larger.
QString videoFormatSelector(MediaQuality quality)
{
    switch (quality) {
    case MediaQuality::q1080:
        return QStringLiteral("bestvideo[height<=1080][vcodec!=none]+bestaudio/best[height<=1080][vcodec!=none]");
    case MediaQuality::q720:
        return QStringLiteral("bestvideo[height<=720][vcodec!=none]+bestaudio/best[height<=720][vcodec!=none]");
    case MediaQuality::q480:
        return QStringLiteral("bestvideo[height<=480][vcodec!=none]+bestaudio/best[height<=480][vcodec!=none]");
    case MediaQuality::q360:
        return QStringLiteral("bestvideo[height<=360][vcodec!=none]+bestaudio/best[height<=360][vcodec!=none]");
    case MediaQuality::best:
        break;
    }
    // The last choice asks only for a known height, which lets in a source that does not report
    // its codec but is known to have a picture.
    return QStringLiteral("bestvideo[vcodec!=none]+bestaudio/best[vcodec!=none]/best[height>=1]");
}

QStringList download(const SocialDownloadItem &item, const DownloadInputs &inputs)
{
    // The "--print" options below make yt-dlp quiet; "--progress" brings the progress lines back
    // and "--newline" ends each one with a line break, so they can be read line by line.
    QStringList arguments{inputs.ytDlp, QStringLiteral("--ignore-config"), QStringLiteral("--no-playlist"),
                          QStringLiteral("--newline"), QStringLiteral("--progress")};
    if (inputs.supportsColorOption)
        arguments << QStringLiteral("--color") << QStringLiteral("no_color");
    arguments << QStringLiteral("--windows-filenames")
              << QStringLiteral("--print") << QStringLiteral("before_dl:") + YtDlpOutputLines::targetPrefix
                     + QStringLiteral("%(_filename)s")
              << QStringLiteral("--print") << QStringLiteral("after_move:") + YtDlpOutputLines::filePathPrefix
                     + QStringLiteral("%(filepath)s")
              << QStringLiteral("--progress-template")
              << QStringLiteral("PROG:%(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s")
              // The file's time is the download's, so the folder search can tell
              // this run's file by its age.
              << QStringLiteral("--no-mtime")
              << QStringLiteral("--retries") << inputs.retries
              // By default yt-dlp skips a segment it cannot fetch and still
              // exits 0, with a file missing that piece.
              << QStringLiteral("--abort-on-unavailable-fragments");
    if (inputs.ffmpegFolder)
        arguments << QStringLiteral("--ffmpeg-location") << *inputs.ffmpegFolder;

    // yt-dlp fills in the extension itself because it changes during the run, from the source's
    // container to the MP3 or MP4.
    const QString output = defaultNameTemplate(QStringLiteral("%(ext)s"));
    if (item.format == MediaFormat::audioOnly) {
        arguments << QStringLiteral("-f") << QStringLiteral("bestaudio/best") << QStringLiteral("-x")
                  << QStringLiteral("--audio-format") << QStringLiteral("mp3") << QStringLiteral("--audio-quality")
                  << QStringLiteral("0") << QStringLiteral("-o") << output;
    } else {
        // A single-file source (a WebM of VP9 and Opus) is not merged: it is
        // remuxed, so the file named ".mp4" is an MP4.
        arguments << QStringLiteral("-f") << videoFormatSelector(item.quality) + QStringLiteral("/bestvideo+bestaudio/best")
                  << QStringLiteral("--merge-output-format") << QStringLiteral("mp4")
                  << QStringLiteral("--remux-video") << QStringLiteral("mp4")
                  << QStringLiteral("-S") << QStringLiteral("vcodec:h264,acodec:aac")
                  << QStringLiteral("-o") << output;
        // These arguments make ffmpeg encode to H.264 and AAC where a plain remux would only copy
        // the streams, and put the MP4's index at the front. The cookies are added in this branch
        // only, so an audio download carries none.
        if (item.platform == SocialPlatform::instagram)
            arguments << QStringLiteral("--postprocessor-args")
                      << QStringLiteral("ffmpeg:-c:v libx264 -preset fast -c:a aac -movflags +faststart")
                      << inputs.cookieArguments << QStringLiteral("--socket-timeout") << QStringLiteral("60");
    }
    arguments << QStringLiteral("--") << inputs.target;
    return arguments;
}

}
