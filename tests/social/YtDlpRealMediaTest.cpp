// The runner with the build's real yt-dlp and ffmpeg against a loopback media
// server: an MP4 file, an HLS stream made here with ffmpeg, MP3 conversions of
// both, names made from hostile titles, stops at every stage (checked in the
// process table), no unfinished file under a final name, and yt-dlp's real
// failure texts classified.
#include "LoopbackMediaHost.h"
#include "MediaToolsFixture.h"

#include "social/SocialDownloadManager.h"
#include "social/SocialWorkingFolders.h"
#include "social/YtDlpFailureText.h"
#include "social/YtDlpOptionSupport.h"
#include "social/YtDlpService.h"
#include "support/AwaitTask.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>

using namespace kovi::test;

namespace {

// Media made once for the whole suite with the real ffmpeg.
struct MediaFiles {
    QTemporaryDir folder;
    QByteArray clip;                  // 3 s of H.264 and AAC in MP4
    QByteArray webm;                  // 2 s of VP9 and Opus in WebM
    QByteArray longAudio;             // 10 min of AAC, long to convert
    std::map<std::string, QByteArray> hls; // playlist and segments
    // Set as the last step of makeMedia(), so a failed attempt is made again by the next test
    // instead of serving empty files.
    bool made = false;
};

// One instance for the whole process, shared by every test in it. The child process that the kill
// test starts has its own and makes the media again.
MediaFiles &media()
{
    static MediaFiles files;
    return files;
}

// Gives false when ffmpeg does not start, takes longer than two minutes or exits with an error.
// The -y lets it overwrite a file left by an earlier attempt without asking.
bool runFfmpeg(const QString &ffmpeg, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(ffmpeg, QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")}
                              + arguments);
    return process.waitForFinished(120000) && process.exitCode() == 0;
}

// An unreadable file gives the same empty result as an empty one. The scans of /proc rely on this,
// since a process can vanish between the listing and the read.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Escaping keeps quotes and angle brackets in the title from ending the attribute or the tag. The
// single arg() call fills both places and does not look for markers again in the inserted text, so
// a title with percent signs arrives as given.
QString pageWithVideo(const QString &title)
{
    return QStringLiteral("<html><head><title>%1</title><meta property=\"og:title\" content=\"%1\"></head>"
                          "<body><video src=\"/clip.mp4\"></video></body></html>")
        .arg(title.toHtmlEscaped());
}

// The link and the token are taken by value because the coroutine outlives the caller's
// expression. The service is a reference and must outlive the task. Dropping the result gives the
// three wrappers one return type, which the stop test needs.
QCoro::Task<void> fetchOnly(YtDlpService &service, QString link, std::stop_token stop)
{
    co_await service.fetchInfo(link, stop);
}

QCoro::Task<void> probeOnly(YtDlpService &service, SocialDownloadItem item, std::stop_token stop)
{
    co_await service.probeFileName(item, stop);
}

// The counter is used through a pointer for as long as the download runs, so it must outlive the
// task.
QCoro::Task<void> downloadOnly(YtDlpService &service, SocialDownloadItem item, std::atomic<int> *progressEvents,
                               std::stop_token stop)
{
    co_await service.download(item, [progressEvents](const YtDlpProgress &) { progressEvents->fetch_add(1); }, stop);
}

// Owns the task while it runs and raises the flag after it has ended, stopped or not. The flag is
// shared, so it stays valid even if a failed assertion makes the waiting code return first.
QCoro::Task<void> markEnded(QCoro::Task<void> task, std::shared_ptr<bool> ended)
{
    co_await task;
    *ended = true;
}

// Gives each test a fresh server, destination and runner, while the media bytes are reused. The
// runner's start callback collects process ids, and survivors() later looks those groups up in
// /proc to tell whether anything outlived its run.
class YtDlpRealMediaTest : public MediaToolsFixture {
protected:
    void SetUp() override
    {
        MediaToolsFixture::SetUp();
        ASSERT_FALSE(realBundledFolder().isEmpty()) << "the build has no bundled tools folder";
        // The tools inherit this environment. With a proxy configured on the machine, requests for
        // the loopback server would otherwise go to the proxy; both spellings are set because
        // programs differ in which one they read.
        qputenv("no_proxy", "127.0.0.1,localhost");
        qputenv("NO_PROXY", "127.0.0.1,localhost");
        startWithRealTools();
        YtDlpOptionSupport::resetForTesting();
        // An ASSERT inside makeMedia() leaves makeMedia() alone, so this wrapper is what stops
        // SetUp from serving empty media.
        ASSERT_NO_FATAL_FAILURE(makeMedia());
        host.add("/clip.mp4", media().clip, "video/mp4");
        host.add("/long.m4a", media().longAudio, "audio/mp4");
        host.add("/clip.webm", media().webm, "video/webm");
        for (const auto &[name, bytes] : media().hls)
            host.add("/hls/" + name, bytes,
                     name.ends_with(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t");
        // The space, the accented letter and the percent sign are deliberate: yt-dlp gives "%" a
        // meaning in output templates, so every download into this folder also checks that the
        // path is taken literally.
        destination = root.filePath(QStringLiteral("Downloads/Mídias 100%"));
        QDir().mkpath(destination);
    }

    void TearDown() override
    {
        // The service goes first, so its runs are over before the survivors are counted. It must
        // also go while groupsMutex and groups exist: they are declared after it, so plain member
        // destruction would remove them first, and the start callback uses both.
        service.reset();
        EXPECT_EQ(survivors(), QStringList()) << "a yt-dlp or ffmpeg outlived its run";
        MediaToolsFixture::TearDown();
    }

    // Needs the manager to be set up with the real tools. It writes into the shared temporary
    // folder, reads the results into memory and does nothing once that has succeeded in this
    // process.
    void makeMedia()
    {
        MediaFiles &files = media();
        if (files.made)
            return;
        const QString ffmpegPath = manager->toolPath(ffmpeg);
        const QString folder = files.folder.path();
        ASSERT_TRUE(runFfmpeg(ffmpegPath,
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=duration=3:size=160x120:rate=15"), QStringLiteral("-f"),
                               QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=3"),
                               QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"),
                               QStringLiteral("aac"), QStringLiteral("-shortest"), QStringLiteral("clip.mp4")},
                              folder));
        // At 24 kbit/s, 600 seconds come to about 1.8 MB: quick to download, yet long enough to
        // convert that a stop or a kill can land in the middle.
        ASSERT_TRUE(runFfmpeg(ffmpegPath,
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=duration=600"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                               QStringLiteral("-b:a"), QStringLiteral("24k"), QStringLiteral("long.m4a")},
                              folder));
        // The realtime deadline and the high cpu-used value trade picture quality for encoding
        // speed, which is all a test clip needs.
        ASSERT_TRUE(runFfmpeg(ffmpegPath,
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=duration=2:size=160x120:rate=15"), QStringLiteral("-f"),
                               QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=2"),
                               QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"), QStringLiteral("-deadline"),
                               QStringLiteral("realtime"), QStringLiteral("-cpu-used"), QStringLiteral("8"),
                               QStringLiteral("-c:a"), QStringLiteral("libopus"), QStringLiteral("-shortest"),
                               QStringLiteral("clip.webm")},
                              folder));
        // ffmpeg writes the playlist and segments into this folder but does not create it.
        QDir().mkpath(folder + QStringLiteral("/hls"));
        // Segments can be cut at key frames alone. With 15 frames a second, "-g 15" puts one at
        // every second, so four seconds split into one-second segments; a longer key frame
        // distance could leave a single segment and no middle one to break.
        ASSERT_TRUE(runFfmpeg(ffmpegPath,
                              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc=duration=4:size=160x120:rate=15"), QStringLiteral("-f"),
                               QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=4"),
                               QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-g"),
                               QStringLiteral("15"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                               QStringLiteral("-shortest"), QStringLiteral("-f"), QStringLiteral("hls"),
                               QStringLiteral("-hls_time"), QStringLiteral("1"),
                               QStringLiteral("-hls_playlist_type"), QStringLiteral("vod"),
                               QStringLiteral("-hls_segment_filename"), QStringLiteral("hls/seg%d.ts"),
                               QStringLiteral("hls/stream.m3u8")},
                              folder));
        files.clip = fileBytes(folder + QStringLiteral("/clip.mp4"));
        files.longAudio = fileBytes(folder + QStringLiteral("/long.m4a"));
        files.webm = fileBytes(folder + QStringLiteral("/clip.webm"));
        // The keys are bare file names, which match the relative names in the playlist once SetUp
        // serves them under /hls/.
        for (const QString &name : QDir(folder + QStringLiteral("/hls")).entryList(QDir::Files))
            files.hls[name.toStdString()] = fileBytes(folder + QStringLiteral("/hls/") + name);
        ASSERT_FALSE(files.clip.isEmpty());
        ASSERT_TRUE(files.hls.count("stream.m3u8"));
        // With seg2 present, seg1 has a segment on both sides, which the test with the broken
        // segment depends on.
        ASSERT_TRUE(files.hls.count("seg2.ts")) << "the stream has middle segments";
        ASSERT_FALSE(files.webm.isEmpty());
        files.made = true;
    }

