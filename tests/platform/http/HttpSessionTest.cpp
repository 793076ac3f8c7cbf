/*
 * Runs HttpSession end to end against the fixture's local server, with bodies taken from memory or
 * a file range and delivered to memory or a FileBodySink. Most tests use the blocking perform();
 * the last two also cover send(), which a coroutine can await, and start(), which reports through
 * a callback. A completed exchange counts as ok() even when the status is 404, while result.error
 * is kept for failures such as an unreadable body file or an exceeded limit.
 */
#include "HttpTestServer.h"

#include "platform/http/FileBodySink.h"
#include "support/FileContents.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

#include <sys/stat.h>

using namespace httptest;

using kovi::test::readFile;
using kovi::test::writeFile;

class HttpSessionTest : public HttpFixture
{
};

TEST_F(HttpSessionTest, AnswersStatusHeadersAndBodyInMemory)
{
    HttpSession session;
    const HttpResult result = session.perform(get("/hello"));
    ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.body, QByteArray("olá"));
    EXPECT_EQ(result.response.headers.valueOr("x-kovi-test"), QByteArray("sim"));
    // Both sides count bytes, not characters: "olá" is 4 in UTF-8.
    EXPECT_EQ(result.response.bodyBytes, result.response.body.size());
}

TEST_F(HttpSessionTest, SendsBodiesFromMemoryAndFromAFileRange)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    writeFile(path, "0123456789abcdefghij");

    struct Case
    {
        QByteArray method;
        HttpBody body;
        QByteArray expectedBody;
    };
    // A file range is path, offset and length: {path, 5, 10} skips 01234 and sends the ten bytes
    // 56789abcde.
    const Case cases[] = {
        {"POST", QByteArray("nome=Ana&x=1"), "nome=Ana&x=1"},
        {"PUT", HttpFileRange{path, 5, 10}, "56789abcde"},
        {"PATCH", QByteArray("{}"), "{}"},
        {"PUT", HttpBody{}, ""}, // an empty PUT still says Content-Length: 0
    };
    HttpSession session;
    for (const Case &c : cases) {
        HttpRequest request = get("/echo");
        request.method = c.method;
        request.body = c.body;
        request.headers.set("Content-Length", "999"); // ignored: the body decides
        const HttpResult result = session.perform(request);
        ASSERT_TRUE(result.ok()) << c.method.toStdString();
        EXPECT_EQ(result.response.status, 200);
        EXPECT_EQ(result.response.body, c.expectedBody) << c.method.toStdString();
        EXPECT_EQ(result.response.headers.valueOr("X-Method"), c.method);
        // This is the length the server received, such as 10 for the file range and 0 for the
        // empty PUT, which shows that the 999 set above was not sent.
        EXPECT_EQ(result.response.headers.valueOr("X-Content-Length"), QByteArray::number(c.expectedBody.size()));
        // No implicit form content type and no 100-continue round trip.
        EXPECT_EQ(result.response.headers.valueOr("X-Content-Type"), QByteArray());
        EXPECT_EQ(result.response.headers.valueOr("X-Has-Expect"), QByteArray("no"));
    }
}

TEST_F(HttpSessionTest, ReportsUploadProgressUpToTheWholeBody)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grande.bin"));
    writeFile(path, QByteArray(3 * 1024 * 1024, 'k'));
    HttpSession session;
    HttpRequest request = get("/echo");
    request.method = "PUT";
    // The range starts after the first 1024 bytes and stops before the end of the 3 MiB file, so
    // the reported total must be the range's 2097152 bytes and not the file's size.
    request.body = HttpFileRange{path, 1024, 2 * 1024 * 1024};
    // Starts below zero so that a first report of 0 is accepted, while a callback that never ran
    // is still told apart from one that did.
    std::int64_t lastSent = -1;
    std::int64_t reportedTotal = 0;
    request.onSendProgress = [&](std::int64_t sent, std::int64_t total) {
        EXPECT_GE(sent, lastSent);
        lastSent = sent;
        reportedTotal = total;
    };
    const HttpResult result = session.perform(request);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response.bodyBytes, 2 * 1024 * 1024);
    EXPECT_EQ(lastSent, 2 * 1024 * 1024);
    EXPECT_EQ(reportedTotal, 2 * 1024 * 1024);
}

TEST_F(HttpSessionTest, FileBodyThatEndsEarlyOrIsMissingFailsTyped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("short.bin"));
    writeFile(path, "abc");

    HttpSession session;
    HttpRequest request = get("/echo");
    request.method = "PUT";
    // The range promises 100 bytes but the file ends after 3. The request has to fail instead of
    // passing off the short body as complete.
    request.body = HttpFileRange{path, 0, 100};
    HttpResult result = session.perform(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, UrlErrorCode::requestBodyStreamExhausted);

    request.body = HttpFileRange{dir.filePath(QStringLiteral("nao-existe.bin")), 0, 1};
    result = session.perform(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, UrlErrorCode::fileDoesNotExist);

    // A FIFO where the file was: the request fails, and no writer is waited for.
    const QString fifo = dir.filePath(QStringLiteral("fila"));
    // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    request.body = HttpFileRange{fifo, 0, 1};
    result = session.perform(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, UrlErrorCode::requestBodyStreamExhausted);
}

