#include "../platform/http/HttpTestServer.h"

#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "support/FileContents.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <thread>

using kovi::test::readFile;
using kovi::test::writeFile;
using httptest::HttpFixture;

namespace {

HttpSessionConfig testSessionConfig()
{
    HttpSessionConfig config = downloadSessionConfiguration(QStringLiteral("ranges-test"));
    config.waitsForConnectivity = false;
    return config;
}

QByteArray patternRange(std::int64_t size, std::uint32_t seed, std::int64_t start, std::int64_t length)
{
    return QByteArray::fromStdString(fakes::patternBytes(size, seed)->readRange(start, length));
}

}

// One range streamed into a part file, as a segmented download fetches each part.
class RangeStreamTest : public HttpFixture
{
protected:
    void SetUp() override
    {
        HttpFixture::SetUp();
        // A 206 with the right range and more bytes than it names, and one that
        // ends cleanly before its range does (no length, so the end is normal).
        server.server().Get("/long", [](const httplib::Request &, httplib::Response &response) {
            response.status = 206;
            response.set_header("Content-Range", "bytes 100-199/1000");
            response.set_content(std::string(120, 'L'), "application/octet-stream");
        });
        server.server().Get("/short", [](const httplib::Request &, httplib::Response &response) {
            response.status = 206;
            response.set_header("Content-Range", "bytes 100-199/1000");
            response.set_chunked_content_provider("application/octet-stream",
                                                  [](std::size_t offset, httplib::DataSink &sink) {
                                                      if (offset == 0)
                                                          sink.write(std::string(60, 'S').data(), 60);
                                                      else
                                                          sink.done();
                                                      return true;
                                                  });
        });
    }

    DirectRangeStreamSession::StreamRequest stream(const std::string &pathAndQuery, ContentRange range,
                                                   const QString &destination)
    {
        DirectRangeStreamSession::StreamRequest request;
        request.request = get(pathAndQuery);
        request.destination = destination;
        request.expectedRange = range;
        request.interruptedPrefix = destination + QStringLiteral(".interrupted");
        return request;
    }
    QString part(int index) const { return dir.filePath(QStringLiteral("part-%1").arg(index)); }
    QStringList leftovers() const
    {
        return QDir(dir.path()).entryList({QStringLiteral(".*.partial")}, QDir::Hidden | QDir::Files);
    }

    QTemporaryDir dir;
    DirectRangeStreamSession session{testSessionConfig()};
};

TEST_F(RangeStreamTest, ARangeLandsByteExactAndReplacesAnOlderPart)
{
    writeFile(part(3), "velho");
    std::vector<std::pair<qint64, qint64>> reports;
    auto request = stream("/range?size=1000&seed=4", {100, 199, 1000}, part(3));
    request.onProgress = [&](qint64 done, qint64 total) { reports.emplace_back(done, total); };
    const DownloadResult<QString> result = session.download(request, {});
    ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
    EXPECT_EQ(*result.value, part(3));
    EXPECT_EQ(readFile(part(3)), patternRange(1000, 4, 100, 100));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (std::pair<qint64, qint64>{0, 100}));
    EXPECT_EQ(reports.back(), (std::pair<qint64, qint64>{100, 100}));
    EXPECT_TRUE(leftovers().isEmpty());
    const auto sent = server.requests();
    EXPECT_EQ(sent.back().header("Range"), "bytes=100-199");
}

TEST_F(RangeStreamTest, StagingFilesAreHiddenBesideTheirDestination)
{
    const QString staging = DirectRangeStreamSession::stagingPathFor(dir.filePath(QStringLiteral("part-3.tail")));
    EXPECT_EQ(QFileInfo(staging).absolutePath(), dir.path());
    EXPECT_TRUE(QFileInfo(staging).fileName().startsWith(QStringLiteral(".part-3.tail.")));
    EXPECT_TRUE(staging.endsWith(QStringLiteral(".partial")));
    EXPECT_EQ(QFileInfo(staging).fileName().size(), QStringLiteral(".part-3.tail.").size() + 36 + 8);
}

