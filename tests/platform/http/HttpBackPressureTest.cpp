#include "HttpTestServer.h"
#include "PendingResult.h"

#include "../transferio/DiskFaults.h"
#include "fakes/TestCertificates.h"
#include "platform/transferio/QueuedFileSink.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace httptest;
using namespace disktest;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t MiB = 1024 * 1024;

std::shared_ptr<QueuedFileSink> openSink(const QString &path, QueuedFileSink::Options options = {})
{
    auto sink = std::make_shared<QueuedFileSink>(std::move(options));
    EXPECT_EQ(sink->open(path), 0) << path.toStdString();
    return sink;
}

QByteArray pattern(std::int64_t size, std::uint32_t seed)
{
    return QByteArray::fromStdString(fakes::patternBytes(size, seed)->readAll());
}

}

class HttpBackPressureTest : public HttpFixture
{
protected:
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(HttpBackPressureTest, ASlowDiskSlowsOnlyItsOwnRequest)
{
    HttpSessionConfig config;
    config.maxConnectionsPerHost = 4;
    HttpSession session(config);

    QueuedFileSink::Options stalling;
    stalling.write = slowDisk(200ms); // every write stalls, as a disk that is busy elsewhere
    auto slowSink = openSink(file("lenta.bin"), stalling);
    auto fastSink = openSink(file("rapida.bin"));

    PendingResult slow;
    HttpRequest slowRequest = get("/range?size=" + std::to_string(32 * MiB) + "&seed=3");
    slowRequest.sink = slowSink;
    const HttpSession::RequestId slowId = session.start(slowRequest, slow.completion());
    // The stalling disk is in use before the other request starts.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return slowSink->bytesStored() > 0; }, 10000));

    PendingResult fast;
    HttpRequest fastRequest = get("/range?size=" + std::to_string(16 * MiB) + "&seed=4");
    fastRequest.sink = fastSink;
    session.start(fastRequest, fast.completion());
    ASSERT_TRUE(kovi::test::waitUntil([&] { return fast.done(); }, 30000));

    // The other request received and stored its whole body meanwhile...
    ASSERT_TRUE(fast.result().ok());
    EXPECT_EQ(fast.result().response.bodyBytes, 16 * MiB);
    EXPECT_EQ(fastSink->bytesStored(), 16 * MiB);
    EXPECT_EQ(readFile(file("rapida.bin")), pattern(16 * MiB, 4));
    // ...while the slow one is held back by its own disk, paused rather than piling
    // its body up in memory.
    EXPECT_FALSE(slow.done());
    EXPECT_LT(slowSink->bytesStored(), 32 * MiB);
    EXPECT_LE(slowSink->bytesAccepted() - slowSink->bytesStored(), 2 * MiB);

    session.cancel(slowId);
    ASSERT_TRUE(kovi::test::waitUntil([&] { return slow.done(); }, 10000));
    const HttpResult cancelled = slow.result();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error->isCancellation());
    EXPECT_GT(cancelled.response.metrics.pauses, 0);
    // What it stored before the cancel is in the file, in place.
    const std::int64_t stored = slowSink->bytesStored();
    EXPECT_EQ(stored, slowSink->bytesAccepted());
    EXPECT_EQ(readFile(file("lenta.bin")), pattern(32 * MiB, 3).left(stored));
}

// Paused again and again by a disk slower than the network, a body still reaches
// the file whole, each byte once and in order; over TLS too, whose decrypted bytes
// wait inside libcurl while the request is paused, and without a length, where the
// end of the body is only known once it came.
TEST_F(HttpBackPressureTest, PausedRequestsDeliverEveryByteOnceAndInOrder)
{
    QTemporaryDir tlsFolder;
    fakes::TestCertificates certificates;
    ASSERT_TRUE(fakes::writeTestCertificates(tlsFolder.path().toStdString(), certificates));
    fakes::FakeHttpServer tlsServer(fakes::FakeTls{certificates.certFile, certificates.keyFile});
    installTestRoutes(tlsServer);
    ASSERT_TRUE(tlsServer.start());

    struct Case
    {
        const char *name;
        bool tls;
        bool chunked;
        std::int64_t size;
    };
    const Case cases[] = {
        {"http", false, false, 6 * MiB + 12345},
        {"https", true, false, 6 * MiB + 777},
        {"http-sem-tamanho", false, true, 3 * MiB + 5},
        {"https-sem-tamanho", true, true, 3 * MiB + 99},
    };
    HttpSessionConfig config;
    config.caFile = QString::fromStdString(certificates.caFile);
    HttpSession session(config);
    std::uint32_t seed = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++seed;
        QueuedFileSink::Options options;
        options.pauseAbove = 64 * 1024;
        options.write = slowDisk(1ms);
        const QString path = file(c.name);
        auto sink = openSink(path, options);
        const std::string base = c.tls ? tlsServer.baseUrl() : server.baseUrl();
        HttpRequest request;
        request.url = QUrl(QString::fromStdString(base + "/range?size=" + std::to_string(c.size) + "&seed="
                                                  + std::to_string(seed) + (c.chunked ? "&chunked=1" : "")));
        request.sink = sink;
        std::int64_t lastReceived = 0;
        bool ordered = true;
        request.onReceiveProgress = [&](std::int64_t received, std::int64_t) {
            ordered = ordered && received > lastReceived;
            lastReceived = received;
        };
        const HttpResult result = session.perform(request);
        ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
        EXPECT_EQ(result.response.status, 200);
        EXPECT_GT(result.response.metrics.pauses, 0);
        EXPECT_TRUE(ordered);
        EXPECT_EQ(result.response.bodyBytes, c.size);
        EXPECT_EQ(sink->bytesStored(), c.size);
        EXPECT_EQ(sink->close(), 0);
        EXPECT_TRUE(readFile(path) == pattern(c.size, seed));
    }
}

