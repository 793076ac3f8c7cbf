// drive_upload, the command-line client of the upload protocols, as a real child
// process against the loopback Drive: its output, its refusals, and what a second
// run does after a failure or a SIGKILL at any point.
#include "UploadTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using Fault = fakes::FakeDriveUploads::Fault;
using uploadtest::kMiB;
using Target = fakes::FakeDriveUploads::Target;
using Action = fakes::FakeDriveUploads::Action;

namespace {


struct RunResult {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

class DriveUploadToolTest : public uploadtest::UploadFixture
{
protected:
    void SetUp() override
    {
#ifndef KOVI_DRIVE_UPLOAD_PATH
        GTEST_SKIP() << "drive_upload is built with the benchmarks";
#else
        UploadFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("data"))));
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("config"))));
        // One attempt per run: a run ends at its first failure, the next run goes on.
        QFile settings(folder.filePath(QStringLiteral("config/com.brenvald.KoviRadurevavaV2.json")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"kovi.maxUploadRetries": 1})");
#endif
    }

    QStringList argumentsFor(const QString &path, const QString &parent = QStringLiteral("pasta"),
                             const QStringList &extra = {}) const
    {
        return QStringList{QStringLiteral("--endpoint-base"), QString::fromStdString(server.baseUrl()),
                           QStringLiteral("--token"), QStringLiteral("ya29.segredo-do-teste"),
                           QStringLiteral("--parent"), parent}
               + extra + QStringList{path};
    }
    void startTool(QProcess &process, const QStringList &arguments)
    {
#ifdef KOVI_DRIVE_UPLOAD_PATH
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KOVI_APP_SUPPORT"), folder.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KOVI_DRIVE_UPLOAD_PATH), arguments);
        ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString() << " state " << int(process.state());
#else
        (void)process;
        (void)arguments;
#endif
    }
    RunResult finish(QProcess &process)
    {
        RunResult result;
        if (process.state() != QProcess::NotRunning) {
            EXPECT_TRUE(process.waitForFinished(60000)) << "drive_upload did not end";
        }
        result.crashed = process.exitStatus() == QProcess::CrashExit;
        result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
        // Neither the session's address nor the token ever reaches the output.
        EXPECT_FALSE(result.out.contains(QStringLiteral("upload_id")) || result.err.contains(QStringLiteral("upload_id")));
        EXPECT_FALSE(result.out.contains(QStringLiteral("segredo")) || result.err.contains(QStringLiteral("segredo")));
        return result;
    }
    RunResult runTool(const QStringList &arguments)
    {
        QProcess process;
        startTool(process, arguments);
        return finish(process);
    }
    // Whether the process is blocked writing into a full pipe.
    static bool blockedInPipeWrite(const QProcess &process)
    {
        QFile wchan(QStringLiteral("/proc/%1/wchan").arg(process.processId()));
        return wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("pipe_write");
    }
    // The file is in Drive once, with its bytes, under the id the tool printed; its
    // record is gone unless the run was killed right after printing the id.
    void expectUploadedOnce(const QString &name, const QByteArray &bytes, const RunResult &last,
                            bool killedAfterPrinting = false, const std::string &parent = "pasta")
    {
        EXPECT_EQ(last.exitCode, 0) << last.err.toStdString();
        const auto copy = onlyCopy(name, parent);
        ASSERT_TRUE(copy);
        EXPECT_EQ(last.out, QString::fromStdString(copy->id));
        EXPECT_EQ(copy->content->md5Hex(), uploadtest::md5Hex(bytes).toStdString());
        if (killedAfterPrinting)
            return;
        QFile records(folder.filePath(QStringLiteral("data/pending_transfers.json")));
        ASSERT_TRUE(records.open(QIODevice::ReadOnly));
        EXPECT_EQ(records.readAll().trimmed(), "[]") << "the pending record goes once the file is in Drive";
    }
};

}

