#include "fakes/FakeByteHost.h"
#include "platform/http/ContentRange.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

// The plain byte host stands for the storage behind share links and CDNs: any path,
// deterministic bytes with a known MD5, ranges and validators as a web server gives
// them, and a second host that redirects to it.
class FakeByteHostTest : public ::testing::Test
{
protected:
    static constexpr std::int64_t kSize = 3 * 1024 * 1024 + 17;

    void SetUp() override
    {
        UrlPolicy::setLoopbackHttpAllowed(true);
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        server.stop();
        UrlPolicy::setLoopbackHttpAllowed(false);
    }
    HttpRequest get(const std::string &path, const QByteArray &range = {}) const
    {
        HttpRequest request;
        request.url = QUrl(QString::fromStdString(server.baseUrl() + path));
        if (!range.isEmpty())
            request.headers.set("Range", range);
        return request;
    }

    fakes::FakeHttpServer server;
    std::shared_ptr<const fakes::ByteSource> content = fakes::patternBytes(kSize, 9);
    fakes::FakeByteHost host{server, content};
    HttpSession session;
};

TEST_F(FakeByteHostTest, AnyPathServesTheSameBytesWhoseMd5IsKnown)
{
    const HttpResult first = session.perform(get("/um/caminho/arquivo.bin?token=x"));
    const HttpResult second = session.perform(get("/outro"));
    ASSERT_TRUE(first.isSuccessStatus());
    ASSERT_TRUE(second.isSuccessStatus());
    EXPECT_EQ(first.response.bodyBytes, kSize);
    EXPECT_EQ(first.response.body, second.response.body);
    // The host's MD5 is the one a client computes over what it received.
    EXPECT_EQ(QCryptographicHash::hash(first.response.body, QCryptographicHash::Md5).toHex().toStdString(),
              content->md5Hex());
    EXPECT_EQ(first.response.headers.valueOr("Accept-Ranges"), QByteArray("bytes"));

    // A path with content of its own.
    host.addFile("/pequeno.txt", fakes::bytesOf("olá"));
    EXPECT_EQ(session.perform(get("/pequeno.txt")).response.body, QByteArray("olá"));
}

TEST_F(FakeByteHostTest, RangesAndValidatorsAnswerAsAWebServerDoes)
{
    HttpResult result = session.perform(get("/f", "bytes=1000-1999"));
    ASSERT_EQ(result.response.status, 206);
    EXPECT_EQ(parseContentRange(result.response.headers.valueOr("Content-Range")), (ContentRange{1000, 1999, kSize}));
    EXPECT_EQ(result.response.body.toStdString(), content->readRange(1000, 1000));
    const QByteArray tag = result.response.headers.valueOr("ETag");
    const QByteArray modified = result.response.headers.valueOr("Last-Modified");
    ASSERT_FALSE(tag.isEmpty());
    ASSERT_FALSE(modified.isEmpty());

    struct Case
    {
        const char *name;
        QByteArray range;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        int status;
        std::int64_t bytes;
    };
    const std::vector<Case> cases = {
        {"open end", "bytes=" + QByteArray::number(kSize - 10) + "-", {}, 206, 10},
        {"suffix", "bytes=-5", {}, 206, 5},
        {"end beyond the size", "bytes=0-" + QByteArray::number(kSize * 2), {}, 206, kSize},
        {"start at the size", "bytes=" + QByteArray::number(kSize) + "-", {}, 416, 0},
        // httplib itself refuses a range that ends before it starts.
        {"backwards", "bytes=9-3", {}, 416, 0},
        {"empty suffix", "bytes=-0", {}, 400, 0},
        {"several ranges", "bytes=0-0,5-9", {}, 200, kSize},
        {"matching tag", "bytes=0-0", {{"If-Match", tag}}, 206, 1},
        {"other tag", "bytes=0-0", {{"If-Match", "\"outra\""}}, 412, 0},
        {"same date", "bytes=0-0", {{"If-Unmodified-Since", modified}}, 206, 1},
        {"other date", "bytes=0-0", {{"If-Unmodified-Since", "Tue, 02 Jan 2024 00:00:00 GMT"}}, 412, 0},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        HttpRequest request = get("/f", testCase.range);
        for (const auto &[name, value] : testCase.headers)
            request.headers.set(name, value);
        result = session.perform(request);
        EXPECT_EQ(result.response.status, testCase.status);
        if (testCase.status < 300) {
            EXPECT_EQ(result.response.bodyBytes, testCase.bytes);
        }
        if (testCase.status == 416 && testCase.range.endsWith("-")) {
            EXPECT_EQ(result.response.headers.valueOr("Content-Range"), "bytes */" + QByteArray::number(kSize));
        }
    }

    // A new version changes both validators, so a saved tag or date no longer holds.
    host.setContent(fakes::patternBytes(kSize, 10));
    HttpRequest conditional = get("/f", "bytes=0-0");
    conditional.headers.set("If-Match", tag);
    EXPECT_EQ(session.perform(conditional).response.status, 412);
    conditional.headers.remove("If-Match");
    conditional.headers.set("If-Unmodified-Since", modified);
    EXPECT_EQ(session.perform(conditional).response.status, 412);
}