    // Built on first use and kept until TearDown. The setup holds plain pointers to the manager,
    // the defaults and the permit, so the fixture must keep those alive for as long as the
    // service.
    YtDlpService &runner()
    {
        if (!service) {
            YtDlpService::Setup setup;
            setup.tools = manager.get();
            setup.defaults = defaults.get();
            setup.metadataPermit = &permit;
            // The id of a started process is kept as the id of its group, which is how survivors()
            // and groupConvertsWithFfmpeg() look it up. The lock keeps this apart from their
            // reads.
            setup.onStarted = [this](pid_t pid, const QString &) {
                std::lock_guard lock(groupsMutex);
                groups.push_back(pid);
            };
            service = std::make_unique<YtDlpService>(setup);
        }
        return *service;
    }

    // The link stands in as the title, so a file name with "clip" in it shows that the name came
    // from yt-dlp and not from the item.
    SocialDownloadItem item(const QString &url, MediaFormat format)
    {
        SocialDownloadItem made;
        made.url = url;
        made.title = url;
        made.platform = SocialPlatforms::detect(url);
        made.format = format;
        made.destinationPath = destination;
        return made;
    }

    struct Downloaded {
        // Starts as an error, so a download that hits the time limit still holds a readable result
        // and fails the callers' check for a path.
        YtDlpResult<QString> result = YtDlpError::cancelled();
        std::vector<YtDlpProgress> progress;
    };

