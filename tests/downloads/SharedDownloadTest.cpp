#include "../platform/http/HttpTestServer.h"

#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "downloads/engine/TransferPresets.h"
#include "fakes/FakeByteHost.h"
#include "fakes/FakeDrive.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "support/FileContents.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <thread>

#include <unistd.h>

using kovi::test::readFile;
using kovi::test::writeFile;
using httptest::HttpFixture;

namespace {

HttpSessionConfig sharedTestConfig()
{
    HttpSessionConfig config = downloadSessionConfiguration(QStringLiteral("downloads-test"));
    config.waitsForConnectivity = false;
    return config;
}

QByteArray whole(const std::shared_ptr<const fakes::ByteSource> &source)
{
    return QByteArray::fromStdString(source->readAll());
}

}

// Whole-file downloads and range probes of the shared session, against the Drive
// fake, the plain byte host and the test routes.
class SharedDownloadTest : public HttpFixture
{
protected:
    void SetUp() override
    {
        HttpFixture::SetUp();
        ASSERT_TRUE(driveServer.start());
        ASSERT_TRUE(hostServer.start());
    }
    void TearDown() override
    {
        driveServer.stop();
        hostServer.stop();
        HttpFixture::TearDown();
    }
    QStringList workingFiles() const
    {
        return QDir(dir.path()).entryList({QStringLiteral(".kovi-*")}, QDir::Hidden | QDir::Files);
    }
    HttpRequest hostGet(const std::string &path) const
    {
        HttpRequest request;
        request.url = QUrl(QString::fromStdString(hostServer.baseUrl() + path));
        return request;
    }
    SharedDownloadSession::DownloadRequest into(HttpRequest request, const QString &name, qint64 expected = 0)
    {
        SharedDownloadSession::DownloadRequest download;
        download.request = std::move(request);
        download.destination = dir.filePath(name);
        download.expectedTotalBytes = expected;
        return download;
    }

    QTemporaryDir dir;
    fakes::FakeHttpServer driveServer;
    fakes::FakeDrive drive{driveServer};
    fakes::FakeHttpServer hostServer;
    std::shared_ptr<const fakes::ByteSource> hostContent = fakes::patternBytes(2 * 1024 * 1024 + 333, 5);
    fakes::FakeByteHost host{hostServer, hostContent};
    SharedDownloadSession session{sharedTestConfig()};
};

TEST_F(SharedDownloadTest, ADriveFileLandsByteExactWithProgressAndNoWorkingFiles)
{
    const auto content = fakes::patternBytes(3 * 1024 * 1024 + 7, 11);
    drive.addFile("f1", "video.mp4", "root", content);
    HttpRequest request;
    request.url = QUrl(QString::fromStdString(driveServer.baseUrl() + "/drive/v3/files/f1?alt=media&supportsAllDrives=true"));
    request.headers.set("Authorization", "Bearer token-de-teste");
    std::vector<std::pair<qint64, qint64>> reports;
    auto download = into(request, QStringLiteral("video.mp4"), content->size());
    download.onProgress = [&](qint64 done, qint64 total) { reports.emplace_back(done, total); };
    const auto outcome = session.download(download, {});
    ASSERT_TRUE(outcome.ok()) << outcome.error->description.toStdString();
    EXPECT_EQ(*outcome.installedPath, dir.filePath(QStringLiteral("video.mp4")));
    EXPECT_TRUE(readFile(*outcome.installedPath) == whole(content));
    EXPECT_EQ(QFileInfo(*outcome.installedPath).permissions() & QFile::ReadOther, QFile::ReadOther);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front(), (std::pair<qint64, qint64>{0, content->size()}));
    EXPECT_EQ(reports.back(), (std::pair<qint64, qint64>{content->size(), content->size()}));
    EXPECT_TRUE(workingFiles().isEmpty());
}