// Every wrong answer gives its typed failure and keeps no bytes at all.
TEST_F(RangeStreamTest, WrongAnswersGiveTheirTypedFailureAndKeepNothing)
{
    using SegmentedRadurevaVaror::Case;
    struct Row {
        const char *name;
        std::string path;
        std::function<bool(const PlatformError &)> check;
        QString text;
    };
    const QString expected = QStringLiteral("O servidor respondeu com uma faixa diferente da solicitada (esperado: bytes "
                                            "100-199/1000; recebido: ");
    const Row rows[] = {
        {"200 for a range", "/range?size=1000&answer=full",
         [](const PlatformError &e) { return SegmentedRadurevaVaror::is(e, Case::rangeUnsupported); },
         QStringLiteral("O servidor não permite baixar este arquivo em partes.")},
        {"another range", "/range?size=1000&answer=shifted",
         [](const PlatformError &e) { return SegmentedRadurevaVaror::is(e, Case::invalidContentRange); },
         expected + QStringLiteral("bytes 101-200/1000).")},
        {"no Content-Range", "/range?size=1000&answer=nocr",
         [](const PlatformError &e) { return SegmentedRadurevaVaror::is(e, Case::invalidContentRange); },
         expected + QStringLiteral("ausente).")},
        {"another total", "/range?size=999",
         [](const PlatformError &e) { return SegmentedRadurevaVaror::is(e, Case::invalidContentRange); },
         expected + QStringLiteral("bytes 100-199/999).")},
        {"204", "/range?size=1000&answer=nocontent",
         [](const PlatformError &e) { return e.typeName == DownloadHTTPStatusError::typeName && e.code == 204; },
         QStringLiteral("O servidor recusou o download. (HTTP 204)")},
        {"416", "/status/416",
         [](const PlatformError &e) { return e.typeName == DownloadHTTPStatusError::typeName && e.code == 416; },
         QStringLiteral("O servidor recusou o download. (HTTP 416)")},
        {"long body", "/long",
         [](const PlatformError &e) { return e.typeName == DownloadValidationError::typeName; },
         QStringLiteral("O servidor enviou mais bytes do que anunciou (anunciados: 100)")},
        {"short body ended normally", "/short",
         [](const PlatformError &e) { return SegmentedRadurevaVaror::is(e, Case::invalidPartSize); },
         QStringLiteral("Uma parte do arquivo foi baixada incompleta.")},
    };
    for (const Row &row : rows) {
        const auto request = stream(row.path, {100, 199, 1000}, part(1));
        const DownloadResult<QString> result = session.download(request, {});
        ASSERT_FALSE(result.ok()) << row.name;
        EXPECT_TRUE(row.check(*result.error)) << row.name << ": " << result.error->typeName.toStdString() << " "
                                              << result.error->description.toStdString();
        EXPECT_EQ(radurevaVarorMessage(*result.error), row.text) << row.name;
        EXPECT_FALSE(QFileInfo::exists(part(1))) << row.name;
        EXPECT_FALSE(QFileInfo::exists(*request.interruptedPrefix)) << row.name;
        EXPECT_TRUE(leftovers().isEmpty()) << row.name;
    }
}

