#include "HttpTestServer.h"

#include "platform/http/FileBodySink.h"

#include <QFile>
#include <QTemporaryDir>

using namespace httptest;

class HttpHeadRejectionTest : public HttpFixture
{
protected:
    QTemporaryDir dir;
};

// A range request answered with anything but the very range asked for ends at the
// head, before a body byte is stored, with a reason the caller can tell apart.
TEST_F(HttpHeadRejectionTest, AWrongAnswerToARangeIsRefusedWithItsReason)
{
    using Reason = HttpHeadRejection::Reason;
    struct Case
    {
        const char *answer;
        int status;
        std::optional<Reason> reason; // none: accepted
        std::optional<QByteArray> contentRange;
    };
    const Case cases[] = {
        {"", 206, std::nullopt, QByteArray("bytes 100-199/1000")},
        {"full", 200, Reason::rangeIgnored, std::nullopt},
        {"shifted", 206, Reason::wrongContentRange, QByteArray("bytes 101-200/1000")},
        {"nocr", 206, Reason::missingContentRange, std::nullopt},
        {"nocontent", 204, Reason::unexpectedStatus, std::nullopt},
    };
    HttpSession session;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        auto sink = std::make_shared<FileBodySink>();
        ASSERT_EQ(sink->open(dir.filePath(QStringLiteral("parte-%1").arg(QLatin1String(c.answer)))), 0);
        HttpRequest request = get(std::string("/range?size=1000&answer=") + c.answer);
        request.expectedRange = ContentRange{100, 199, 1000};
        request.sink = sink;
        bool headCallbackRan = false;
        request.onResponseHead = [&](const HttpResponseHead &) {
            headCallbackRan = true;
            return true;
        };
        const HttpResult result = session.perform(request);
        EXPECT_EQ(result.response.status, c.status);
        if (!c.reason) {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(sink->bytesWritten(), 100);
            EXPECT_TRUE(headCallbackRan);
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, UrlErrorCode::badServerResponse);
        ASSERT_TRUE(result.error->headRejection);
        EXPECT_EQ(result.error->headRejection->reason, *c.reason);
        EXPECT_EQ(result.error->headRejection->status, c.status);
        EXPECT_EQ(result.error->headRejection->contentRange, c.contentRange);
        EXPECT_EQ(sink->bytesWritten(), 0);
        EXPECT_FALSE(headCallbackRan); // the range check comes first
    }
    // The request asked for the range itself.
    EXPECT_EQ(server.requests().front().header("Range"), "bytes=100-199");
}

// A failure status is not the range check's business: its body comes back in
// memory for the caller to read, and never reaches the sink.
TEST_F(HttpHeadRejectionTest, AFailureStatusPassesTheRangeCheckWithItsBody)
{
    HttpSession session;
    auto sink = std::make_shared<FileBodySink>();
    ASSERT_EQ(sink->open(dir.filePath(QStringLiteral("parte.bin"))), 0);
    HttpRequest request = get("/status/416");
    request.expectedRange = ContentRange{0, 9, 100};
    request.sink = sink;
    const HttpResult result = session.perform(request);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response.status, 416);
    EXPECT_TRUE(result.response.body.contains("falha de teste"));
    EXPECT_EQ(sink->bytesWritten(), 0);
}

TEST_F(HttpHeadRejectionTest, TheHeadCallbackCanRefuseWithItsOwnTypedError)
{
    HttpSession session;
    auto sink = std::make_shared<FileBodySink>();
    ASSERT_EQ(sink->open(dir.filePath(QStringLiteral("pagina.bin"))), 0);
    HttpRequest request = get("/hello");
    request.sink = sink;
    PlatformError notAFile;
    notAFile.domain = QStringLiteral("KoviRadurevava.SharedLinkError");
    notAFile.code = 3;
    notAFile.description = QStringLiteral("O link devolveu uma página, não um arquivo.");
    request.onResponseHead = [&](const HttpResponseHead &head) {
        EXPECT_EQ(head.status, 200);
        return HttpHeadVerdict::reject(HttpHeadRejection::byCaller(notAFile));
    };
    const HttpResult result = session.perform(request);
    ASSERT_FALSE(result.ok());
    ASSERT_TRUE(result.error->headRejection);
    EXPECT_EQ(result.error->headRejection->reason, HttpHeadRejection::Reason::refusedByCaller);
    EXPECT_EQ(result.error->headRejection->status, 200);
    EXPECT_EQ(result.error->message, notAFile.description);
    // In the shared error form it is the caller's own error.
    const PlatformError shared = result.error->toPlatformError();
    EXPECT_EQ(shared.domain, notAFile.domain);
    EXPECT_EQ(shared.code, 3);
    EXPECT_EQ(sink->bytesWritten(), 0);
    EXPECT_FALSE(result.response.stoppedAtHead);
}

