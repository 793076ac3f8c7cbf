// The yt-dlp command lines as a table: information, name probe and download for
// each format and platform, with cookies, custom names and search words.
#include "social/YtDlpArguments.h"

#include <gtest/gtest.h>

using namespace YtDlpArguments;

namespace {

// The destination holds a percent sign, a blank and an accent, since "%" opens a field in yt-dlp's
// output templates. The custom name is left alone, so tests that need one set it afterwards.
SocialDownloadItem itemOf(const QString &url, SocialPlatform platform, MediaFormat format,
                          MediaQuality quality = MediaQuality::best)
{
    SocialDownloadItem item;
    item.id = QUuid(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    item.url = url;
    item.platform = platform;
    item.format = format;
    item.quality = quality;
    item.destinationPath = QStringLiteral("/home/u/Downloads/100% Música");
    return item;
}

DownloadInputs inputsFor(const QStringList &cookies = {}, bool color = false)
{
    DownloadInputs inputs;
    inputs.ytDlp = QStringLiteral("/y/yt-dlp");
    inputs.ffmpegFolder = QStringLiteral("/f");
    inputs.cookieArguments = cookies;
    inputs.retries = QStringLiteral("3");
    inputs.supportsColorOption = color;
    inputs.target = QStringLiteral("https://t/v");
    return inputs;
}

// One argument stands on each line, which keeps arguments with blanks whole, such as the ffmpeg
// options of the Instagram download. The text must not end in a line break, or the list would gain
// an empty last argument.
QStringList split(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

// Handed to YouTube and Instagram alike, so that the expected lines show where cookies are dropped
// and not just where none were given.
const QStringList cookies{QStringLiteral("--cookies-from-browser"), QStringLiteral("firefox")};

}

// After "--" yt-dlp reads no more options, so a target that begins with a dash cannot be taken for
// one. The YouTube line leaves out the cookies it was given, while the Instagram line adds them
// and a 20 second socket time-out.
TEST(YtDlpArgumentsTest, InformationAndProbeRunsPutTheTargetAfterTheEndOfOptions)
{
    EXPECT_EQ(info(QStringLiteral("/y"), SocialPlatform::youtube, cookies, QStringLiteral("https://t/v")),
              split("/y\n--ignore-config\n--dump-json\n--no-playlist\n--\nhttps://t/v"));
    EXPECT_EQ(info(QStringLiteral("/y"), SocialPlatform::instagram, cookies, QStringLiteral("https://t/v")),
              split("/y\n--ignore-config\n--dump-json\n--no-playlist\n--cookies-from-browser\nfirefox\n"
                    "--socket-timeout\n20\n--\nhttps://t/v"));

    // Nothing is converted in a probe, so the template spells out "mp3" itself instead of
    // "%(ext)s", which would name the format before conversion. Unlike the audio download further
    // down, the probe of an Instagram audio item does carry the cookies.
    SocialDownloadItem audio = itemOf(QStringLiteral("x"), SocialPlatform::instagram, MediaFormat::audioOnly);
    EXPECT_EQ(fileNameProbe(QStringLiteral("/y"), audio, cookies, QStringLiteral("https://t/v")),
              split("/y\n--ignore-config\n--print\nfilename\n--no-download\n--no-playlist\n--windows-filenames\n-o\n"
                    "%(title).150B_%(id).40B.mp3\n--cookies-from-browser\nfirefox\n--socket-timeout\n20\n--\n"
                    "https://t/v"));
    SocialDownloadItem renamed = itemOf(QStringLiteral("x"), SocialPlatform::youtube, MediaFormat::video);
    renamed.customOutputName = QStringLiteral("100% real (1).mp4");
    const QStringList probe = fileNameProbe(QStringLiteral("/y"), renamed, {}, QStringLiteral("ytsearch1:a"));
    // The seven arguments skipped run from the program "/y" to "--windows-filenames". The chosen
    // name, with its percent sign, leaves no trace: the template is the same as for an item
    // without one.
    EXPECT_EQ(probe.mid(7), split("-o\n%(title).150B_%(id).40B.mp4\n--\nytsearch1:a"));
}

TEST(YtDlpArgumentsTest, DownloadLinesForEachFormatAndPlatform)
{
    // Shared by the YouTube video and the Instagram audio line, and ended by a line break so that
    // the next option can be appended directly. The marker words in the two print options tell
    // their lines apart from other output, one before the download and one after the finished file
    // is moved.
    const QString common = QStringLiteral(
        "/y/yt-dlp\n--ignore-config\n--no-playlist\n--newline\n--progress\n--windows-filenames\n"
        "--print\nbefore_dl:__KOVI_TARGET__:%(_filename)s\n--print\nafter_move:__KOVI_FILEPATH__:%(filepath)s\n"
        "--progress-template\nPROG:%(progress._percent_str)s|%(progress._speed_str)s|%(progress._eta_str)s\n"
        "--no-mtime\n--retries\n3\n--abort-on-unavailable-fragments\n--ffmpeg-location\n/f\n");

    // yt-dlp tries the alternatives between slashes from left to right. The first two keep to 720
    // lines, and the last two drop the limit, so a video offered only in 1080 still downloads
    // instead of failing for want of a format.
    const QStringList video =
        download(itemOf(QStringLiteral("u"), SocialPlatform::youtube, MediaFormat::video, MediaQuality::q720),
                 inputsFor(cookies));
    EXPECT_EQ(video, (common + QStringLiteral(
        "-f\nbestvideo[height<=720][vcodec!=none]+bestaudio/best[height<=720][vcodec!=none]/bestvideo+bestaudio/best\n"
        "--merge-output-format\nmp4\n--remux-video\nmp4\n-S\nvcodec:h264,acodec:aac\n-o\n%(title).150B_%(id).40B.%(ext)s\n"
        "--\nhttps://t/v"))
                         .split(QLatin1Char('\n')));

    const QStringList instagram =
        download(itemOf(QStringLiteral("u"), SocialPlatform::instagram, MediaFormat::video), inputsFor(cookies));
    // Compared from "-o" on, where the Instagram line differs: it re-encodes to H.264 and AAC,
    // brings the cookies and waits 60 seconds on a socket, against 20 in the information and probe
    // runs.
    EXPECT_EQ(instagram.mid(instagram.indexOf(QStringLiteral("-o"))),
              split("-o\n%(title).150B_%(id).40B.%(ext)s\n--postprocessor-args\n"
                    "ffmpeg:-c:v libx264 -preset fast -c:a aac -movflags +faststart\n--cookies-from-browser\nfirefox\n"
                    "--socket-timeout\n60\n--\nhttps://t/v"));

    // Audio of an Instagram item: no cookies, post-processor or socket time-out.
    const QStringList audio =
        download(itemOf(QStringLiteral("u"), SocialPlatform::instagram, MediaFormat::audioOnly), inputsFor(cookies));
    // Quality 0 is the best on yt-dlp's scale, where larger numbers mean smaller files.
    EXPECT_EQ(audio, (common + QStringLiteral("-f\nbestaudio/best\n-x\n--audio-format\nmp3\n--audio-quality\n0\n-o\n"
                                              "%(title).150B_%(id).40B.%(ext)s\n--\nhttps://t/v"))
                         .split(QLatin1Char('\n')));

    SocialDownloadItem renamed = itemOf(QStringLiteral("u"), SocialPlatform::other, MediaFormat::audioOnly);
    renamed.customOutputName = QStringLiteral("50%.mp3");
    const QStringList withName = download(renamed, inputsFor({}, true));
    // Positions 0 to 4 hold the program and the options up to "--progress", so the colour option
    // comes right after them. Without support for it, "--windows-filenames" stands at position 5,
    // as in the common text above.
    EXPECT_EQ(withName.mid(5, 2), split("--color\nno_color"));
    // The name "50%.mp3" would be a broken template if it were passed on, so the argument after
    // "-o" has to remain the fixed one.
    EXPECT_EQ(withName.at(withName.indexOf(QStringLiteral("-o")) + 1), QStringLiteral("%(title).150B_%(id).40B.%(ext)s"));
    EXPECT_FALSE(withName.contains(QStringLiteral("--no-part")));

    // With no folder known, the option has to go as a whole, since a bare "--ffmpeg-location"
    // would swallow the next argument as its value.
    DownloadInputs noFfmpeg = inputsFor();
    noFfmpeg.ffmpegFolder.reset();
    EXPECT_FALSE(download(renamed, noFfmpeg).contains(QStringLiteral("--ffmpeg-location")));
}

// yt-dlp expands "$VAR" and "~" in output paths and rewrites every folder of
// them with "--windows-filenames": neither the destination nor a chosen name
// may reach its command line in any form.
TEST(YtDlpArgumentsTest, NoFolderAndNoChosenNameReachesYtDlp)
{
    // Two formats, two platforms, four destinations and two names make 32 items, each checked in
    // its download and its probe line, 64 command lines in all.
    const QStringList destinations{QStringLiteral("/home/u/out/dol$HOME"), QStringLiteral("/home/u/out/colon: x"),
                                   QStringLiteral("/home/u/out/ends in a dot."), QStringLiteral("~/Vídeos")};
    const QStringList names{QStringLiteral("${HOME} (1)_page-1 (2).mp4"), QStringLiteral("~x.mp3")};
    for (const MediaFormat format : {MediaFormat::video, MediaFormat::audioOnly}) {
        for (const SocialPlatform platform : {SocialPlatform::youtube, SocialPlatform::instagram}) {
            for (const QString &destination : destinations) {
                for (const QString &name : names) {
                    SocialDownloadItem item = itemOf(QStringLiteral("u"), platform, format);
                    item.destinationPath = destination;
                    item.customOutputName = name;
                    const QStringList lines[] = {download(item, inputsFor(cookies)),
                                                 fileNameProbe(QStringLiteral("/y"), item, cookies,
                                                               QStringLiteral("https://t/v"))};
                    for (const QStringList &arguments : lines) {
                        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
                        for (const QString &argument : arguments) {
                            EXPECT_FALSE(argument.contains(destination)) << argument.toStdString();
                            EXPECT_FALSE(argument.contains(name)) << argument.toStdString();
                            // Catches a folder that was escaped or rewritten on its way:
                            // "/home/u/out/colon: x" with its colon replaced would pass the exact
                            // comparison above, but still shows its root here.
                            EXPECT_FALSE(argument.contains(QLatin1String("/home/u"))) << argument.toStdString();
                        }
                        // These options hand yt-dlp a folder, so they are ruled out whatever value
                        // follows them.
                        EXPECT_FALSE(arguments.contains(QStringLiteral("-P")));
                        EXPECT_FALSE(arguments.contains(QStringLiteral("--paths")));
                    }
                }
            }
        }
    }
}

TEST(YtDlpArgumentsTest, QualitySelectorsRetriesAndSearchWords)
{
    // "vcodec!=none" keeps audio-only files out. The last alternative asks for a height instead of
    // a codec, so a file whose codec is not stated can still be recognised as video.
    EXPECT_EQ(videoFormatSelector(MediaQuality::best),
              QStringLiteral("bestvideo[vcodec!=none]+bestaudio/best[vcodec!=none]/best[height>=1]"));
    // The selector alone ends with the height limit. The unlimited alternatives seen in the 720
    // download line are added when that line is built.
    EXPECT_EQ(videoFormatSelector(MediaQuality::q1080),
              QStringLiteral("bestvideo[height<=1080][vcodec!=none]+bestaudio/best[height<=1080][vcodec!=none]"));
    EXPECT_EQ(videoFormatSelector(MediaQuality::q360),
              QStringLiteral("bestvideo[height<=360][vcodec!=none]+bestaudio/best[height<=360][vcodec!=none]"));

    // Zero and negative counts fall back to 3, 7 passes unchanged and 25 is held down to 10.
    EXPECT_EQ(retriesArgument(0), QStringLiteral("3"));
    EXPECT_EQ(retriesArgument(-4), QStringLiteral("3"));
    EXPECT_EQ(retriesArgument(7), QStringLiteral("7"));
    EXPECT_EQ(retriesArgument(25), QStringLiteral("10"));

    // The bell character and the zero-width space disappear without leaving a blank in their
    // place, and the blanks at both ends are trimmed.
    EXPECT_EQ(searchTarget(QStringLiteral("  gatos\u0007 fofos\u200B \n")), QStringLiteral("ytsearch1:gatos fofos"));
    EXPECT_EQ(searchTarget(QString()), QStringLiteral("ytsearch1:"));
    // 300 user-perceived characters, each two code units (an "e" and a combining
    // accent): the first 200 characters are kept whole.
    QString accented;
    for (int i = 0; i < 300; ++i)
        accented += QStringLiteral("e\u0301");
    // 200 characters of two code units are 400 units. A cut at 200 units would keep only 100
    // characters, and one at an odd unit would part a letter from its accent.
    EXPECT_EQ(searchTarget(accented), QStringLiteral("ytsearch1:") + accented.left(400));
}

TEST(SocialPlatformDetect, TheFirstKnownDomainAnywhereElseALinkOrWords)
{
    // Blanks at the ends and letter case do not count. Where two domains occur, the one standing
    // first in the text wins, as with youtu.be before instagram.com. A single slash turns
    // "Example.org" from words into a link, yet "ep.1/2" stays words, so a slash alone is not
    // enough. Blank text gives other and not search, which would otherwise look for nothing.
    const std::pair<const char *, SocialPlatform> cases[] = {
        {"  HTTPS://WWW.YouTube.com/watch?v=1\n", SocialPlatform::youtube},
        {"https://youtu.be/x?ref=instagram.com", SocialPlatform::youtube},
        {"https://www.instagram.com/p/C1/?tiktok.com", SocialPlatform::instagram},
        {"https://vm.tiktok.com/abc", SocialPlatform::tiktok},
        {"https://twitter.com/a/status/1", SocialPlatform::twitter},
        {"https://box.com/file", SocialPlatform::twitter}, // ends with the five characters of X's domain
        {"https://example.org/v.mp4", SocialPlatform::other},
        {"   ", SocialPlatform::other},
        // A link typed without its scheme is a link, never words to search for.
        {"example.org/video/1", SocialPlatform::other},
        {"example.org/v.mp4", SocialPlatform::other},
        {"Example.org/", SocialPlatform::other},
        {"example.org?v=1", SocialPlatform::other},
        {" www.Example.org ", SocialPlatform::other},
        {"//example.org/v.mp4", SocialPlatform::other},
        {"192.168.0.9/v.mp4", SocialPlatform::other},
        {"youtube.com/watch?v=1", SocialPlatform::youtube},
        {"gatos fofos", SocialPlatform::search},
        {"tutorial python 3.12", SocialPlatform::search},
        {"ratio 16:9.5", SocialPlatform::search},
        // A word with a dot is a word: only a path, "www." or a platform's host
        // makes a text without its scheme a link.
        {"will.i.am", SocialPlatform::search},
        {"Mr.Bean", SocialPlatform::search},
        {"ep.1", SocialPlatform::search},
        {"ep.1/2", SocialPlatform::search},
        {" Example.org ", SocialPlatform::search},
        {"will.i.am ao vivo", SocialPlatform::search},
    };
    for (const auto &[text, platform] : cases)
        EXPECT_EQ(SocialPlatforms::detect(QString::fromUtf8(text)), platform) << text;
}