TEST_F(FakeByteHostTest, WithoutRangesOrStrongTagsTheHostSaysSo)
{
    struct Case
    {
        const char *name;
        bool ranges;
        fakes::FakeByteHost::Validators validators;
        int rangeStatus;
        bool sendsTag;
        bool weakTag;
        bool sendsDate;
    };
    using V = fakes::FakeByteHost::Validators;
    const Case cases[] = {
        {"ranges and strong tag", true, V::strong, 206, true, false, true},
        {"no ranges", false, V::strong, 200, true, false, true},
        {"weak tag", true, V::weak, 206, true, true, true},
        {"no validators", true, V::none, 206, false, false, false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        host.setRangeSupport(testCase.ranges);
        host.setValidators(testCase.validators);
        const HttpResult result = session.perform(get("/f", "bytes=0-99"));
        EXPECT_EQ(result.response.status, testCase.rangeStatus);
        EXPECT_EQ(result.response.bodyBytes, testCase.ranges ? 100 : kSize);
        EXPECT_EQ(result.response.headers.valueOr("Accept-Ranges"), testCase.ranges ? QByteArray("bytes") : QByteArray("none"));
        const QByteArray tag = result.response.headers.valueOr("ETag");
        EXPECT_EQ(!tag.isEmpty(), testCase.sendsTag);
        EXPECT_EQ(tag.startsWith("W/"), testCase.weakTag);
        EXPECT_EQ(result.response.headers.contains("Last-Modified"), testCase.sendsDate);
        // A weak tag never satisfies If-Match.
        if (testCase.weakTag) {
            HttpRequest conditional = get("/f", "bytes=0-99");
            conditional.headers.set("If-Match", tag);
            EXPECT_EQ(session.perform(conditional).response.status, 412);
        }
    }
}

TEST_F(FakeByteHostTest, SecondHostRedirectsToTheFirstKeepingPathAndQuery)
{
    fakes::FakeHttpServer otherHost;
    fakes::FakeRedirectHost redirect(otherHost, server.baseUrl());
    // Another loopback address: another host, not only another port.
    ASSERT_TRUE(otherHost.start("127.0.0.2"));

    HttpRequest request;
    request.url = QUrl(QString::fromStdString(otherHost.baseUrl() + "/compartilhado/a%20b.bin?dl=1&x=%2F"));
    request.headers.set("Authorization", "Bearer segredo");
    HttpResult answered = session.perform(request);
    EXPECT_EQ(answered.response.status, 302);
    EXPECT_EQ(answered.response.headers.valueOr("Location"),
              QByteArray::fromStdString(server.baseUrl() + "/compartilhado/a%20b.bin?dl=1&x=%2F"));

    request.followRedirects = true;
    const HttpResult followed = session.perform(request);
    ASSERT_TRUE(followed.isSuccessStatus());
    EXPECT_EQ(followed.response.bodyBytes, kSize);
    EXPECT_EQ(followed.response.url.host(), QStringLiteral("127.0.0.1"));
    const std::vector<fakes::RecordedRequest> seen = server.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().path, "/compartilhado/a b.bin");
    EXPECT_EQ(seen.back().params.find("x")->second, "/");
    // The token stays with the host it was meant for.
    EXPECT_FALSE(seen.back().hasHeader("Authorization"));
    EXPECT_TRUE(otherHost.requests().back().hasHeader("Authorization"));
    otherHost.stop();
}