// An error page is kept only up to the request's cap (a few KiB unless the caller
// needs more, as API calls that read a JSON error do), not in full per request.
TEST_F(HttpHeadRejectionTest, ErrorBodiesAreKeptOnlyUpToTheirCap)
{
    struct Case
    {
        const char *name;
        std::int64_t size;
        std::optional<std::int64_t> cap; // none: the default
        std::int64_t kept;
        bool truncated;
    };
    const Case cases[] = {
        {"pequeno", 500, std::nullopt, 500, false},
        {"no-limite", 8 * 1024, std::nullopt, 8 * 1024, false},
        {"grande", 5 * 1024 * 1024, std::nullopt, 8 * 1024, true},
        {"grande-com-limite-maior", 100 * 1024, 256 * 1024, 100 * 1024, false},
        {"limite-pequeno", 100 * 1024, 100, 100, true},
    };
    HttpSession session;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = get("/bigerror?size=" + std::to_string(c.size));
        if (c.cap)
            request.maxErrorBodyBytes = *c.cap;
        const HttpResult result = session.perform(request);
        ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
        EXPECT_EQ(result.response.status, 500);
        EXPECT_EQ(result.response.body.size(), c.kept);
        EXPECT_EQ(result.response.bodyTruncated, c.truncated);
        EXPECT_EQ(result.response.body, QByteArray(c.kept, 'e'));
    }
    // A successful body is not an error body: its own, larger limit applies.
    HttpRequest success = get("/range?size=100000");
    success.maxErrorBodyBytes = 10;
    const HttpResult whole = session.perform(success);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.response.body.size(), 100000);
    EXPECT_FALSE(whole.response.bodyTruncated);
}

// A session's own head rule sees every request's final head (after the redirect,
// with the address that answered), before the range check and the request's
// callback, and its error becomes the request's error with no body byte stored.
TEST_F(HttpHeadRejectionTest, TheSessionsHeadRuleComesFirstAndSeesWhereARedirectLed)
{
    PlatformError signIn;
    signIn.domain = QStringLiteral("KoviRadurevava.SharedLinkError");
    signIn.code = 1;
    signIn.description = QStringLiteral("Este link exige login.");
    QUrl requested;
    QUrl answered;
    HttpSessionConfig config;
    config.responseHeadCheck = [&](const QUrl &asked, const HttpResponseHead &head) -> std::optional<PlatformError> {
        requested = asked;
        answered = head.url;
        if (head.url.path() == QLatin1String("/range"))
            return signIn;
        return std::nullopt;
    };
    HttpSession session(config);

    auto sink = std::make_shared<FileBodySink>();
    ASSERT_EQ(sink->open(dir.filePath(QStringLiteral("pagina.bin"))), 0);
    const std::string target = server.baseUrl() + "/range?size=1000&answer=full";
    HttpRequest request = get("/redirect?to=" + QUrl::toPercentEncoding(QString::fromStdString(target)).toStdString());
    request.followRedirects = true;
    request.expectedRange = ContentRange{100, 199, 1000};
    request.sink = sink;
    bool callbackRan = false;
    request.onResponseHead = [&](const HttpResponseHead &) {
        callbackRan = true;
        return true;
    };
    const HttpResult result = session.perform(request);
    ASSERT_FALSE(result.ok());
    ASSERT_TRUE(result.error->headRejection);
    EXPECT_EQ(result.error->headRejection->reason, HttpHeadRejection::Reason::refusedByCaller);
    EXPECT_EQ(result.error->toPlatformError().description, signIn.description);
    EXPECT_EQ(requested, request.url);
    EXPECT_EQ(answered.path(), QStringLiteral("/range"));
    EXPECT_FALSE(callbackRan);
    EXPECT_EQ(sink->bytesWritten(), 0);

    // A head the rule lets pass goes on to the request as before.
    const HttpResult hello = session.perform(get("/hello"));
    ASSERT_TRUE(hello.ok());
    EXPECT_EQ(hello.response.status, 200);
    EXPECT_EQ(answered.path(), QStringLiteral("/hello"));
}