// A stream cut after N bytes keeps them as the interrupted prefix; the next
// attempt folds them into the head, asks only for the rest and ends with the
// exact part.
TEST_F(RangeStreamTest, ACutStreamLeavesAnInterruptedPrefixThatTheNextAttemptContinues)
{
    const std::int64_t total = 3 * 1024 * 1024;
    const ContentRange range{1024 * 1024, 2 * 1024 * 1024 - 1, total};
    const std::int64_t length = range.end - range.start + 1;
    const std::string path = "/range?size=" + std::to_string(total) + "&seed=8";
    const SegmentPartFiles files = SegmentPartFiles::forPart(part(1));
    writeFile(files.interrupted, "stale"); // an older prefix is replaced

    server.setBodyFaults({.cutAfterBytes = 300000}, 1);
    auto first = stream(path, range, files.part);
    first.interruptedPrefix = files.interrupted;
    const DownloadResult<QString> broken = session.download(first, {});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error->code, UrlErrorCode::networkConnectionLost) << broken.error->description.toStdString();
    const QByteArray kept = readFile(files.interrupted);
    ASSERT_GT(kept.size(), 0);
    EXPECT_LE(kept.size(), 300000);
    EXPECT_EQ(kept, patternRange(total, 8, range.start, kept.size()));
    EXPECT_FALSE(QFileInfo::exists(files.part));
    EXPECT_TRUE(leftovers().isEmpty());

    ::unlink(QFile::encodeName(files.tail).constData());
    const DownloadResult<qint64> head = files.foldInterruptedIntoHead(length);
    ASSERT_TRUE(head.ok());
    ASSERT_EQ(*head.value, kept.size());
    auto second = stream(path, {range.start + *head.value, range.end, total}, files.tail);
    second.interruptedPrefix = files.interrupted;
    ASSERT_TRUE(session.download(second, {}).ok());
    EXPECT_EQ(server.requests().back().header("Range"),
              "bytes=" + std::to_string(range.start + *head.value) + "-" + std::to_string(range.end));
    ASSERT_EQ(appendFileContents(files.tail, files.head), std::nullopt);
    ASSERT_TRUE(QFile::rename(files.head, files.part));
    EXPECT_TRUE(readFile(files.part) == patternRange(total, 8, range.start, length));
    for (const QString &leftover : {files.head, files.interrupted, files.tail})
        EXPECT_FALSE(QFileInfo::exists(leftover));
}