    // Waits up to four minutes and gathers the events in the order they arrive. An empty outer
    // optional means the wait ran out; a failure reported by yt-dlp is inside the result instead.
    Downloaded download(const SocialDownloadItem &made)
    {
        Downloaded done;
        std::optional<YtDlpResult<QString>> result = awaitTask(
            runner().download(made, [&](const YtDlpProgress &progress) { done.progress.push_back(progress); }), 240000);
        EXPECT_TRUE(result.has_value()) << "the download did not end";
        if (result)
            done.result = *result;
        return done;
    }

    // The last event must be exactly 1.0 and those between the first and the last stay at or below
    // 0.99 with no path. With four events, indexes 1 and 2 are held to the cap and index 3 must be
    // the finish. The size check also guards the call to back().
    static void expectProgressInOrder(const std::vector<YtDlpProgress> &progress)
    {
        ASSERT_GE(progress.size(), 2u);
        for (size_t i = 1; i + 1 < progress.size(); ++i) {
            EXPECT_LE(progress[i].percent, 0.99);
            EXPECT_FALSE(progress[i].filePath);
        }
        EXPECT_DOUBLE_EQ(progress.back().percent, 1.0);
    }

    // Processes of any group the runner started, and any process at all whose
    // command line names this test's folder (an orphan that left its group),
    // still running or, with `unreaped`, also ended but never reaped.
    QStringList survivors(bool unreaped = true)
    {
        QStringList found;
        // The list is copied under the lock and scanned without it, so a run that starts meanwhile
        // is not held up by the walk through /proc.
        std::vector<pid_t> started;
        {
            std::lock_guard lock(groupsMutex);
            started = groups;
        }
        for (pid_t group : started) {
            if ((unreaped ? membersOfGroupLeftBehind(group) : liveMembersOfGroup(group)) > 0)
                found << QStringLiteral("group %1").arg(group);
        }
        // Command lines in /proc are raw bytes, so the folder is compared in the encoding used for
        // file names.
        const QByteArray marker = QFile::encodeName(root.path());
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const int pid = entry.toInt(&numeric);
            // Entries such as "self" are no process ids, and the test process itself is not a
            // survivor.
            if (!numeric || pid == ::getpid())
                continue;
            // Arguments are separated by zero bytes, which the report below turns into spaces. A
            // process that has ended but was not reaped has an empty command line here, so it is
            // the group scan above that reveals it.
            const QByteArray commandLine = fileBytes(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
            if (commandLine.contains(marker) && (unreaped ? processLeftBehind(pid) : processAlive(pid)))
                found << QString::fromLocal8Bit(commandLine).replace(QChar(0), QLatin1Char(' '));
        }
        return found;
    }