// A head the session's rule leaves to its body: the first bytes (a window of
// HttpHeadJudgement::bodyStartBytes, the whole of a shorter body, with or
// without a length) are held until the rule has seen them. Refused, nothing
// reaches the sink or the memory body and the request fails with the rule's
// error; passed, every byte arrives once, in order. Error bodies are not judged.
TEST_F(HttpHeadRejectionTest, ARuleCanLeaveAHeadToTheFirstBytesOfItsBody)
{
    PlatformError page;
    page.domain = QStringLiteral("KoviRadurevava.SharedLinkError");
    page.code = 2;
    page.description = QStringLiteral("O link devolveu uma página, não um arquivo.");
    struct Case {
        std::int64_t size;
        bool chunked;
        bool toSink;
        bool refuse;
    };
    const Case cases[] = {
        {10, false, true, true},      {10, false, true, false},     {100000, false, true, true},
        {100000, false, true, false}, {100000, true, true, true},   {100000, true, true, false},
        {10, false, false, false},    {100000, false, false, true}, {100000, false, false, false},
        {1024, false, true, true},    {0, false, true, false},
    };
    const Case *current = nullptr;
    QByteArray seen;
    int judged = 0;
    HttpSessionConfig config;
    config.responseHeadCheck = [&](const QUrl &, const HttpResponseHead &) {
        return HttpHeadJudgement::byBodyStart([&](QByteArrayView start) -> std::optional<PlatformError> {
            ++judged;
            seen = start.toByteArray();
            if (current->refuse)
                return page;
            return std::nullopt;
        });
    };
    HttpSession session(config);
    for (const Case &c : cases) {
        current = &c;
        SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " sem tamanho" : "") + (c.toSink ? " arquivo" : " memória")
                     + (c.refuse ? " recusado" : " aceito"));
        judged = 0;
        const QByteArray expected = QByteArray::fromStdString(fakes::patternBytes(c.size, 1)->readAll());
        const QString path = dir.filePath(QStringLiteral("corpo-%1").arg(&c - cases));
        auto sink = std::make_shared<FileBodySink>();
        ASSERT_EQ(sink->open(path), 0);
        HttpRequest request = get("/range?size=" + std::to_string(c.size) + (c.chunked ? "&chunked=1" : ""));
        if (c.toSink)
            request.sink = sink;
        else
            request.maxMemoryBodyBytes = 1 << 20;
        const HttpResult result = session.perform(request);
        sink->close();
        EXPECT_EQ(judged, 1);
        EXPECT_EQ(seen, expected.left(HttpHeadJudgement::bodyStartBytes));
        if (c.refuse) {
            ASSERT_FALSE(result.ok());
            ASSERT_TRUE(result.error->headRejection);
            EXPECT_EQ(result.error->headRejection->reason, HttpHeadRejection::Reason::refusedByCaller);
            EXPECT_EQ(result.error->headRejection->status, 200);
            EXPECT_EQ(result.error->toPlatformError().description, page.description);
            EXPECT_EQ(sink->bytesWritten(), 0);
            EXPECT_TRUE(result.response.body.isEmpty());
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error->message.toStdString();
        if (c.toSink) {
            EXPECT_EQ(sink->bytesWritten(), c.size);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), expected);
        } else {
            EXPECT_EQ(result.response.body, expected);
        }
    }
    // An error body is the caller's to read, never judged as a file.
    current = &cases[0];
    judged = 0;
    const HttpResult failed = session.perform(get("/bigerror?size=5000"));
    ASSERT_TRUE(failed.ok());
    EXPECT_EQ(failed.response.status, 500);
    EXPECT_EQ(judged, 0);
}
