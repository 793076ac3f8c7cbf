// bench/media_download with the build's real yt-dlp and ffmpeg against a
// loopback media site: a stream whose middle segment never arrives whole leaves
// no file and is not "already downloaded" on the next run, and a file already
// under the target name is named as existing, never reported as the download.
#include "LoopbackMediaHost.h"

#include "social/BundledToolsManager.h"
#include "support/BuiltPrograms.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kovi::test;

namespace {

// Makes a short HLS stream with ffmpeg, serves it from a loopback host and runs the built
// media_download program against it as a child process, judging it by exit code, output and the
// destination folder. SetUp must fill the host before run() asks for the playlist. Host, faults
// and destination outlive a single run, so the runs build on one another: two that fail, one that
// succeeds, then one that meets the finished file.
class MediaDownloadProgramTest : public ::testing::Test {
protected:
    struct Outcome {
        // Stays -1 when the program does not finish, so a timeout cannot pass for the 0 or the 1
        // that the test expects.
        int exitCode = -1;
        QStringList out;
        QString err;
    };

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        const QString ffmpeg = BundledToolsManager::defaultSetup().bundledFolder + QStringLiteral("/ffmpeg");
        QProcess make;
        make.setWorkingDirectory(root.path());
        // Four seconds at 15 frames a second with a keyframe every 15 frames lets the stream be
        // cut at each second, which makes seg1.ts a segment with others before and after it.
        make.start(ffmpeg, {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc=duration=4:size=160x120:rate=15"), QStringLiteral("-c:v"),
                            QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("15"),
                            QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"),
                            QStringLiteral("1"), QStringLiteral("-hls_playlist_type"), QStringLiteral("vod"),
                            QStringLiteral("-hls_segment_filename"), QStringLiteral("seg%d.ts"),
                            QStringLiteral("stallseg.m3u8")});
        ASSERT_TRUE(make.waitForFinished(120000) && make.exitCode() == 0);
        for (const QString &name : QDir(root.path()).entryList({QStringLiteral("seg*.ts"), QStringLiteral("*.m3u8")})) {
            QFile file(root.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            host.add("/" + name.toStdString(), file.readAll(),
                     name.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl" : "video/mp2t");
        }
        // The folder is only named here, not created. Listing a folder that does not exist gives
        // an empty list, so inDestination() works before any download too.
        destination = root.filePath(QStringLiteral("out"));
    }

    Outcome run()
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A proxy set on the machine would otherwise be asked for 127.0.0.1. Both spellings are
        // set because programs differ in which one they read.
        environment.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
        environment.insert(QStringLiteral("NO_PROXY"), QStringLiteral("127.0.0.1,localhost"));
        program.setProcessEnvironment(environment);
        program.start(QString::fromStdString(builtProgram("media_download")),
                      {QStringLiteral("--allow-host"), QStringLiteral("127.0.0.1"), host.url("/stallseg.m3u8"),
                       destination});
        Outcome outcome;
        // Also taken when the program could not be started. On a timeout the QProcess destructor
        // kills the program as it goes out of scope.
        if (!program.waitForFinished(240000))
            return outcome;
        outcome.exitCode = program.exitCode();
        // Dropping empty parts removes the piece after the final newline, so out.last() is the
        // last line printed.
        outcome.out = QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        outcome.err = QString::fromUtf8(program.readAllStandardError());
        return outcome;
    }

    QStringList inDestination() const
    {
        // Hidden entries count as well, so a leftover whose name starts with a dot is seen.
        return QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir root;
    LoopbackMediaHost host;
    QString destination;
};

}

TEST_F(MediaDownloadProgramTest, AFailedRunLeavesNothingAndAnExistingFileIsNeverTheDownload)
{
    fakes::FaultAction cut;
    cut.bodyFaults.cutAfterBytes = 1000;
    // Only this segment is cut. The playlist and the other segments arrive whole, so a program
    // that skipped the lost one would still have a video to leave behind.
    host.server->addFault(fakes::FaultRule{fakes::RequestMatch{"GET", "/seg1.ts", {}, std::nullopt}, 0, -1, cut});
    // The second run would show it if the first had left something that passes for a finished
    // download.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const Outcome failed = this->run();
        EXPECT_EQ(failed.exitCode, 1) << failed.out.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(inDestination(), QStringList()) << "left under a final name";
    }

    host.server->clearFaults();
    const Outcome whole = run();
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    const QString file = QDir(destination).filePath(QStringLiteral("stallseg_stallseg.mp4"));
    ASSERT_FALSE(whole.out.isEmpty());
    EXPECT_EQ(whole.out.last(), file);
    EXPECT_EQ(inDestination(), QStringList{QStringLiteral("stallseg_stallseg.mp4")});

    // The same link again: the file there is not this run's download.
    QFile mark(file);
    // WriteOnly empties the video first, so the marker text is the whole file and any later
    // overwrite shows in the comparison below.
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.write("older file");
    mark.close();
    const Outcome again = run();
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("Arquivo já existe no destino: \"stallseg_stallseg.mp4\".")))
        << again.err.toStdString();
    EXPECT_FALSE(again.out.contains(file)) << "the old file was reported as the download";
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("older file"));
    EXPECT_EQ(inDestination(), QStringList{QStringLiteral("stallseg_stallseg.mp4")});
}
