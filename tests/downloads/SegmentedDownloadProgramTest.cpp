// segmented_download's own lines, as a real child process: a server's text in an
// error line is escaped, and a stop is said in Portuguese, in the tool's form
// ("erro: <texto>", exit 130).
#include "downloads/engine/SegmentManifest.h"
#include "fakes/FakeByteHost.h"
#include "fakes/ScriptedSocketServer.h"
#include "support/BuiltPrograms.h"
#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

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
    ASSERT_TRUE(kovi::test::waitUntil(
        [&] {
            QDirIterator files(working, {QStringLiteral("*.partial")}, QDir::Files | QDir::Hidden);
            while (files.hasNext()) {
                files.next();
                if (files.fileInfo().size() > 0)
                    return true;
            }
            return process.state() == QProcess::NotRunning;
        },
        60000));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(process.exitCode(), 130) << err.toStdString();
    EXPECT_TRUE(err.endsWith("erro: A operação foi cancelada.\n")) << err.toStdString();
    EXPECT_FALSE(err.contains("cancelled")) << err.toStdString();
    server.stop();
}