TEST_F(DriveUploadToolTest, SmallAndLargeFilesArriveAndTheirIdsArePrinted)
{
    const QByteArray small = uploadtest::patternBytes(3 * kMiB, 1);
    const QByteArray large = uploadtest::patternBytes(7 * kMiB + 3, 2);
    const QString smallPath = writeFile(QStringLiteral("pequeno.bin"), small);
    const QString largePath = writeFile(QStringLiteral("grande.bin"), large);
    expectUploadedOnce(QStringLiteral("pequeno.bin"), small, runTool(argumentsFor(smallPath)));
    expectUploadedOnce(QStringLiteral("grande.bin"), large,
                       runTool(argumentsFor(largePath, QStringLiteral("pasta"), {QStringLiteral("--chunk-mib"), QStringLiteral("2")})));
    EXPECT_EQ(uploads.multipartRequests(), 1);
    EXPECT_EQ(uploads.chunkRequests(), 4) << "7 MiB in 2 MiB chunks";
    EXPECT_EQ(uploads.largestChunk(), 2 * kMiB);
}

TEST_F(DriveUploadToolTest, BadArgumentsAndDestinationsAreRefusedInPortuguese)
{
    const QString path = writeFile(QStringLiteral("a.bin"), "abc");
    struct Case {
        QStringList arguments;
        int exitCode;
        const char *text;
    };
    const QString base = QString::fromStdString(server.baseUrl());
    const Case cases[] = {
        {argumentsFor(path, QStringLiteral("pasta' or name contains '")), 2, "--parent não é um id de pasta do Drive"},
        {argumentsFor(path, QStringLiteral("pasta"), {QStringLiteral("--chunk-mib"), QStringLiteral("0")}), 2,
         "--chunk-mib espera um número inteiro de 1 a 256"},
        {argumentsFor(path, QStringLiteral("pasta"), {QStringLiteral("--desconhecida")}), 2, "opção desconhecida"},
        {{QStringLiteral("--token"), QStringLiteral("t"), path}, 2, "faltam argumentos"},
        {argumentsFor(folder.filePath(QStringLiteral("nada.bin"))), 1, "O arquivo não existe"},
        // Drive's own refusal of the destination, through the failure text of the upload.
        {argumentsFor(path, QStringLiteral("naoexiste")), 1, "Erro 404"},
    };
    for (const Case &c : cases) {
        const int requestsBefore = server.requestCount();
        const RunResult result = runTool(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.text))) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_FALSE(result.err.contains(base)) << "no address in the error";
        if (c.exitCode == 2) {
            EXPECT_EQ(server.requestCount(), requestsBefore) << "refused before any request";
        }
    }
}

// Drive's own message is part of the error line, never its JSON body: terminal
// commands in it (a clipboard write, a cleared screen, C1 controls) and the
// bidirectional controls that would show "rtl<U+202E>gpj.exe" as "rtlexe.jpg" are
// written out, never sent.
TEST_F(DriveUploadToolTest, DrivesMessageReachesTheErrorLineEscaped)
{
    struct Case {
        const char *label;
        std::string body;
        const char *shown; // what the line shows after "Erro 400: "
    };
    const Case cases[] = {
        // A body that is no JSON error: its text is shown as it came.
        {"a text body",
         "Pedido inválido \x1b]52;c;ZWNobw==\x07\x1b[2J e \xc2\x9b" "2J em rtl\u202e" "gpj.exe \u2067\u200e",
         "Pedido inválido \\x1b]52;c;ZWNobw==\\x07\\x1b[2J e \\u009b2J em rtl\\u202egpj.exe \\u2067\\u200e"},
        {"a Drive JSON error",
         R"({"error":{"code":400,"message":"Pedido inválido \u001b[2J em rtl\u202egpj.exe",)"
         R"("errors":[{"domain":"global","reason":"badRequest","message":"Pedido inválido"}]}})",
         "Pedido inválido \\x1b[2J em rtl\\u202egpj.exe"},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = writeFile(QStringLiteral("a%1.bin").arg(++round), "abc");
        Fault refusal;
        refusal.target = Target::multipart;
        refusal.action = Action::status;
        refusal.status = 400;
        refusal.times = -1;
        refusal.body = c.body;
        uploads.clearFaults();
        uploads.addFault(refusal);
        const RunResult result = runTool(argumentsFor(path));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.endsWith(QStringLiteral("Erro 400: ") + QString::fromUtf8(c.shown))) << result.err.toStdString();
        EXPECT_FALSE(result.err.contains(QStringLiteral("\"error\""))) << result.err.toStdString();
        for (const QChar ch : result.err) {
            const char16_t unit = ch.unicode();
            const bool bidirectional = unit == 0x061c || unit == 0x200e || unit == 0x200f
                                       || (unit >= 0x202a && unit <= 0x202e) || (unit >= 0x2066 && unit <= 0x2069);
            EXPECT_FALSE((unit < 0x20 && ch != QLatin1Char('\n')) || (unit >= 0x7f && unit <= 0x9f) || bidirectional)
                << "raw control U+" << std::hex << int(unit);
        }
    }
}