TEST_F(RangeStreamTest, WithoutAPrefixNameTheBytesOfABrokenStreamAreDropped)
{
    server.setBodyFaults({.cutAfterBytes = 40}, 1);
    auto request = stream("/range?size=1000", {100, 199, 1000}, part(2));
    request.interruptedPrefix.reset();
    ASSERT_FALSE(session.download(request, {}).ok());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(RangeStreamTest, AFullDiskGivesTheDiskFullTextAndKeepsNoPrefix)
{
    DirectRangeStreamSession::Options options;
    options.diskWrite = [](int, const iovec *, int, off_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    DirectRangeStreamSession fullDisk(testSessionConfig(), options);
    const auto request = stream("/range?size=200000", {0, 199999, 200000}, part(0));
    const DownloadResult<QString> result = fullDisk.download(request, {});
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(isDiskFullError(*result.error));
    EXPECT_FALSE(isRetryableRadurevaVaror(*result.error));
    EXPECT_EQ(radurevaVarorMessage(*result.error),
              QStringLiteral("Espaço insuficiente para gravar o download. Libere espaço ou escolha outro disco."));
    EXPECT_FALSE(QFileInfo::exists(part(0)));
    EXPECT_FALSE(QFileInfo::exists(*request.interruptedPrefix));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(RangeStreamTest, AReceivedRangeTakesItsPartNameOnlyOnceSettledWhileTheNextRangeStreams)
{
    writeFile(part(1), "velho");
    DownloadResult<DirectRangeStreamSession::ReceivedRange> first =
        session.receive(stream("/range?size=2000&seed=6", {0, 999, 2000}, part(1)), {});
    ASSERT_TRUE(first.ok()) << first.error->description.toStdString();
    // Every byte is in the staging file, but the part keeps its old bytes until
    // the range is synced and renamed: a kill now leaves no short part behind.
    EXPECT_EQ(readFile(part(1)), QByteArray("velho"));
    EXPECT_EQ(leftovers().size(), 1);

    // The connection is already free for the next range of the file.
    std::stop_source stopped;
    DownloadResult<DirectRangeStreamSession::ReceivedRange> second =
        session.receive(stream("/range?size=2000&seed=6", {1000, 1999, 2000}, part(2)), stopped.get_token());
    ASSERT_TRUE(second.ok()) << second.error->description.toStdString();
    stopped.request_stop();

    // A stop after the last byte does not throw a complete range away.
    for (DownloadResult<DirectRangeStreamSession::ReceivedRange> *received : {&first, &second}) {
        const DownloadResult<QString> settled = session.settle(std::move(*received->value));
        ASSERT_TRUE(settled.ok()) << settled.error->description.toStdString();
    }
    EXPECT_EQ(readFile(part(1)), patternRange(2000, 6, 0, 1000));
    EXPECT_EQ(readFile(part(2)), patternRange(2000, 6, 1000, 1000));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(RangeStreamTest, AStopBeforeTheStreamEndsKeepsThePrefixAndLeavesTheDestination)
{
    writeFile(part(5), "anterior");
    server.setBodyFaults({.stallAfterBytes = 5000}, 1);
    std::stop_source stop;
    std::atomic<qint64> received{0};
    auto request = stream("/range?size=100000&seed=2", {0, 99999, 100000}, part(5));
    request.onProgress = [&](qint64 done, qint64) { received = done; };
    std::optional<DownloadResult<QString>> outcome;
    std::thread worker([&] { outcome = session.download(request, stop.get_token()); });
    EXPECT_TRUE(kovi::test::waitUntil([&] { return received.load() >= 5000; }, 10000));
    stop.request_stop();
    worker.join();
    server.releaseStalls();
    ASSERT_TRUE(outcome.has_value());
    const DownloadResult<QString> &result = *outcome;
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(isCancellationError(*result.error));
    EXPECT_EQ(readFile(part(5)), QByteArray("anterior"));
    EXPECT_EQ(readFile(*request.interruptedPrefix), patternRange(100000, 2, 0, 5000));
}

TEST(SegmentPartFilesTest, FoldingAndAppendingFollowTheHeadRules)
{
    QTemporaryDir dir;
    const SegmentPartFiles files = SegmentPartFiles::forPart(dir.filePath(QStringLiteral("part-7")));
    EXPECT_EQ(files.head, dir.filePath(QStringLiteral("part-7.head")));
    EXPECT_EQ(files.interrupted, dir.filePath(QStringLiteral("part-7.interrupted")));
    EXPECT_EQ(files.tail, dir.filePath(QStringLiteral("part-7.tail")));

    writeFile(files.interrupted, QByteArray(300, 'i'));
    EXPECT_EQ(files.foldInterruptedIntoHead(1000).value, 300);
    EXPECT_EQ(readFile(files.head), QByteArray(300, 'i'));
    EXPECT_FALSE(QFileInfo::exists(files.interrupted));

    writeFile(files.head, QByteArray(700, 'h'));
    writeFile(files.interrupted, QByteArray(300, 'i'));
    EXPECT_EQ(files.foldInterruptedIntoHead(1000).value, 0); // as long as the part: not a head
    EXPECT_FALSE(QFileInfo::exists(files.head));

    EXPECT_EQ(appendFileContents(files.tail, files.head), std::nullopt); // no source: nothing
    EXPECT_FALSE(QFileInfo::exists(files.head));
    writeFile(files.head, "cabeça-");
    writeFile(files.tail, "cauda");
    EXPECT_EQ(appendFileContents(files.tail, files.head), std::nullopt);
    EXPECT_EQ(readFile(files.head), QByteArray("cabeça-cauda"));
    EXPECT_FALSE(QFileInfo::exists(files.tail));

    for (const QString &path : {files.part, files.head, files.interrupted, files.tail})
        writeFile(path, "x");
    files.removeAll();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}