TEST_F(HttpSessionTest, StreamsSuccessfulBodyIntoFileAtOffsetAndKeepsErrorBodiesInMemory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("download.bin"));
    writeFile(path, "HEAD");

    HttpSession session;
    auto sink = std::make_shared<FileBodySink>();
    // Writing starts at offset 4 and must leave the four bytes already in the file alone; opening
    // the sink may not truncate it.
    ASSERT_EQ(sink->open(path, 4), 0);
    HttpRequest request = get("/bytes?size=300000&seed=7");
    request.sink = sink;
    std::int64_t lastProgress = 0;
    request.onReceiveProgress = [&](std::int64_t received, std::int64_t expected) {
        EXPECT_GE(received, lastProgress);
        EXPECT_EQ(expected, 300000);
        lastProgress = received;
    };
    HttpResult result = session.perform(request);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(sink->bytesWritten(), 300000);
    EXPECT_EQ(sink->close(), 0);
    // The bytes went to the sink, so the memory body stays empty, yet bodyBytes still counts them.
    EXPECT_TRUE(result.response.body.isEmpty());
    EXPECT_EQ(result.response.bodyBytes, 300000);
    EXPECT_EQ(lastProgress, 300000);
    const QByteArray content = readFile(path);
    EXPECT_EQ(content.left(4), QByteArray("HEAD"));
    // The same size and seed give the same pattern, so the expected content can be generated here
    // instead of being stored.
    EXPECT_EQ(content.mid(4).toStdString(), fakes::patternBytes(300000, 7)->readAll());

    // A 404 body never lands in the sink's file.
    auto errorSink = std::make_shared<FileBodySink>();
    ASSERT_EQ(errorSink->open(dir.filePath(QStringLiteral("erro.bin")), 0), 0);
    // Assigning a fresh request also drops the progress callback set above, which would otherwise
    // expect 300000 bytes of the 404 body.
    request = get("/status/404");
    request.sink = errorSink;
    result = session.perform(request);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response.status, 404);
    EXPECT_FALSE(result.isSuccessStatus());
    EXPECT_EQ(errorSink->bytesWritten(), 0);
    EXPECT_TRUE(result.response.body.contains("falha de teste"));
}

TEST_F(HttpSessionTest, HeadCallbackCanStopBeforeTheBody)
{
    HttpSession session;
    auto sink = std::make_shared<FileBodySink>();
    QTemporaryDir dir;
    ASSERT_EQ(sink->open(dir.filePath(QStringLiteral("probe.bin"))), 0);
    HttpRequest request = get("/bytes?size=5000000");
    request.sink = sink;
    int heads = 0;
    request.onResponseHead = [&](const HttpResponseHead &head) {
        ++heads;
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.headers.valueOr("Content-Length"), QByteArray("5000000"));
        // Returning false ends the request without making it an error: the result is ok() with
        // stoppedAtHead set, and the status and headers remain readable.
        return false;
    };
    const HttpResult result = session.perform(request);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.response.stoppedAtHead);
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(sink->bytesWritten(), 0);
}

TEST_F(HttpSessionTest, MemoryBodyAboveItsLimitFailsTyped)
{
    HttpSession session;
    HttpRequest request = get("/bytes?size=100000");
    request.maxMemoryBodyBytes = 1000;
    const HttpResult result = session.perform(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, UrlErrorCode::dataLengthExceedsMaximum);
    // Part of the body may be left in the result after the failure, but never more than the limit.
    EXPECT_LE(result.response.body.size(), 1000);
}

TEST_F(HttpSessionTest, ReusesOneConnectionForSequentialRequests)
{
    HttpSession session;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(session.perform(get("/hello")).ok());
    EXPECT_EQ(server.requestCount(), 5);
    // One connection for five requests means that each finished response must leave its connection
    // open and ready for the next request.
    EXPECT_EQ(server.connectionsOpened(), 1);
}

TEST_F(HttpSessionTest, SameRequestCanBeAwaitedByACoroutineOrBlockedOnByAWorker)
{
    HttpSession session;
    // waitFor runs an event loop on this thread until the coroutine finishes, so the test itself
    // can stay an ordinary function.
    const HttpResult awaited = QCoro::waitFor(session.send(get("/hello")));
    ASSERT_TRUE(awaited.ok());
    EXPECT_EQ(awaited.response.body, QByteArray("olá"));

    HttpResult fromWorker;
    // This thread is blocked in join() while the worker waits, so perform() cannot depend on this
    // thread's event loop to finish. The join also makes it fine to read fromWorker afterwards
    // without a lock.
    std::thread worker([&] { fromWorker = session.perform(get("/hello")); });
    worker.join();
    ASSERT_TRUE(fromWorker.ok());
    EXPECT_EQ(fromWorker.response.body, QByteArray("olá"));
}

TEST_F(HttpSessionTest, ManyConcurrentRequestsEachCompleteExactlyOnce)
{
    HttpSession session;
    // The counters are atomic because the callbacks need not run on this thread. They are captured
    // by reference, so the test has to wait for all 40 before it leaves this scope.
    std::atomic<int> completions{0};
    std::atomic<int> successes{0};
    for (int i = 0; i < 40; ++i) {
        session.start(get("/bytes?size=20000"), [&](HttpResult result) {
            if (result.ok() && result.response.bodyBytes == 20000)
                ++successes;
            // Counted last, so once the wait below sees 40 completions, successes has its final
            // value too.
            ++completions;
        });
    }
    ASSERT_TRUE(kovi::test::waitUntil([&] { return completions == 40; }, 20000));
    EXPECT_EQ(successes, 40);
}
