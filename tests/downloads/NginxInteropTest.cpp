#include "NginxRangeServer.h"

#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/FilePlacement.h"
#include "downloads/engine/SegmentedByteRange.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "fakes/ByteSource.h"
#include "platform/http/UrlPolicy.h"
#include "support/EventLoopWait.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

using kovi::test::readFile;
using kovi::test::writeFile;

// The same streams against a real web server, so that what the fakes answer is
// checked against what a production range server does.
class NginxInteropTest : public ::testing::Test
{
protected:
    static constexpr qint64 kSize = 5 * 1024 * 1024 + 123;

    void SetUp() override
    {
        if (NginxRangeServer::program().isEmpty())
            GTEST_SKIP() << "nginx is not installed; scripts/install-deps.sh installs it";
        ASSERT_TRUE(nginx.start()) << nginx.error().toStdString();
        content = QByteArray::fromStdString(fakes::patternBytes(kSize, 31)->readAll());
        writeFile(nginx.root() + QStringLiteral("/filme.bin"), content);
        UrlPolicy::setLoopbackHttpAllowed(true);
    }
    void TearDown() override { UrlPolicy::setLoopbackHttpAllowed(false); }

    static HttpSessionConfig config()
    {
        HttpSessionConfig c = downloadSessionConfiguration(QStringLiteral("nginx-test"));
        c.waitsForConnectivity = false;
        return c;
    }
    HttpRequest get(const QString &path) const
    {
        HttpRequest request;
        request.url = QUrl(nginx.baseUrl() + path);
        return request;
    }
    DirectRangeStreamSession::StreamRequest stream(const QString &path, ContentRange range, const QString &destination)
    {
        DirectRangeStreamSession::StreamRequest request;
        request.request = get(path);
        request.expectedRange = range;
        request.destination = destination;
        request.interruptedPrefix = destination + QStringLiteral(".interrupted");
        return request;
    }

    NginxRangeServer nginx;
    QByteArray content;
    QTemporaryDir dir;
    SharedDownloadSession whole{config()};
    DirectRangeStreamSession ranges{config()};
};

TEST_F(NginxInteropTest, WholeFilesAndPartsJoinedWithTheirMd5LandByteExact)
{
    SharedDownloadSession::DownloadRequest request;
    request.request = get(QStringLiteral("/filme.bin"));
    request.destination = dir.filePath(QStringLiteral("inteiro.bin"));
    request.expectedTotalBytes = kSize;
    const auto outcome = whole.download(request, {});
    ASSERT_TRUE(outcome.ok()) << outcome.error->description.toStdString();
    EXPECT_TRUE(readFile(*outcome.installedPath) == content);

    const auto probe = whole.rangeInfo([&] {
        HttpRequest r = get(QStringLiteral("/filme.bin"));
        r.headers.set("Range", "bytes=0-0");
        return r;
    }(), {});
    ASSERT_TRUE(probe.ok());
    EXPECT_TRUE(probe.value->isSupported);
    EXPECT_EQ(probe.value->totalBytes, kSize);
    ASSERT_TRUE(probe.value->entityTag.has_value());

    // Three parts, as the engine cuts a file, each conditional on the version.
    QStringList parts;
    const auto split = SegmentedByteRange::split(kSize, 2 * 1024 * 1024);
    for (const SegmentedByteRange &range : split) {
        const QString part = dir.filePath(QStringLiteral(".kovi_parts/p/part-%1").arg(range.index));
        auto request = stream(QStringLiteral("/filme.bin"), {range.start, range.end, kSize}, part);
        request.request.headers.set("If-Match", probe.value->entityTag->toLatin1());
        const auto result = ranges.download(request, {});
        ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
        parts << part;
    }
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    TransferCancellationFlag flag;
    ASSERT_EQ(mergeSegmentPartsWithMD5(parts, dir.filePath(QStringLiteral("juntado.bin")), kSize, md5, flag), std::nullopt);
    EXPECT_TRUE(readFile(dir.filePath(QStringLiteral("juntado.bin"))) == content);
}