    // Looks for an ffmpeg that belongs to one of the started groups, so a conversion run by
    // another program on the machine does not count as the stage being reached.
    bool groupConvertsWithFfmpeg()
    {
        std::vector<pid_t> started;
        {
            std::lock_guard lock(groupsMutex);
            started = groups;
        }
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray stat = fileBytes(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            // The process name stands in parentheses and may itself contain spaces or a closing
            // one, so the last ")" is the dependable end of it.
            const qsizetype close = stat.lastIndexOf(')');
            if (close < 0 || !stat.left(close).contains("(ffmpeg"))
                continue;
            // The conversion itself, not yt-dlp's quick look at ffmpeg's version.
            const QByteArray commandLine = fileBytes(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
            if (!commandLine.contains("libmp3lame"))
                continue;
            // Skipping ") " makes the state field 0, the parent field 1 and the process group
            // field 2. For "812 (ffmpeg) S 800 800 ..." the list begins S, 800, 800, and the
            // second 800 is compared with the started groups.
            const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
            for (pid_t group : started) {
                if (fields.size() > 2 && fields.at(2).toInt() == group)
                    return true;
            }
        }
        return false;
    }

    // Hidden entries and folders are included, so working files left in the destination make the
    // comparison fail. QDir sorts by name by default, which the expected lists rely on.
    QStringList finishedFiles() const
    {
        return QDir(destination).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Every entry below `folder`, as paths relative to it (links not followed).
    static QStringList treeOf(const QString &folder)
    {
        QStringList entries;
        QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
            entries << QDir(folder).relativeFilePath(walk.next());
        // The iterator promises no order, so sorting is what lets two listings be compared.
        entries.sort();
        return entries;
    }

    // What sits beside the private home: yt-dlp once wrote "$HOME (1)…" there.
    static QStringList besideHome()
    {
        // Lists the home folder itself and every neighbour whose name begins with its name. Tests
        // compare the list before and after a run, so what was already there does no harm.
        const QFileInfo home(QDir::homePath());
        return home.dir().entryList({home.fileName() + QLatin1Char('*')},
                                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    LoopbackMediaHost host;
    QString destination;
    // The stop test expects this to be back at zero in use after each stopped run; a permit that
    // was kept would show there.
    AsyncSemaphore permit{1};
    std::unique_ptr<YtDlpService> service;
    std::mutex groupsMutex;
    std::vector<pid_t> groups;
};

}

TEST_F(YtDlpRealMediaTest, AnMp4FileItsInformationItsNameAndItsMp3)
{
    const QString link = host.url("/clip.mp4");
    const std::optional<YtDlpResult<MediaInfo>> info = awaitTask(runner().fetchInfo(link), 240000);
    ASSERT_TRUE(info && std::holds_alternative<MediaInfo>(*info));
    // A bare media file carries no page title, so yt-dlp takes both title and id from the file
    // name. That is why the saved name is "clip_clip".
    EXPECT_EQ(std::get<MediaInfo>(*info).title, QStringLiteral("clip"));
    EXPECT_EQ(std::get<MediaInfo>(*info).videoID, QStringLiteral("clip"));

    const SocialDownloadItem video = item(link, MediaFormat::video);
    // The outer optional is empty when the wait runs out, the inner one when the probe finds no
    // name; both need a check before the name is read.
    const std::optional<std::optional<QString>> name = awaitTask(runner().probeFileName(video), 240000);
    ASSERT_TRUE(name && name->has_value());
    EXPECT_EQ(**name, QStringLiteral("clip_clip.mp4"));

    const Downloaded mp4 = download(video);
    // The streamed part is evaluated on failure alone, when the result holds the error, so this
    // std::get does not throw on a success.
    ASSERT_TRUE(std::holds_alternative<QString>(mp4.result)) << std::get<YtDlpError>(mp4.result).description().toStdString();
    EXPECT_EQ(std::get<QString>(mp4.result), QDir(destination).filePath(QStringLiteral("clip_clip.mp4")));
    // Byte equality shows that a source already in MP4 is saved as served, with no conversion on
    // the way.
    EXPECT_EQ(fileBytes(std::get<QString>(mp4.result)), media().clip);
    expectProgressInOrder(mp4.progress);

    const Downloaded mp3 = download(item(link, MediaFormat::audioOnly));
    ASSERT_TRUE(std::holds_alternative<QString>(mp3.result)) << std::get<YtDlpError>(mp3.result).description().toStdString();
    EXPECT_EQ(std::get<QString>(mp3.result), QDir(destination).filePath(QStringLiteral("clip_clip.mp3")));
    const QByteArray audio = fileBytes(std::get<QString>(mp3.result));
    // An MP3 opens with an ID3 tag or directly with an audio frame, whose first byte is 0xFF.
    EXPECT_TRUE(audio.startsWith("ID3") || (audio.size() > 2 && uchar(audio[0]) == 0xFF)) << "not an MP3";
    expectProgressInOrder(mp3.progress);
    EXPECT_EQ(finishedFiles(), (QStringList{QStringLiteral("clip_clip.mp3"), QStringLiteral("clip_clip.mp4")}))
        << "working files were left behind";
}

TEST_F(YtDlpRealMediaTest, AnHlsStreamAsVideoAndAsMp3)
{
    const QString link = host.url("/hls/stream.m3u8");
    const Downloaded video = download(item(link, MediaFormat::video));
    ASSERT_TRUE(std::holds_alternative<QString>(video.result))
        << std::get<YtDlpError>(video.result).description().toStdString();
    EXPECT_TRUE(std::get<QString>(video.result).endsWith(QStringLiteral(".mp4")));
    // The segments are joined into a new container, so there are no original bytes to compare
    // with; the size shows that the file has content.
    EXPECT_GT(QFileInfo(std::get<QString>(video.result)).size(), 1000);
    expectProgressInOrder(video.progress);

    const Downloaded audio = download(item(link, MediaFormat::audioOnly));
    ASSERT_TRUE(std::holds_alternative<QString>(audio.result))
        << std::get<YtDlpError>(audio.result).description().toStdString();
    EXPECT_TRUE(std::get<QString>(audio.result).endsWith(QStringLiteral(".mp3")));
    EXPECT_GT(QFileInfo(std::get<QString>(audio.result)).size(), 1000);
    // The count includes hidden entries and folders, so fragments left in the destination would
    // raise it above two.
    EXPECT_EQ(finishedFiles().size(), 2);
}

TEST_F(YtDlpRealMediaTest, HostileTitlesGiveSafeNamesThatFit)
{
    // This comes to 279 bytes in UTF-8 but just 176 characters, since each of the hundred letters
    // takes two bytes and the emoji four. A limit counted in characters would let through a name
    // too long for the file system.
    const QString title = QStringLiteral("%(id)s / 50% 🎬 ") + QString(100, QChar(0x00E7)) + QStringLiteral(" ")
        + QString(60, QLatin1Char('x'));
    ASSERT_GT(title.toUtf8().size(), 250);
    host.add("/page.html", pageWithVideo(title).toUtf8(), "text/html; charset=utf-8");
    const SocialDownloadItem page = item(host.url("/page.html"), MediaFormat::video);

    const std::optional<std::optional<QString>> probed = awaitTask(runner().probeFileName(page), 240000);
    ASSERT_TRUE(probed && probed->has_value());
    const Downloaded done = download(page);
    ASSERT_TRUE(std::holds_alternative<QString>(done.result))
        << std::get<YtDlpError>(done.result).description().toStdString();
    const QFileInfo file(std::get<QString>(done.result));
    EXPECT_EQ(file.absolutePath(), QDir(destination).absolutePath()) << "the title's slash made a folder";
    EXPECT_EQ(file.fileName(), **probed) << "the probe named another file";
    // The text "%(id)s" has the form of a yt-dlp template field. Finding it unchanged shows that
    // the title was not expanded a second time.
    EXPECT_TRUE(file.fileName().startsWith(QStringLiteral("%(id)s"))) << file.fileName().toStdString();
    // Common Linux file systems limit a name to 255 bytes, not characters, and the extension
    // counts too.
    EXPECT_LE(file.fileName().toUtf8().size(), 255);
    EXPECT_EQ(fileBytes(file.filePath()), media().clip);
}

TEST_F(YtDlpRealMediaTest, StopsAtEachStageEndYtDlpAndFfmpegAndLeaveNoFileUnderAFinalName)
{
    // Starts a run, waits for the given stage, requests the stop and then checks in turn that the
    // processes die, the task ends, the children are reaped and the permit is free. Its ASSERTs
    // leave this lambda alone, so the following stages are still tried.
    const auto stopAfter = [&](const std::function<QCoro::Task<void>(std::stop_token)> &start,
                               const std::function<bool()> &stageReached) {
        std::stop_source stop;
        {
            // Groups of earlier runs must go, or groupStarted would be true before this run has
            // started anything.
            std::lock_guard lock(groupsMutex);
            groups.clear();
        }
        auto ended = std::make_shared<bool>(false);
        // The coroutine starts at once and goes on after the returned task object is dropped; the
        // shared flag is what tells that it has ended.
        markEnded(start(stop.get_token()), ended);
        ASSERT_TRUE(waitUntil(stageReached, 240000)) << "the stage was never reached";
        stop.request_stop();
        // Counts living processes alone, because a child may be dead for a moment before the
        // runner reaps it. The stricter check follows once the task has ended.
        EXPECT_TRUE(waitUntil([&] { return survivors(false).isEmpty(); }, 2000))
            << "still running 2 s after the stop: " << survivors(false).join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(waitUntil([&] { return *ended; }, 10000));
        // Once the run has ended, its children are reaped too.
        EXPECT_EQ(survivors(), QStringList());
        EXPECT_EQ(permit.inUse(), 0);
    };
    const auto groupStarted = [&] {
        std::lock_guard lock(groupsMutex);
        return !groups.empty();
    };

    // Information and name runs wait on a server that does not answer.
    host.server->setLatency(std::chrono::seconds(60));
    const QString link = host.url("/clip.mp4");
    // A started process is not enough: the request count shows that yt-dlp has got as far as
    // waiting for the server.
    stopAfter([&](std::stop_token stop) { return fetchOnly(runner(), link, stop); },
              [&] { return groupStarted() && host.server->requestCount() > 0; });
    // The count keeps growing over the test, so without this starting point the next stage would
    // seem reached before the probe had sent a request.
    const int requestsBefore = host.server->requestCount();
    const SocialDownloadItem video = item(link, MediaFormat::video);
    stopAfter([&](std::stop_token stop) { return probeOnly(runner(), video, stop); },
              [&] { return groupStarted() && host.server->requestCount() > requestsBefore; });
    // Without this, the downloads below would also be held for a minute on every request.
    host.server->setLatency(std::chrono::milliseconds(0));

    // A download in the middle of its bytes: nothing under the final name, and
    // the next run of the item downloads the whole file.
    host.server->setBodyFaults(fakes::BodyFaults{-1, -1, 8000}, -1);
    std::atomic<int> progressEvents{0};
    // Two events show that the transfer is under way, so the stop does not merely catch the start
    // of the process.
    stopAfter([&](std::stop_token stop) { return downloadOnly(runner(), video, &progressEvents, stop); },
              [&] { return progressEvents.load() >= 2; });
    EXPECT_TRUE(finishedFiles().isEmpty()) << finishedFiles().join(QLatin1Char(' ')).toStdString();
    host.server->setBodyFaults(fakes::BodyFaults{}, -1);
    const Downloaded again = download(video);
    ASSERT_TRUE(std::holds_alternative<QString>(again.result));
    // Equal bytes show that what the stopped run had fetched did not end up as a short or damaged
    // file.
    EXPECT_EQ(fileBytes(std::get<QString>(again.result)), media().clip);

    // A conversion with ffmpeg at work.
    std::atomic<int> audioEvents{0};
    const SocialDownloadItem audio = item(host.url("/long.m4a"), MediaFormat::audioOnly);
    stopAfter([&](std::stop_token stop) { return downloadOnly(runner(), audio, &audioEvents, stop); },
              [&] { return groupConvertsWithFfmpeg(); });
    // The MP4 comes from the completed download above and must still be there; an MP3 or a working
    // file beside it would fail the comparison.
    EXPECT_EQ(finishedFiles(), QStringList{QStringLiteral("clip_clip.mp4")}) << "a cut conversion was left behind";
}

TEST_F(YtDlpRealMediaTest, YtDlpsOwnFailureTextsBecomeTheirMessages)
{
    host.add("/plain.html", "<html><head><title>Sem vídeo</title></head><body>nada</body></html>",
             "text/html; charset=utf-8");
    struct Case {
        QString link;
        QString expected;
    };
    // A missing file, a page without media, a refused connection and a name that cannot be
    // resolved. The last two share one message, and ".invalid" is a reserved ending that no public
    // name uses. The unsupported link keeps yt-dlp's own words, without the "ERROR: " marker.
    const std::vector<Case> cases = {
        // ERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found (caused by ...); please
        // report this issue on ...
        {host.url("/missing.mp4"),
         QStringLiteral("Esse conteúdo não está disponível, foi removido ou o link não é público.")},
        // ERROR: Unsupported URL: http://127.0.0.1:<port>/plain.html
        {host.url("/plain.html"), QStringLiteral("Unsupported URL: ") + host.url("/plain.html")},
        // ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 111] Connection refused> ...
        {QStringLiteral("http://127.0.0.1:9/x.mp4"),
         QStringLiteral("Falha de conexão durante o download. Verifique a internet e tente novamente.")},
        // A name that never resolves, as every name does offline:
        // ERROR: [generic] Unable to download webpage: <urlopen error [Errno -2] Name or service not known> ...
        {QStringLiteral("http://kovi-sem-rede.invalid/x.mp4"),
         QStringLiteral("Falha de conexão durante o download. Verifique a internet e tente novamente.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        const std::optional<YtDlpResult<MediaInfo>> info = awaitTask(runner().fetchInfo(c.link), 240000);
        ASSERT_TRUE(info && std::holds_alternative<YtDlpError>(*info));
        // The comparison covers the beginning alone, so a description may carry more text after
        // the expected message.
        EXPECT_TRUE(std::get<YtDlpError>(*info).description().startsWith(c.expected))
            << std::get<YtDlpError>(*info).description().toStdString();
    }
}

// yt-dlp expands "$VAR" in output paths and, with "--windows-filenames",
// rewrites ": ? * | < > \"" and a trailing dot or space in every folder of them:
// each of these folders must still receive the files itself, and nothing may
// appear anywhere else.
TEST_F(YtDlpRealMediaTest, FoldersYtDlpWouldRewriteReceiveTheMp4AndTheMp3Directly)
{
    const QString link = host.url("/clip.mp4");
    // The whole tree under the root is recorded first, so the final comparison finds a stray file
    // wherever it lands and not just in the chosen folders.
    const QStringList before = treeOf(root.path());
    const QStringList homeBefore = besideHome();
    QStringList expected = before;
    for (const QString &folder : {QStringLiteral("dol$HOME"), QStringLiteral("colon: x"),
                                  QStringLiteral("ends in a dot.")}) {
        SCOPED_TRACE(folder.toStdString());
        // Neither "out" nor the folder is created here; the download has to make them, with
        // exactly this name.
        const QString chosen = root.filePath(QStringLiteral("out/") + folder);
        for (const MediaFormat format : {MediaFormat::video, MediaFormat::audioOnly}) {
            SocialDownloadItem made = item(link, format);
            made.destinationPath = chosen;
            const Downloaded done = download(made);
            ASSERT_TRUE(std::holds_alternative<QString>(done.result))
                << std::get<YtDlpError>(done.result).description().toStdString();
            const QString name = format == MediaFormat::video ? QStringLiteral("clip_clip.mp4")
                                                              : QStringLiteral("clip_clip.mp3");
            EXPECT_EQ(std::get<QString>(done.result), QDir(chosen).filePath(name));
            // The finishing event carries the same path as the result, so a listener that follows
            // progress alone learns the real location.
            EXPECT_EQ(done.progress.back().filePath, std::get<QString>(done.result));
            EXPECT_GT(QFileInfo(QDir(chosen).filePath(name)).size(), 1000);
            expected << QStringLiteral("out/") + folder + QLatin1Char('/') + name;
        }
        // The listing contains folders as well as files, so each chosen folder needs its own
        // entry. Three folders with two files each, plus "out", add ten entries.
        expected << QStringLiteral("out/") + folder;
    }
    expected << QStringLiteral("out");
    expected.removeDuplicates();
    expected.sort();
    // Equality works both ways: a file that is missing and one that nobody expected both fail
    // here.
    EXPECT_EQ(treeOf(root.path()), expected) << "a file or folder appeared where no one chose it";
    EXPECT_EQ(besideHome(), homeBefore);
}

// A chosen name (the "rename" answer's) is the file's name as it stands: a
// title like "${HOME}" stays text, in the destination.
TEST_F(YtDlpRealMediaTest, AChosenNameIsTakenLiterallyAndStaysInTheDestination)
{
    host.add("/home.html", pageWithVideo(QStringLiteral("${HOME}")).toUtf8(), "text/html; charset=utf-8");
    const QStringList homeBefore = besideHome();
    for (const MediaFormat format : {MediaFormat::video, MediaFormat::audioOnly}) {
        SocialDownloadItem made = item(host.url("/home.html"), format);
        // Both names hold "${HOME}" and the second also starts with "~", two forms that path
        // expansion would turn into the home folder.
        made.customOutputName = format == MediaFormat::video ? QStringLiteral("${HOME} (1)_page-1 (2).mp4")
                                                             : QStringLiteral("~${HOME} (2).mp3");
        const std::optional<std::optional<QString>> probed = awaitTask(runner().probeFileName(made), 240000);
        ASSERT_TRUE(probed && probed->has_value());
        // The probe must return the chosen name unchanged. If it named another file, the check for
        // an existing one would look in the wrong place.
        EXPECT_EQ(**probed, *made.customOutputName) << "the name the conflict check looks at";
        const Downloaded done = download(made);
        ASSERT_TRUE(std::holds_alternative<QString>(done.result))
            << std::get<YtDlpError>(done.result).description().toStdString();
        EXPECT_EQ(std::get<QString>(done.result), QDir(destination).filePath(*made.customOutputName));
    }
    // "$" sorts before "~", which fixes the order of this list.
    EXPECT_EQ(finishedFiles(), (QStringList{QStringLiteral("${HOME} (1)_page-1 (2).mp4"),
                                            QStringLiteral("~${HOME} (2).mp3")}));
    EXPECT_EQ(besideHome(), homeBefore);
}

// A file named ".mp4" is an MP4, whatever container the site serves.
TEST_F(YtDlpRealMediaTest, AVp9AndOpusSourceIsSavedAsARealMp4)
{
    const Downloaded done = download(item(host.url("/clip.webm"), MediaFormat::video));
    ASSERT_TRUE(std::holds_alternative<QString>(done.result))
        << std::get<YtDlpError>(done.result).description().toStdString();
    EXPECT_EQ(std::get<QString>(done.result), QDir(destination).filePath(QStringLiteral("clip_clip.mp4")));
    const QByteArray bytes = fileBytes(std::get<QString>(done.result));
    // An MP4 begins with a four-byte length followed by the type "ftyp", hence the offset of 4. A
    // WebM file that was merely renamed would fail here.
    EXPECT_EQ(bytes.mid(4, 4), QByteArray("ftyp")) << "not an MP4: starts with " << bytes.left(8).toHex().toStdString();
    EXPECT_EQ(finishedFiles(), QStringList{QStringLiteral("clip_clip.mp4")});
}

// A middle segment that stops part-way each time it is fetched, or that is
// missing: the run fails, nothing is left under a final name, and the next run
// downloads again rather than taking a cut file for a finished one.
TEST_F(YtDlpRealMediaTest, AnHlsSegmentThatNeverArrivesWholeLeavesNoFileAndIsNotDoneOnTheNextRun)
{
    struct Case {
        const char *what;
        fakes::FaultAction fault;
    };
    const QString connectionFailure =
        QStringLiteral("Falha de conexão durante o download. Verifique a internet e tente novamente.");
    fakes::FaultAction stalled;
    // The segment's answer breaks off after 1000 bytes, so yt-dlp receives data but not the whole
    // of it.
    stalled.bodyFaults.cutAfterBytes = 1000;
    fakes::FaultAction missing;
    missing.status = 404;
    missing.body = "Not Found";
    const QString link = host.url("/hls/stream.m3u8");
    for (const Case &c : {Case{"stops part-way", stalled}, Case{"missing", missing}}) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's rule, so that each kind of fault is tested alone.
        host.server->clearFaults();
        // Segment names count from zero, so seg1 is the second fragment, the one yt-dlp's message
        // calls "fragment 2".
        host.server->addFault(fakes::FaultRule{fakes::RequestMatch{"GET", "/hls/seg1.ts", {}, std::nullopt}, 0, -1,
                                               c.fault});
        for (const MediaFormat format : {MediaFormat::video, MediaFormat::audioOnly}) {
            // The second run meets whatever the first one left. If a cut file were taken as
            // finished, this run would report success. Two faults, two formats and two runs make
            // eight downloads that must fail.
            for (int run = 1; run <= 2; ++run) {
                SCOPED_TRACE(run);
                const Downloaded done = download(item(link, format));
                ASSERT_TRUE(std::holds_alternative<YtDlpError>(done.result))
                    << "reported as done: " << std::get<QString>(done.result).toStdString();
                // yt-dlp's "fragment 2 not found, unable to continue", in the user's words.
                EXPECT_EQ(std::get<YtDlpError>(done.result).description(), connectionFailure);
                EXPECT_EQ(finishedFiles(), QStringList()) << "left under a final name";
            }
        }
    }
    // With the fault gone the same link must succeed, which shows that the failures came from the
    // segment and that eight failed runs do not block a good one.
    host.server->clearFaults();
    const Downloaded whole = download(item(link, MediaFormat::video));
    ASSERT_TRUE(std::holds_alternative<QString>(whole.result))
        << std::get<YtDlpError>(whole.result).description().toStdString();
    EXPECT_EQ(finishedFiles(), QStringList{QStringLiteral("stream_stream.mp4")});
}

// The process the test below kills: an MP3 conversion that runs until then.
TEST_F(YtDlpRealMediaTest, DISABLED_ConvertsAnMp3UntilKilled)
{
    std::atomic<int> events{0};
    // No stop is requested through this source, so the run ends by the kill or by itself.
    std::stop_source never;
    auto ended = std::make_shared<bool>(false);
    markEnded(downloadOnly(runner(), item(host.url("/long.m4a"), MediaFormat::audioOnly), &events, never.get_token()),
              ended);
    // Keeps the process up for ten minutes, longer than the four that the kill test allows for the
    // conversion to appear.
    waitUntil([] { return false; }, 600000);
}

namespace {

// Every process whose chain of parents reaches `ancestor`.
std::vector<pid_t> descendantsOf(pid_t ancestor)
{
    // The parents are collected first and the chains followed afterwards. A process that ends
    // between the listing and the lookup has no entry and is left out.
    std::map<pid_t, pid_t> parents;
    for (const pid_t pid : processesWhere([](const ProcessEntry &) { return true; })) {
        if (const std::optional<ProcessEntry> entry = processEntry(pid))
            parents[pid] = entry->parent;
    }
    std::vector<pid_t> found;
    for (const auto &[pid, parent] : parents) {
        // With the application 100, yt-dlp 200 under it and ffmpeg 300 under that, the walk from
        // 300 goes to 200 and then 100, so 300 is found. An unknown parent gives 0 and ends the
        // walk. The count() check also keeps operator[] from inserting into the map being
        // iterated.
        for (pid_t up = parent; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up == ancestor) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

// Both words are needed: ffmpeg's name alone would also match yt-dlp's brief version query, before
// any conversion has begun.
bool convertsWithFfmpeg(pid_t pid)
{
    const QByteArray commandLine = fileBytes(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return commandLine.contains("ffmpeg") && commandLine.contains("libmp3lame");
}

}

// A SIGKILL of the application in the middle of an MP3 conversion: yt-dlp and
// its ffmpeg end with it instead of finishing the conversion for nobody.
TEST(YtDlpRealMediaKill, AKilledApplicationTakesYtDlpAndFfmpegWithIt)
{
    // Declared before the process object, so it is destroyed after it and the folder is removed
    // once the child is gone. A killed child runs no destructors and cannot remove its own
    // temporary files.
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary.path()); // its files go with this test's
    application.setProcessEnvironment(environment);
    application.setStandardOutputFile(QProcess::nullDevice());
    application.setStandardErrorFile(QProcess::nullDevice());
    // Runs this same test program again with the one disabled test selected. The flag is required,
    // as the filter alone does not run a disabled test.
    application.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=YtDlpRealMediaTest.DISABLED_ConvertsAnMp3UntilKilled")});
    ASSERT_TRUE(application.waitForStarted());
    // Kept in a variable because QProcess reports 0 as the id once the process has ended.
    const pid_t applicationPid = pid_t(application.processId());
    std::vector<pid_t> run;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Taken again on every poll, so the last list includes the ffmpeg just found. It must
            // be complete before the kill: afterwards the orphans get another parent and their
            // chain no longer leads to the application.
            run = descendantsOf(applicationPid);
            return std::any_of(run.begin(), run.end(), convertsWithFfmpeg);
        },
        240000))
        << "the conversion never started";

    ::kill(applicationPid, SIGKILL);
    ASSERT_TRUE(application.waitForFinished(10000));
    // Checks the ids recorded before the kill and gives the command lines of those still alive,
    // for use in the failure message.
    const auto living = [&] {
        QStringList found;
        for (pid_t pid : run) {
            if (processAlive(pid))
                found << QString::fromLocal8Bit(fileBytes(QStringLiteral("/proc/%1/cmdline").arg(pid)))
                             .replace(QChar(0), QLatin1Char(' '));
        }
        return found;
    };
    // The outcome is not used here; the comparison that follows fails with the list of what is
    // still running.
    waitUntil([&] { return living().isEmpty(); }, 3000);
    EXPECT_EQ(living(), QStringList()) << "still running 3 s after the kill";
    // The check above is not fatal, so after a failure the remaining processes are ended here and
    // do not go on converting behind the following tests.
    for (pid_t pid : run) {
        if (processAlive(pid))
            ::kill(pid, SIGKILL);
    }

    // The kill left the run's hidden working folder; the next launch's sweep
    // takes it away, the kernel having let go of the dead run's hold.
    QStringList leftovers;
    QDirIterator walk(temporary.path(), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (SocialWorkingFolders::isWorkingFolderName(walk.fileName()))
            leftovers << path;
    }
    // Must be fatal: with an empty list the final check would pass without anything having been
    // removed.
    ASSERT_FALSE(leftovers.isEmpty()) << "the killed run left no working folder";
    QStringList destinations;
    // The sweep is given the folders that contain the working folders, so the parent of each one
    // found is collected.
    for (const QString &path : std::as_const(leftovers))
        destinations << QFileInfo(path).absolutePath();
    SocialDownloadManager::removeWorkingFilesOfInterruptedRuns({}, destinations);
    // Waits up to ten seconds for the folders to disappear, so the removal need not be complete
    // when the call above returns.
    EXPECT_TRUE(waitUntil(
        [&] { return std::none_of(leftovers.begin(), leftovers.end(), [](const QString &p) { return QFileInfo::exists(p); }); },
        10000))
        << leftovers.join(QLatin1Char(' ')).toStdString();
}