TEST_F(HttpBackPressureTest, ARequestCompletesOnlyOnceItsBodyIsInTheFile)
{
    HttpSession session;
    QueuedFileSink::Options options;
    options.write = slowDisk(5ms);
    const QString path = file("parte.bin");
    auto sink = openSink(path, options);
    std::int64_t storedAtCompletion = -1;
    std::int64_t fileSizeAtCompletion = -1;
    HttpRequest request = get("/range?size=" + std::to_string(4 * MiB) + "&seed=5");
    request.sink = sink;
    std::atomic<bool> finished{false};
    HttpResult result;
    session.start(request, [&](HttpResult r) {
        storedAtCompletion = sink->bytesStored();
        fileSizeAtCompletion = QFileInfo(path).size();
        result = std::move(r);
        finished = true;
    });
    ASSERT_TRUE(kovi::test::waitUntil([&] { return finished.load(); }, 20000));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(storedAtCompletion, 4 * MiB);
    EXPECT_EQ(fileSizeAtCompletion, 4 * MiB);
}

// A write that fails after the last byte came still fails the request, with the
// disk's errno, so a full disk is never taken for a finished part.
TEST_F(HttpBackPressureTest, ADiskFailureReachesTheResultEvenAfterTheLastByte)
{
    HttpSession session;
    HeldDisk disk;
    disk.failWith(ENOSPC);
    QueuedFileSink::Options options;
    options.write = disk.write();
    auto sink = openSink(file("cheio.bin"), options);
    PendingResult pending;
    std::atomic<std::int64_t> received{0};
    HttpRequest request = get("/range?size=100000&seed=6");
    request.sink = sink;
    request.onReceiveProgress = [&](std::int64_t bytes, std::int64_t) { received = bytes; };
    session.start(request, pending.completion());
    // The whole body came and waits for the disk; the request is not done yet.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return received == 100000 && disk.waiting() == 1; }, 10000));
    EXPECT_FALSE(pending.done());
    disk.open();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return pending.done(); }, 10000));
    const HttpResult result = pending.result();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, UrlErrorCode::cannotWriteToFile);
    EXPECT_TRUE(result.error->isDiskFull());
    EXPECT_EQ(result.response.status, 200);

    // A real full device, failing while the body still flows.
    if (QFileInfo::exists(QStringLiteral("/dev/full"))) {
        auto full = openSink(QStringLiteral("/dev/full"));
        HttpRequest toFull = get("/range?size=" + std::to_string(8 * MiB));
        toFull.sink = full;
        const HttpResult failed = session.perform(toFull);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error->code, UrlErrorCode::cannotWriteToFile);
        EXPECT_EQ(failed.error->posixErrno, ENOSPC);
    }
}

TEST_F(HttpBackPressureTest, MetricsTellANewConnectionFromAReusedOne)
{
    HttpSession session;
    const HttpResult first = session.perform(get("/range?size=300000"));
    const HttpResult second = session.perform(get("/range?size=200000"));
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(first.response.metrics.connectionReused);
    EXPECT_GT(first.response.metrics.connect.count(), 0);
    EXPECT_TRUE(second.response.metrics.connectionReused);
    EXPECT_EQ(second.response.metrics.connect.count(), 0);
    for (const HttpResult *result : {&first, &second}) {
        const HttpMetrics &metrics = result->response.metrics;
        EXPECT_EQ(metrics.bytesReceived, result->response.bodyBytes);
        EXPECT_LE(metrics.firstByte, metrics.total);
        EXPECT_EQ(metrics.tlsHandshake.count(), 0); // plain http
        EXPECT_EQ(metrics.pauses, 0);
    }
    EXPECT_EQ(first.response.metrics.bytesReceived, 300000);
}

// Time spent paused for a slow disk is not silence on the network: a pause longer
// than the idle time-out does not end the request.
TEST_F(HttpBackPressureTest, APauseLongerThanTheIdleTimeOutIsNotATimeOut)
{
    HttpSessionConfig config;
    config.idleTimeout = std::chrono::seconds(1);
    HttpSession session(config);
    HeldDisk disk;
    QueuedFileSink::Options options;
    options.pauseAbove = 64 * 1024;
    options.write = disk.write();
    auto sink = openSink(file("pausa.bin"), options);
    PendingResult pending;
    HttpRequest request = get("/range?size=" + std::to_string(2 * MiB) + "&seed=8");
    request.sink = sink;
    session.start(request, pending.completion());
    ASSERT_TRUE(kovi::test::waitUntil([&] { return disk.waiting() == 1; }));
    // Held three times the idle time-out, the time libcurl needs to call it silence.
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(pending.done());
    disk.open();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return pending.done(); }, 10000));
    const HttpResult result = pending.result();
    ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
    EXPECT_GT(result.response.metrics.pauses, 0);
    EXPECT_GE(result.response.metrics.paused, std::chrono::seconds(2));
    EXPECT_TRUE(readFile(file("pausa.bin")) == pattern(2 * MiB, 8));
}