TEST_F(SharedDownloadTest, FailuresGiveTheirTextAndLeaveNothing)
{
    // A Drive refusal reads its JSON error, as the user sees it.
    const auto missing = session.download(into(get("/status/404"), QStringLiteral("a.bin")), {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error->typeName, DownloadHTTPStatusError::typeName);
    EXPECT_EQ(radurevaVarorMessage(*missing.error),
              QStringLiteral("Arquivo não encontrado. Ele pode ter sido apagado ou o link mudou. (HTTP 404) — falha de "
                             "teste"));
    // A size other than the expected one is not installed.
    const auto shortFile = session.download(into(get("/bytes?size=500"), QStringLiteral("b.bin"), 600), {});
    ASSERT_FALSE(shortFile.ok());
    EXPECT_EQ(shortFile.error->description, QStringLiteral("Arquivo incompleto: 500 de 600 bytes baixados"));
    // More than announced is said as such, streamed or kept in memory.
    for (const qint64 inMemoryUpTo : {qint64(0), qint64(4096)}) {
        SCOPED_TRACE(inMemoryUpTo);
        SharedDownloadSession::DownloadRequest longer = into(get("/bytes?size=5000"), QStringLiteral("l.bin"), 999);
        longer.inMemoryUpTo = inMemoryUpTo;
        const auto longFile = session.download(longer, {});
        ASSERT_FALSE(longFile.ok());
        EXPECT_EQ(longFile.error->description, QStringLiteral("O servidor enviou mais bytes do que anunciou (anunciados: 999)"));
    }
    // Neither a request nor a record.
    SharedDownloadSession::DownloadRequest nothing;
    nothing.destination = dir.filePath(QStringLiteral("c.bin"));
    const auto badUrl = session.download(nothing, {});
    ASSERT_FALSE(badUrl.ok());
    EXPECT_EQ(badUrl.error->code, UrlErrorCode::badURL);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(SharedDownloadTest, AnExpectedRangeMustBeAnsweredWithExactlyThatRange)
{
    using SegmentedRadurevaVaror::Case;
    const QString expected = QStringLiteral("bytes 0-99/1000");
    struct Row {
        std::string path;
        std::optional<Case> kind;
        QString received;
    };
    const Row rows[] = {
        {"/range?size=1000", std::nullopt, {}},
        {"/range?size=1000&answer=full", Case::rangeUnsupported, {}},
        {"/range?size=1001", Case::invalidContentRange, QStringLiteral("bytes 0-99/1001")},
        {"/range?size=1000&answer=nocr", Case::invalidContentRange, QStringLiteral("ausente")},
        {"/range?size=1000&answer=nocontent", Case::invalidContentRange, QStringLiteral("HTTP 204")},
    };
    for (const Row &row : rows) {
        auto download = into(get(row.path), QStringLiteral("r.bin"));
        download.expectedRange = ContentRange{0, 99, 1000};
        const auto outcome = session.download(download, {});
        if (!row.kind) {
            ASSERT_TRUE(outcome.ok()) << row.path;
            EXPECT_EQ(readFile(*outcome.installedPath).size(), 100);
            QFile::remove(*outcome.installedPath);
            continue;
        }
        ASSERT_FALSE(outcome.ok()) << row.path;
        EXPECT_TRUE(SegmentedRadurevaVaror::is(*outcome.error, *row.kind)) << row.path;
        if (*row.kind == Case::invalidContentRange) {
            EXPECT_EQ(outcome.error->description,
                      QStringLiteral("O servidor respondeu com uma faixa diferente da solicitada (esperado: %1; recebido: "
                                     "%2).")
                          .arg(expected, row.received));
        }
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty()) << row.path;
    }
}

// A stream broken after some bytes hands back a resume record (no credential in
// it); the next download asks only for the rest with If-Range and the file is exact.
TEST_F(SharedDownloadTest, AnInterruptedDownloadResumesFromItsRecord)
{
    hostServer.setBodyFaults({.cutAfterBytes = 700000}, 1);
    HttpRequest request = hostGet("/arquivo.bin");
    request.headers.set("Authorization", "Bearer segredo");
    const auto broken = session.download(into(request, QStringLiteral("arquivo.bin"), hostContent->size()), {});
    ASSERT_FALSE(broken.ok());
    ASSERT_TRUE(broken.resume.has_value());
    const DownloadResumeRecord record = *broken.resume;
    EXPECT_GT(record.bytes, 0);
    EXPECT_LE(record.bytes, 700000);
    EXPECT_EQ(record.entityTag, QByteArray::fromStdString(host.entityTag("/arquivo.bin")));
    EXPECT_TRUE(QFileInfo(record.partialPath).fileName().startsWith(QStringLiteral(".kovi-incoming-")));
    EXPECT_FALSE(record.url.toString().contains(QStringLiteral("segredo")));

    // A resume that cannot even connect keeps everything it had.
    int deadPort = 0;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        deadPort = closed.serverPort();
    }
    SharedDownloadSession::DownloadRequest unreachable = into(request, QStringLiteral("arquivo.bin"), hostContent->size());
    unreachable.resume = record;
    unreachable.resume->url = QUrl(QStringLiteral("http://127.0.0.1:%1/arquivo.bin").arg(deadPort));
    const auto failed = session.download(unreachable, {});
    ASSERT_FALSE(failed.ok());
    ASSERT_TRUE(failed.resume.has_value());
    EXPECT_EQ(failed.resume->bytes, record.bytes);
    EXPECT_EQ(failed.resume->partialPath, record.partialPath);
    EXPECT_EQ(localFileSize(record.partialPath), record.bytes);

    SharedDownloadSession::DownloadRequest resumed = into(request, QStringLiteral("arquivo.bin"), hostContent->size());
    resumed.resume = record;
    std::vector<qint64> reported;
    resumed.onProgress = [&](qint64 done, qint64) { reported.push_back(done); };
    const auto finished = session.download(resumed, {});
    ASSERT_TRUE(finished.ok()) << finished.error->description.toStdString();
    EXPECT_TRUE(readFile(*finished.installedPath) == whole(hostContent));
    const auto last = hostServer.requests().back();
    EXPECT_EQ(last.header("Range"), "bytes=" + std::to_string(record.bytes) + "-");
    EXPECT_EQ(last.header("If-Range"), host.entityTag("/arquivo.bin"));
    EXPECT_EQ(last.header("Authorization"), "Bearer segredo");
    EXPECT_EQ(reported.front(), record.bytes);
    EXPECT_TRUE(workingFiles().isEmpty());
}

