#include "fakes/FakeByteHost.h"
#include "fakes/FaultRuleText.h"
#include "platform/http/ContentRange.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"
#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <vector>

// Fault rules aim at exactly the requests they name: a method, a path, a query
// parameter, the first byte of a range, the n-th match. The download engine's tests
// cut one part of many and expect the others to arrive whole.
class FakeFaultRulesTest : public ::testing::Test
{
protected:
    static constexpr std::int64_t kPart = 256 * 1024;
    static constexpr int kParts = 8;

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

    HttpRequest request(const std::string &pathAndQuery, QByteArray method = "GET") const
    {
        HttpRequest request;
        request.method = std::move(method);
        request.url = QUrl(QString::fromStdString(server.baseUrl() + pathAndQuery));
        return request;
    }
    HttpRequest part(int index) const
    {
        HttpRequest ranged = request("/drive/v3/files/f1?alt=media");
        const std::int64_t start = index * kPart;
        ranged.headers.set("Range", "bytes=" + QByteArray::number(start) + "-" + QByteArray::number(start + kPart - 1));
        return ranged;
    }
    // All parts at once, each on a worker of its own, in the order given.
    std::vector<HttpResult> fetchParts(const std::vector<int> &order)
    {
        std::vector<std::future<HttpResult>> running;
        for (int index : order)
            running.push_back(std::async(std::launch::async, [this, index] { return session.perform(part(index)); }));
        std::vector<HttpResult> results;
        for (auto &result : running)
            results.push_back(result.get());
        return results;
    }

    fakes::FakeHttpServer server;
    std::shared_ptr<const fakes::ByteSource> content = fakes::patternBytes(kPart * kParts, 5);
    fakes::FakeByteHost host{server, content};
    HttpSession session;
};

TEST_F(FakeFaultRulesTest, OnePartOfEightIsCutAndEveryOtherPartArrivesWhole)
{
    fakes::FaultRule cut;
    cut.match.query = {{"alt", "media"}};
    cut.match.rangeStart = 3 * kPart;
    cut.action.bodyFaults.cutAfterBytes = 1000;
    const int rule = server.addFault(cut);

    // Reversed, so that the rule cannot be hitting the fourth request by chance.
    const std::vector<int> order = {7, 6, 5, 4, 3, 2, 1, 0};
    const std::vector<HttpResult> results = fetchParts(order);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int index = order[i];
        const HttpResult &result = results[i];
        SCOPED_TRACE(index);
        if (index == 3) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error->code, UrlErrorCode::networkConnectionLost);
            EXPECT_EQ(result.response.status, 206);
            EXPECT_EQ(result.response.bodyBytes, 1000);
            continue;
        }
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.response.status, 206);
        EXPECT_EQ(result.response.body.toStdString(), content->readRange(index * kPart, kPart));
    }
    EXPECT_EQ(server.faultHits(rule), 1);

    // The rule was for one request: the retry of the part arrives whole.
    const HttpResult retry = session.perform(part(3));
    ASSERT_TRUE(retry.ok());
    EXPECT_EQ(retry.response.body.toStdString(), content->readRange(3 * kPart, kPart));
}

TEST_F(FakeFaultRulesTest, EachFieldOfAMatchNarrowsWhichRequestsAreHit)
{
    struct Probe
    {
        const char *name;
        HttpRequest request;
    };
    HttpRequest mediaFromByte100 = request("/drive/v3/files/f1?alt=media");
    mediaFromByte100.headers.set("Range", "bytes=100-199");
    const std::vector<Probe> probes = {
        {"media", request("/drive/v3/files/f1?alt=media")},
        {"media from byte 100", mediaFromByte100},
        {"metadata", request("/drive/v3/files/f1?fields=id")},
        {"create", request("/drive/v3/files", "POST")},
        {"other host path", request("/outra/coisa?alt=media")},
    };
    struct Case
    {
        const char *aim;
        fakes::RequestMatch match;
        std::vector<const char *> hit;
    };
    const std::vector<Case> cases = {
        {"anything", {}, {"media", "media from byte 100", "metadata", "create", "other host path"}},
        {"method", {.method = "POST"}, {"create"}},
        {"path", {.pathPrefix = "/drive/v3/files/f1"}, {"media", "media from byte 100", "metadata"}},
        {"query", {.query = {{"alt", "media"}}}, {"media", "media from byte 100", "other host path"}},
        {"path and query", {.pathPrefix = "/drive/", .query = {{"alt", "media"}}}, {"media", "media from byte 100"}},
        {"range start", {.rangeStart = 100}, {"media from byte 100"}},
        {"range start elsewhere", {.rangeStart = 0}, {}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.aim);
        server.clearFaults();
        server.addFault({.match = testCase.match, .times = -1, .action = {.status = 418}});
        for (const Probe &probe : probes) {
            const bool expected = std::find_if(testCase.hit.begin(), testCase.hit.end(), [&](const char *name) {
                                      return std::string(name) == probe.name;
                                  }) != testCase.hit.end();
            const int status = session.perform(probe.request).response.status;
            EXPECT_EQ(status == 418, expected) << probe.name << " answered " << status;
        }
    }
}

