// segmented_download's own lines, as a real child process: a server's text in an
// error line is escaped, a stop is said in Portuguese, in the tool's form
// ("erro: <texto>", exit 130), and a run resumed after a stop takes nothing over
// from a file planted in its parts folder.
#include "downloads/engine/SegmentManifest.h"
#include "fakes/FakeByteHost.h"
#include "fakes/ScriptedSocketServer.h"
#include "support/BuiltPrograms.h"
#include "support/EventLoopWait.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <unistd.h>

namespace segmentedprogram {

QString program()
{
    return QString::fromStdString(kovi::test::builtProgram("segmented_download"));
}

// Raw C0 controls (but the line break), DEL and C1 controls in UTF-8.
bool drivesTheTerminal(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f)
            return true;
        if (byte == 0xc2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) >= 0x80
            && static_cast<unsigned char>(bytes[i + 1]) <= 0x9f)
            return true;
    }
    return false;
}

// Waits until bytes stream into the parts folder `working`, or the run ended.
bool waitUntilStreaming(const QProcess &process, const QString &working)
{
    return kovi::test::waitUntil(
        [&] {
            QDirIterator files(working, {QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden);
            while (files.hasNext()) {
                files.next();
                if (files.fileInfo().size() > 0)
                    return true;
            }
            return process.state() == QProcess::NotRunning;
        },
        60000);
}

// Starts `arguments` and stops the run with SIGTERM once bytes stream into the
// parts folder `working`; true when it ended as a stop does (exit 130).
bool stopOnceStreaming(QProcess &process, const QStringList &arguments, const QString &working)
{
    process.start(program(), arguments);
    if (!process.waitForStarted())
        return false;
    const bool streaming = waitUntilStreaming(process, working);
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    return streaming && process.waitForFinished(30000) && process.exitCode() == 130;
}

} // namespace segmentedprogram

// A probe answered with a range whose text carries terminal commands: the error
// line shows what was received with each command written out.
TEST(SegmentedDownloadProgramTest, ARangeTextFromTheServerIsEscapedInTheErrorLine)
{
    struct Case {
        const char *name;
        std::string contentRange;
        QByteArray shown;
    };
    const Case cases[] = {
        {"a title command", "bytes 0-0/12 \x1b]0;nome\x07", "recebido: bytes 0-0/12 \\x1b]0;nome\\x07)"},
        // Header bytes are read as Latin-1: 0x9B is U+009B.
        {"C1 controls", "bytes 0-0/12 \x9b" "2J\x9d" "0;t\x9c", "recebido: bytes 0-0/12 \\u009b2J\\u009d0;t\\u009c)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakes::ScriptedSocketServer scripted("HTTP/1.1 206 Partial Content\r\nContent-Range: " + c.contentRange
                                             + "\r\nContent-Length: 1\r\n\r\nx");
        ASSERT_TRUE(scripted.start());
        QTemporaryDir dir;
        QProcess process;
        process.start(segmentedprogram::program(),
                      {QString::fromStdString(scripted.baseUrl() + "/arquivo.bin"), dir.filePath(QStringLiteral("a.bin"))});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QByteArray err = process.readAllStandardError();
        EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
        EXPECT_FALSE(segmentedprogram::drivesTheTerminal(err)) << err.toStdString();
        EXPECT_TRUE(err.startsWith("erro: O servidor respondeu com uma faixa diferente da solicitada")) << err.toStdString();
        EXPECT_TRUE(err.contains(c.shown)) << err.toStdString();
    }
}

// SIGTERM stops the streams: the tool says so in Portuguese and ends with 130.
TEST(SegmentedDownloadProgramTest, AStopIsSaidInPortugueseInTheToolsForm)
{
    fakes::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    auto content = fakes::patternBytes(8 * 1024 * 1024 + 3, 5);
    fakes::FakeByteHost host{server, content};
    fakes::FaultRule slow;
    slow.times = -1;
    slow.action.bodyFaults.bytesPerSecond = 512 * 1024;
    server.addFault(slow);
    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("parado.bin"));
    const QString working = dir.filePath(QStringLiteral(".kovi_parts/") + partsDirectoryName(destination));

    QProcess process;
    process.start(segmentedprogram::program(), {QString::fromStdString(server.baseUrl() + "/parado.bin"), destination});
    ASSERT_TRUE(process.waitForStarted());
    // Once bytes stream into the parts folder.
    ASSERT_TRUE(segmentedprogram::waitUntilStreaming(process, working));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 130) << err.toStdString();
    EXPECT_TRUE(err.endsWith("erro: A operação foi cancelada.\n")) << err.toStdString();
    EXPECT_FALSE(err.contains("cancelled")) << err.toStdString();
    server.stop();
}

// A run stopped with SIGTERM, then a file outside given a second name (a hard
// link) at a name its rerun would take over: the head a part continues, or the
// prefix a stopped stream kept. The rerun neither appends to that file nor counts
// or folds its bytes: the file outside keeps its bytes and the installed file,
// without a digest to check it, is the server's.
TEST(SegmentedDownloadProgramTest, AHardLinkInThePartsFolderIsNeitherWrittenNorTakenOver)
{
    fakes::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    // Two parts of 10 MiB.
    auto content = fakes::patternBytes(20 << 20, 11);
    fakes::FakeByteHost host{server, content};
    const QByteArray outsideBytes("fora daqui!\n");
    for (const char *planted : {"part-0.head", "part-1.head", "part-1.interrupted"}) {
        SCOPED_TRACE(planted);
        fakes::FaultRule slow;
        slow.times = -1;
        slow.action.bodyFaults.bytesPerSecond = 1024 * 1024;
        server.addFault(slow);
        QTemporaryDir dir;
        QTemporaryDir outsideDir;
        const QString destination = dir.filePath(QStringLiteral("ligado.bin"));
        const QString working = dir.filePath(QStringLiteral(".kovi_parts/") + partsDirectoryName(destination));
        const QStringList arguments{QStringLiteral("--preset"), QStringLiteral("safe"),
                                    QString::fromStdString(server.baseUrl() + "/ligado.bin"), destination};
        QProcess stopped;
        ASSERT_TRUE(segmentedprogram::stopOnceStreaming(stopped, arguments, working))
            << stopped.readAllStandardError().toStdString();
        server.clearFaults();

        const QString outside = outsideDir.filePath(QStringLiteral("fora.txt"));
        kovi::test::writeFile(outside, outsideBytes);
        const QString at = working + QLatin1Char('/') + QLatin1String(planted);
        QFile::remove(at);
        ASSERT_EQ(::link(QFile::encodeName(outside).constData(), QFile::encodeName(at).constData()), 0);

        QProcess rerun;
        rerun.start(segmentedprogram::program(), arguments);
        ASSERT_TRUE(rerun.waitForFinished(120000));
        EXPECT_EQ(rerun.exitCode(), 0) << rerun.readAllStandardError().toStdString();
        EXPECT_TRUE(kovi::test::readFile(outside) == outsideBytes)
            << "the file outside holds " << QFileInfo(outside).size() << " bytes";
        EXPECT_TRUE(kovi::test::readFile(destination) == QByteArray::fromStdString(content->readAll()))
            << "the installed file is not the server's";
    }
    server.stop();
}