// The kept bytes of a broken stream replaced by a link to a file of that very
// size, symbolic or hard (a second name of the file outside): the resume never
// writes through it, the download starts over, and the file outside stays as it
// was.
TEST_F(SharedDownloadTest, AResumeWhoseKeptBytesAreALinkStartsOverWithoutTouchingIt)
{
    for (const bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
        hostServer.setBodyFaults({.cutAfterBytes = 600000}, 1);
        const QString name = hard ? QStringLiteral("rigido.bin") : QStringLiteral("arquivo.bin");
        const auto broken = session.download(into(hostGet("/arquivo.bin"), name), {});
        ASSERT_TRUE(broken.resume.has_value());
        const DownloadResumeRecord record = *broken.resume;
        QTemporaryDir outside;
        const QString decoy = outside.filePath(QStringLiteral("fora.bin"));
        const QByteArray decoyBytes(int(record.bytes), 'x');
        writeFile(decoy, decoyBytes);
        ASSERT_TRUE(QFile::remove(record.partialPath));
        if (hard)
            ASSERT_EQ(::link(QFile::encodeName(decoy).constData(), QFile::encodeName(record.partialPath).constData()), 0);
        else
            ASSERT_TRUE(QFile::link(decoy, record.partialPath));

        SharedDownloadSession::DownloadRequest resumed = into(hostGet("/arquivo.bin"), name, hostContent->size());
        resumed.resume = record;
        const auto finished = session.download(resumed, {});
        ASSERT_TRUE(finished.ok()) << finished.error->description.toStdString();
        EXPECT_FALSE(QFileInfo(*finished.installedPath).isSymLink());
        EXPECT_TRUE(readFile(*finished.installedPath) == whole(hostContent));
        EXPECT_TRUE(readFile(decoy) == decoyBytes);
        EXPECT_FALSE(hostServer.requests().back().hasHeader("Range"));
        EXPECT_TRUE(workingFiles().isEmpty());
    }
}

// When the file changed meanwhile the server answers 200 to If-Range: the
// download starts over and holds only the new version.
TEST_F(SharedDownloadTest, AResumeAfterTheFileChangedStartsOver)
{
    hostServer.setBodyFaults({.cutAfterBytes = 500000}, 1);
    const auto broken = session.download(into(hostGet("/arquivo.bin"), QStringLiteral("arquivo.bin")), {});
    ASSERT_TRUE(broken.resume.has_value());
    const auto newer = fakes::patternBytes(1024 * 1024 + 1, 77);
    host.setContent(newer);
    auto resumed = into(hostGet("/arquivo.bin"), QStringLiteral("arquivo.bin"), newer->size());
    resumed.resume = broken.resume;
    const auto finished = session.download(resumed, {});
    ASSERT_TRUE(finished.ok()) << finished.error->description.toStdString();
    EXPECT_TRUE(readFile(*finished.installedPath) == whole(newer));
}

TEST_F(SharedDownloadTest, AServerWithoutValidatorsGivesNoResumeRecord)
{
    host.setValidators(fakes::FakeByteHost::Validators::none);
    hostServer.setBodyFaults({.cutAfterBytes = 300000}, 1);
    const auto broken = session.download(into(hostGet("/x.bin"), QStringLiteral("x.bin")), {});
    ASSERT_FALSE(broken.ok());
    EXPECT_FALSE(broken.resume.has_value());
    EXPECT_TRUE(workingFiles().isEmpty());
}