TEST_F(NginxInteropTest, PreconditionAndUnsatisfiableRangeGiveTheirTexts)
{
    auto changed = stream(QStringLiteral("/filme.bin"), {0, 99, kSize}, dir.filePath(QStringLiteral("part-0")));
    changed.request.headers.set("If-Match", "\"outra-versao\"");
    const auto precondition = ranges.download(changed, {});
    ASSERT_FALSE(precondition.ok());
    EXPECT_EQ(precondition.error->code, 412);
    EXPECT_EQ(radurevaVarorMessage(*precondition.error), QStringLiteral("O servidor recusou o download. (HTTP 412)"));

    const auto beyond = ranges.download(stream(QStringLiteral("/filme.bin"), {kSize + 10, kSize + 20, kSize + 21},
                                               dir.filePath(QStringLiteral("part-1"))),
                                        {});
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error->code, 416);
    EXPECT_EQ(radurevaVarorMessage(*beyond.error), QStringLiteral("O servidor recusou o download. (HTTP 416)"));

    const auto otherTotal = ranges.download(stream(QStringLiteral("/filme.bin"), {0, 99, kSize + 1},
                                                   dir.filePath(QStringLiteral("part-2"))),
                                            {});
    ASSERT_FALSE(otherTotal.ok());
    EXPECT_EQ(otherTotal.error->description,
              QStringLiteral("O servidor respondeu com uma faixa diferente da solicitada (esperado: bytes 0-99/%1; "
                             "recebido: bytes 0-99/%2).")
                  .arg(kSize + 1)
                  .arg(kSize));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// A slow peer (a per-connection rate) is stopped mid-stream: the part keeps what
// arrived and the next attempt asks nginx for the rest only.
TEST_F(NginxInteropTest, AStoppedSlowStreamContinuesWhereItStopped)
{
    const SegmentPartFiles files = SegmentPartFiles::forPart(dir.filePath(QStringLiteral("part-0")));
    const ContentRange range{0, 2 * 1024 * 1024 - 1, kSize};
    std::stop_source stop;
    std::atomic<qint64> received{0};
    auto first = stream(QStringLiteral("/slow/filme.bin"), range, files.part);
    first.interruptedPrefix = files.interrupted;
    first.onProgress = [&](qint64 done, qint64) { received = done; };
    std::optional<DownloadResult<QString>> broken;
    std::thread worker([&] { broken = ranges.download(first, stop.get_token()); });
    EXPECT_TRUE(kovi::test::waitUntil([&] { return received.load() >= 64 * 1024; }, 20000));
    stop.request_stop();
    worker.join();
    ASSERT_TRUE(broken.has_value());
    ASSERT_FALSE(broken->ok());
    EXPECT_TRUE(isCancellationError(*broken->error));

    const DownloadResult<qint64> head = files.foldInterruptedIntoHead(range.end + 1);
    ASSERT_TRUE(head.ok());
    ASSERT_GT(*head.value, 0);
    EXPECT_EQ(readFile(files.head), content.left(*head.value));
    auto rest = stream(QStringLiteral("/filme.bin"), {*head.value, range.end, kSize}, files.tail);
    rest.interruptedPrefix = files.interrupted;
    ASSERT_TRUE(ranges.download(rest, {}).ok());
    ASSERT_EQ(appendFileContents(files.tail, files.head), std::nullopt);
    EXPECT_TRUE(readFile(files.head) == content.left(range.end + 1));
}

TEST_F(NginxInteropTest, AStoppedWholeDownloadResumesWithIfRange)
{
    SharedDownloadSession::DownloadRequest request;
    request.request = get(QStringLiteral("/slow/filme.bin"));
    request.destination = dir.filePath(QStringLiteral("retomado.bin"));
    request.expectedTotalBytes = kSize;
    std::atomic<qint64> received{0};
    request.onProgress = [&](qint64 done, qint64) { received = done; };
    std::stop_source stop;
    std::optional<SharedDownloadSession::DownloadOutcome> paused;
    std::thread worker([&] { paused = whole.download(request, stop.get_token()); });
    EXPECT_TRUE(kovi::test::waitUntil([&] { return received.load() >= 64 * 1024; }, 20000));
    stop.request_stop();
    worker.join();
    ASSERT_TRUE(paused.has_value());
    ASSERT_FALSE(paused->ok());
    ASSERT_TRUE(paused->resume.has_value());
    EXPECT_GT(paused->resume->bytes, 0);

    SharedDownloadSession::DownloadRequest again = request;
    again.request = get(QStringLiteral("/filme.bin"));
    again.resume = paused->resume;
    again.resume->url = QUrl(nginx.baseUrl() + QStringLiteral("/filme.bin"));
    again.onProgress = {};
    const auto finished = whole.download(again, {});
    ASSERT_TRUE(finished.ok()) << finished.error->description.toStdString();
    EXPECT_TRUE(readFile(*finished.installedPath) == content);
}