TEST_F(FakeFaultRulesTest, SkipAimsAtTheNthMatchAndStatusSequencesComeInOrder)
{
    const fakes::RequestMatch media{.query = {{"alt", "media"}}};
    // Latency alone never takes a request away from the rules that change answers.
    const int slow = server.addFault({.match = media, .times = -1, .action = {.latency = std::chrono::milliseconds(1)}});
    const int third = server.addFault({.match = media, .skip = 2, .action = {.status = 500}});
    const HttpRequest get = request("/drive/v3/files/f1?alt=media");
    EXPECT_EQ(session.perform(get).response.status, 200);
    EXPECT_EQ(session.perform(get).response.status, 200);
    EXPECT_EQ(session.perform(get).response.status, 500);
    EXPECT_EQ(session.perform(get).response.status, 200);
    EXPECT_EQ(server.faultHits(third), 1);

    server.addStatusSequence(media, {503, 429}, "7");
    HttpResult result = session.perform(get);
    EXPECT_EQ(result.response.status, 503);
    EXPECT_EQ(result.response.headers.valueOr("Retry-After"), QByteArray("7"));
    // A request the sequence does not aim at passes between its steps untouched.
    EXPECT_EQ(session.perform(request("/drive/v3/files/f1")).response.status, 200);
    result = session.perform(get);
    EXPECT_EQ(result.response.status, 429);
    EXPECT_EQ(result.response.headers.valueOr("Retry-After"), QByteArray("7"));
    EXPECT_EQ(session.perform(get).response.status, 200);
    EXPECT_EQ(server.faultHits(slow), 7);
}

TEST_F(FakeFaultRulesTest, StalledPartHoldsOnlyItsOwnConnectionUntilReleased)
{
    server.addFault({.match = {.rangeStart = 2 * kPart}, .action = {.bodyFaults = {.stallAfterBytes = 4096}}});
    auto stalled = std::async(std::launch::async, [this] { return session.perform(part(2)); });
    ASSERT_TRUE(kovi::test::waitUntil([&] { return server.bodiesStalled() == 1; }, 10000));

    // Another part goes through while the stalled one waits.
    const HttpResult other = session.perform(part(5));
    ASSERT_TRUE(other.ok());
    EXPECT_EQ(other.response.body.toStdString(), content->readRange(5 * kPart, kPart));
    EXPECT_EQ(stalled.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    server.releaseStalls();
    const HttpResult released = stalled.get();
    ASSERT_FALSE(released.ok());
    EXPECT_EQ(released.error->code, UrlErrorCode::networkConnectionLost);
    EXPECT_EQ(released.response.bodyBytes, 4096);
}

TEST(FaultRuleTextTest, TextRulesParseEveryFieldAndRefuseWhatTheyCannotRead)
{
    std::string error;
    const auto rule = fakes::parseFaultRule(
        "method=GET,path=/drive/v3/files,query.alt=media,range-start=3145728,skip=1,times=all,status=503,"
        "retry-after=7,cut=65536,stall=10,rate=1000,latency-ms=20",
        error);
    ASSERT_TRUE(rule) << error;
    EXPECT_EQ(rule->match.method, "GET");
    EXPECT_EQ(rule->match.pathPrefix, "/drive/v3/files");
    EXPECT_EQ(rule->match.query, (std::vector<std::pair<std::string, std::string>>{{"alt", "media"}}));
    EXPECT_EQ(rule->match.rangeStart, 3145728);
    EXPECT_EQ(rule->skip, 1);
    EXPECT_EQ(rule->times, -1);
    EXPECT_EQ(rule->action.status, 503);
    EXPECT_EQ(rule->action.retryAfter, "7");
    EXPECT_EQ(rule->action.bodyFaults.cutAfterBytes, 65536);
    EXPECT_EQ(rule->action.bodyFaults.stallAfterBytes, 10);
    EXPECT_EQ(rule->action.bodyFaults.bytesPerSecond, 1000);
    EXPECT_EQ(rule->action.latency, std::chrono::milliseconds(20));

    for (const char *bad : {"", "query.alt=media", "status=abc", "status=99", "cut=-1", "range-start=", "sem-valor",
                            "=5", "cor=azul,status=500", "rate=0"}) {
        SCOPED_TRACE(bad);
        error.clear();
        EXPECT_FALSE(fakes::parseFaultRule(bad, error));
        EXPECT_FALSE(error.empty());
    }
}