TEST_F(SharedDownloadTest, AFullDiskGivesTheDiskFullText)
{
    SharedDownloadSession::Options options;
    options.diskWrite = [](int, const iovec *, int, off_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    SharedDownloadSession fullDisk(sharedTestConfig(), options);
    const auto outcome = fullDisk.download(into(hostGet("/y.bin"), QStringLiteral("y.bin")), {});
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(radurevaVarorMessage(*outcome.error),
              QStringLiteral("Espaço insuficiente para gravar o download. Libere espaço ou escolha outro disco."));
    EXPECT_FALSE(outcome.resume.has_value());
    EXPECT_TRUE(workingFiles().isEmpty());
}

TEST_F(SharedDownloadTest, AFileThatAppearedAtTheDestinationIsKept)
{
    writeFile(dir.filePath(QStringLiteral("z.bin")), "meu");
    const auto refused = session.download(into(hostGet("/z.bin"), QStringLiteral("z.bin")), {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->code, EEXIST);
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("z.bin"))), QByteArray("meu"));
    auto granted = into(hostGet("/z.bin"), QStringLiteral("z.bin"));
    granted.existing = ExistingDestination::replace;
    ASSERT_TRUE(session.download(granted, {}).ok());
    EXPECT_TRUE(readFile(dir.filePath(QStringLiteral("z.bin"))) == whole(hostContent));
}

TEST_F(SharedDownloadTest, ProbesReadTheServersAnswerAtTheHead)
{
    QTemporaryDir settings;
    UserDefaults defaults(settings.filePath(QStringLiteral("s.json")));
    const auto supported = probeRangeSupport(hostGet("/p.bin"), {}, session, defaults);
    ASSERT_TRUE(supported.ok());
    EXPECT_TRUE(supported.value->isSupported);
    EXPECT_EQ(supported.value->totalBytes, hostContent->size());
    EXPECT_EQ(supported.value->entityTag, QString::fromStdString(host.entityTag("/p.bin")));
    EXPECT_EQ(supported.value->lastModified, QString::fromStdString(host.lastModified("/p.bin")));
    const auto probe = hostServer.requests().back();
    EXPECT_EQ(probe.header("Range"), "bytes=0-0");
    EXPECT_EQ(probe.header("Accept-Encoding"), "identity");
    EXPECT_EQ(globalDownloadSemaphore().inUse(), 0); // the permit went back
    EXPECT_EQ(globalDownloadSemaphore().limit(), 12);

    host.setRangeSupport(false);
    const auto whole = probeRangeSupport(hostGet("/p.bin"), {}, session, defaults);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(*whole.value, RangeDownloadInfo{});

    HttpRequest shiftedProbe = get("/range?size=5000&answer=shifted");
    shiftedProbe.headers.set("Range", "bytes=0-0");
    const auto shifted = session.rangeInfo(shiftedProbe, {});
    ASSERT_FALSE(shifted.ok());
    EXPECT_EQ(shifted.error->description, QStringLiteral("O servidor respondeu com uma faixa diferente da solicitada "
                                                         "(esperado: bytes 0-0/total; recebido: bytes 1-1/5000)."));
    HttpRequest ranged = get("/status/416");
    const auto refused = probeRangeSupport(ranged, {}, session, defaults);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->typeName, DownloadHTTPStatusError::typeName);
    EXPECT_EQ(refused.error->code, 416);
    EXPECT_EQ(globalDownloadSemaphore().inUse(), 0);
}

TEST_F(SharedDownloadTest, AProbeStoppedWhileWaitingForAPermitTakesNone)
{
    QTemporaryDir settings;
    UserDefaults defaults(settings.filePath(QStringLiteral("s.json")));
    defaults.setString(SettingKeys::transferPreset, QStringLiteral("HD externo/lento"));
    globalDownloadSemaphore().setLimit(2);
    AsyncSemaphore::Permit first = globalDownloadSemaphore().acquireBlocking();
    AsyncSemaphore::Permit second = globalDownloadSemaphore().acquireBlocking();
    std::stop_source stop;
    std::optional<DownloadResult<RangeDownloadInfo>> outcome;
    std::thread worker([&] { outcome = probeRangeSupport(hostGet("/p.bin"), stop.get_token(), session, defaults); });
    EXPECT_TRUE(kovi::test::waitUntil([] { return globalDownloadSemaphore().waitingCount() == 1; }, 10000));
    stop.request_stop();
    worker.join();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->ok());
    EXPECT_TRUE(isCancellationError(*outcome->error));
    EXPECT_EQ(globalDownloadSemaphore().inUse(), 2);
    EXPECT_EQ(host.requests(), 0);
    first.release();
    second.release();
    EXPECT_EQ(globalDownloadSemaphore().inUse(), 0);
}