TEST_F(DriveUploadToolTest, ASecondRunAfterAServerStormEndsWithOneCopy)
{
    struct Case {
        const char *name;
        qint64 size;
        std::vector<Fault> faults;
        bool readBackFails;
        const char *parent = "pasta";
    };
    const Case cases[] = {
        {"chunks.bin", 5 * kMiB + 7, {{Target::chunk, Action::status, 503, "0", "", 0, false, "", "", 1, -1}}, false},
        {"lost-final.bin", 5 * kMiB + 7, {{Target::lastChunk, Action::dropReplyAfterStoring}}, false},
        {"cut.bin", 5 * kMiB + 7, {{Target::chunk, Action::cut, 0, "", "", 300 * 1024, false, "", "", 1}}, false},
        {"multipart.bin", 1000, {{Target::multipart, Action::status, 503, "0", "", 0, false, "", "", 0, -1}}, false},
        {"made-unseen.bin", 1000, {{Target::multipart, Action::statusAfterStoring, 503, "0"}}, true},
        {"root-unseen.bin", 1000, {{Target::multipart, Action::statusAfterStoring, 503, "0"}}, true, "root"},
        {"root-lost.bin", 1000, {{Target::multipart, Action::dropReplyAfterStoring}}, true, "root"},
        {"root-lost-final.bin", 5 * kMiB + 7, {{Target::lastChunk, Action::dropReplyAfterStoring}}, false, "root"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = uploadtest::patternBytes(c.size, static_cast<quint32>(c.size));
        const QString name = QString::fromLatin1(c.name);
        const QString path = writeFile(name, bytes);
        for (const Fault &fault : c.faults)
            uploads.addFault(fault);
        if (c.readBackFails)
            uploadtest::failReadBacks(server);
        const QStringList arguments =
            argumentsFor(path, QString::fromLatin1(c.parent), {QStringLiteral("--chunk-mib"), QStringLiteral("1")});
        const RunResult failed = runTool(arguments);
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_FALSE(failed.err.isEmpty());
        EXPECT_LE(uploads.countFiles(c.name, c.parent), 1);
        uploads.clearFaults();
        server.clearFaults();
        expectUploadedOnce(name, bytes, runTool(arguments), false, c.parent);
    }
}

// A run of the tool for a file it already uploaded is the same upload: it finds the
// copy by its upload key and prints its id, in My Drive's top folder as elsewhere.
TEST_F(DriveUploadToolTest, RunsAgainForAFileAlreadyUploadedMakeNoNewCopy)
{
    for (const char *parent : {"pasta", "root"}) {
        SCOPED_TRACE(parent);
        const QString name = QStringLiteral("de-novo-%1.bin").arg(QString::fromLatin1(parent));
        const QByteArray bytes = uploadtest::patternBytes(1000, 5);
        const QStringList arguments = argumentsFor(writeFile(name, bytes), QString::fromLatin1(parent));
        const RunResult first = runTool(arguments);
        for (int run = 0; run < 3; ++run) {
            const RunResult again = runTool(arguments);
            expectUploadedOnce(name, bytes, again, false, parent);
            EXPECT_EQ(again.out, first.out);
        }
        EXPECT_EQ(uploads.countFiles(name.toStdString(), parent), 1);
    }
}

TEST_F(DriveUploadToolTest, KilledAtAnyPointTheNextRunFinishesWithOneCopy)
{
    // Each request waits a little, and each run is killed once the fake has seen a
    // random number of its requests, plus a random moment: before the record,
    // between chunks, in the middle of one, after the last.
    server.setLatency(std::chrono::milliseconds(15));
    QRandomGenerator random(20240501);
    for (const qint64 size : {2 * kMiB + 5, 12 * kMiB + 11}) {
        const QString name = QStringLiteral("morto-%1.bin").arg(size);
        const QByteArray bytes = uploadtest::patternBytes(size, static_cast<quint32>(size));
        const QString path = writeFile(name, bytes);
        const QStringList arguments = argumentsFor(path, QStringLiteral("pasta"), {QStringLiteral("--chunk-mib"), QStringLiteral("1")});
        std::optional<RunResult> finishedByItself;
        int kills = 0;
        for (int round = 0; round < 8 && !finishedByItself; ++round) {
            QProcess process;
            const int before = server.requestCount();
            startTool(process, arguments);
            // A run is cut after at most two requests: every run gets only so far.
            const int killAfter = static_cast<int>(random.bounded(0, 3));
            kovi::test::waitUntil([&] {
                return server.requestCount() - before >= killAfter || process.state() == QProcess::NotRunning;
            }, 60000);
            process.waitForFinished(static_cast<int>(random.bounded(0, 25)));
            if (process.state() == QProcess::NotRunning) {
                finishedByItself = finish(process); // it got through before the kill
                break;
            }
            process.kill();
            ASSERT_TRUE(process.waitForFinished(10000));
            ++kills;
            EXPECT_LE(uploads.countFiles(name.toStdString(), "pasta"), 1) << "round " << round;
        }
        EXPECT_GE(kills, 1) << "the runs must be cut short for the test to mean anything";
        server.setLatency(std::chrono::milliseconds(0));
        expectUploadedOnce(name, bytes, finishedByItself ? *finishedByItself : runTool(arguments));
        server.setLatency(std::chrono::milliseconds(15));
    }
}

TEST_F(DriveUploadToolTest, KilledWhileDriveHoldsTheFinalReplyTheNextRunFindsTheFile)
{
    struct Case {
        const char *name;
        qint64 size;
        Target target;
    };
    const Case cases[] = {
        {"final.bin", 6 * kMiB + 1, Target::lastChunk},
        {"pequeno.bin", 4000, Target::multipart},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QByteArray bytes = uploadtest::patternBytes(c.size, 9);
        const QString path = writeFile(name, bytes);
        const std::string gate = std::string("segura-") + c.name;
        uploads.addFault({c.target, Action::hold, 0, "", "", 0, false, "", gate});
        const QStringList arguments = argumentsFor(path, QStringLiteral("pasta"), {QStringLiteral("--chunk-mib"), QStringLiteral("1")});
        QProcess process;
        startTool(process, arguments);
        ASSERT_TRUE(server.gate(gate).waitForWaiting(1, std::chrono::seconds(60)));
        process.kill(); // Drive has the file; the tool never hears of it
        ASSERT_TRUE(process.waitForFinished(10000));
        server.gate(gate).open();
        EXPECT_EQ(uploads.countFiles(c.name, "pasta"), 1);
        expectUploadedOnce(name, bytes, runTool(arguments));
    }
}

// The tool confirmed the file and is about to print its id when it is killed (its
// output goes into a pipe nobody reads, so it waits right there). The next run
// must still know the upload: it prints the id of the one copy, never makes another.
TEST_F(DriveUploadToolTest, KilledBeforeItCouldPrintTheIdTheNextRunPrintsItWithoutASecondCopy)
{
    for (const qint64 size : {qint64(3000), 6 * kMiB + 11}) {
        const QString name = QStringLiteral("saida-%1.bin").arg(size);
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = uploadtest::patternBytes(size, static_cast<quint32>(size));
        const QString path = writeFile(name, bytes);
        const QStringList arguments = argumentsFor(path, QStringLiteral("pasta"), {QStringLiteral("--chunk-mib"), QStringLiteral("1")});

        // A full pipe: both ends held here, filled until it takes nothing more.
        const QString fifo = folder.filePath(QStringLiteral("saida-%1").arg(size));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const int ends = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(ends, 0);
        const QByteArray filler(4096, 'x');
        while (::write(ends, filler.constData(), static_cast<size_t>(filler.size())) > 0) {
        }

        QProcess process;
        process.setStandardOutputFile(fifo);
        startTool(process, arguments);
        ASSERT_TRUE(kovi::test::waitUntil([&] { return blockedInPipeWrite(process); }, 60000))
            << "the tool never came to print its id";
        EXPECT_EQ(uploads.countFiles(name.toStdString(), "pasta"), 1);
        process.kill();
        ASSERT_TRUE(process.waitForFinished(10000));
        ::close(ends);

        expectUploadedOnce(name, bytes, runTool(arguments));
    }
}

// Kill-and-rerun trials at random instants over the whole upload: each run is cut
// after a random number of the requests a whole run makes (from none to all), then
// at a random moment of the time that follows that request in a whole run (the
// start-up before the first, the wait for each reply, and after the last request
// its reply, the id's output and the exit); then the tool runs to its end. There
// is never a second live copy, and the one copy has the file's bytes.
// KOVI_UPLOAD_KILL_TRIALS raises the number of trials per file size.
TEST_F(DriveUploadToolTest, RandomKillsAcrossTheWholeUploadNeverLeaveASecondCopy)
{
    const int trials = std::max(2, qEnvironmentVariableIntValue("KOVI_UPLOAD_KILL_TRIALS") > 0
                                       ? qEnvironmentVariableIntValue("KOVI_UPLOAD_KILL_TRIALS")
                                       : 2);
    server.setLatency(std::chrono::milliseconds(10));
    QRandomGenerator random(20261216);
    for (const qint64 size : {qint64(700 * 1024), 5 * kMiB + 300 * 1024}) {
        // What a whole run asks of the server, measured once on a file of its own.
        const QString probe = writeFile(QStringLiteral("medida-%1.bin").arg(size), uploadtest::patternBytes(size, 1));
        // And how long each stretch of it lasts: the gap after each request's
        // arrival (stretch 0 is the start-up), the last one up to the exit.
        const int before = server.requestCount();
        QProcess measuring;
        QElapsedTimer clock;
        clock.start();
        startTool(measuring, argumentsFor(probe, QStringLiteral("pasta"), {QStringLiteral("--chunk-mib"), QStringLiteral("1")}));
        std::vector<qint64> arrivals{0};
        while (!measuring.waitForFinished(1)) {
            while (server.requestCount() - before >= static_cast<int>(arrivals.size()))
                arrivals.push_back(clock.elapsed());
        }
        const qint64 ended = clock.elapsed();
        const RunResult measured = finish(measuring);
        ASSERT_EQ(measured.exitCode, 0) << measured.err.toStdString();
        const int wholeRun = server.requestCount() - before;
        arrivals.resize(static_cast<std::size_t>(wholeRun) + 1, ended);
        arrivals.push_back(ended);
        const auto stretch = [&](int afterRequests) {
            const auto at = static_cast<std::size_t>(std::min(afterRequests, wholeRun));
            return std::max<qint64>(15, arrivals[at + 1] - arrivals[at]);
        };

        for (int trial = 0; trial < trials; ++trial) {
            const QString name = QStringLiteral("ensaio-%1-%2.bin").arg(size).arg(trial);
            SCOPED_TRACE(name.toStdString());
            // Every other trial goes to My Drive's top folder, which Drive's replies
            // name by its own id, never by "root".
            const std::string parent = trial % 2 == 0 ? "root" : "pasta";
            const QByteArray bytes = uploadtest::patternBytes(size, static_cast<quint32>(trial * 7 + size));
            const QString path = writeFile(name, bytes);
            const QStringList arguments = argumentsFor(path, QString::fromStdString(parent),
                                                       {QStringLiteral("--chunk-mib"), QStringLiteral("1")});
            std::optional<RunResult> last;
            bool killedAfterPrinting = false;
            // One or two runs cut short, then one to the end.
            const int kills = 1 + static_cast<int>(random.bounded(2));
            for (int round = 0; round < kills && !last; ++round) {
                QProcess process;
                const int start = server.requestCount();
                startTool(process, arguments);
                const int killAfter = static_cast<int>(random.bounded(wholeRun + 2));
                kovi::test::waitUntil([&] {
                    return server.requestCount() - start >= killAfter || process.state() == QProcess::NotRunning;
                }, 60000);
                process.waitForFinished(static_cast<int>(random.bounded(stretch(killAfter))));
                if (process.state() == QProcess::NotRunning) {
                    last = finish(process);
                    break;
                }
                process.kill();
                ASSERT_TRUE(process.waitForFinished(10000));
                EXPECT_LE(uploads.countFiles(name.toStdString(), parent), 1) << "after kill " << round;
                RunResult killed = finish(process);
                if (!killed.out.isEmpty()) {
                    // The id was out before the kill: that run finished the upload,
                    // and another run would be a new upload, not this one's retry.
                    killed.exitCode = 0;
                    last = killed;
                    killedAfterPrinting = true;
                }
            }
            expectUploadedOnce(name, bytes, last ? *last : runTool(arguments), killedAfterPrinting, parent);
        }
    }
}
