#include "HttpTestServer.h"

#include <QCoro/QCoroTask>

#include <thread>

using namespace httptest;
using namespace std::chrono_literals;

class HttpCancelAndTimeoutTest : public HttpFixture
{
protected:
    // A body that stops after 1000 bytes with the connection left open.
    void stallBodies() { server.setBodyFaults({.stallAfterBytes = 1000}); }
};

TEST_F(HttpCancelAndTimeoutTest, StopTokenEndsAStalledTransferOfAWorker)
{
    stallBodies();
    HttpSession session;
    std::stop_source stop;
    std::atomic<bool> finished{false};
    std::atomic<std::int64_t> received{0};
    HttpResult result;
    std::thread worker([&] {
        HttpRequest request = get("/bytes?size=1000000");
        request.onReceiveProgress = [&](std::int64_t bytes, std::int64_t) { received = bytes; };
        result = session.perform(request, stop.get_token());
        finished = true;
    });
    ASSERT_TRUE(kovi::test::waitUntil([&] { return server.bodiesStalled() == 1 && received == 1000; }));
    EXPECT_FALSE(finished);
    stop.request_stop();
    // Generous bound: the point is that it ends without the server's help.
    const bool ended = kovi::test::waitUntil([&] { return finished.load(); }, 10000);
    if (!ended)
        server.releaseStalls();
    worker.join();
    ASSERT_TRUE(ended);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, UrlErrorCode::cancelled);
    EXPECT_TRUE(result.error->isCancellation());
    // What arrived before the stall is still accounted for.
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.bodyBytes, 1000);
}

TEST_F(HttpCancelAndTimeoutTest, StopTokenEndsAStalledTransferAwaitedByACoroutine)
{
    stallBodies();
    HttpSession session;
    std::stop_source stop;
    std::optional<HttpResult> result;
    auto task = [&]() -> QCoro::Task<> { result = co_await session.send(get("/bytes?size=1000000"), stop.get_token()); };
    QCoro::Task<> running = task();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return server.bodiesStalled() == 1; }));
    EXPECT_FALSE(result.has_value());
    stop.request_stop();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return result.has_value(); }, 10000));
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error->code, UrlErrorCode::cancelled);
}

TEST_F(HttpCancelAndTimeoutTest, AlreadyStoppedTokenSendsNothing)
{
    HttpSession session;
    std::stop_source stop;
    stop.request_stop();
    const HttpResult blocking = session.perform(get("/hello"), stop.get_token());
    const HttpResult awaited = QCoro::waitFor(session.send(get("/hello"), stop.get_token()));
    for (const HttpResult &result : {blocking, awaited}) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error->code, UrlErrorCode::cancelled);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HttpCancelAndTimeoutTest, CancelByIdEndsOnlyThatRequest)
{
    stallBodies();
    HttpSession session;
    std::atomic<int> cancelled{0};
    std::atomic<int> total{0};
    const auto first = session.start(get("/bytes?size=1000000"), [&](HttpResult result) {
        cancelled += result.error && result.error->isCancellation();
        ++total;
    });
    ASSERT_TRUE(kovi::test::waitUntil([&] { return server.bodiesStalled() == 1; }));
    server.setBodyFaults({}, 0);
    const HttpResult other = session.perform(get("/hello"));
    EXPECT_TRUE(other.ok());
    session.cancel(first);
    session.cancel(first); // a second cancel of the same id is harmless
    ASSERT_TRUE(kovi::test::waitUntil([&] { return total == 1; }, 10000));
    EXPECT_EQ(cancelled, 1);
}

TEST_F(HttpCancelAndTimeoutTest, IdleTimeoutFiresWhenTheServerStopsSending)
{
    stallBodies();
    HttpSession session;
    HttpRequest request = get("/bytes?size=1000000");
    // Long enough for the first thousand bytes to arrive on a busy machine.
    request.idleTimeout = 3s;
    const HttpResult result = session.perform(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, UrlErrorCode::timedOut);
    EXPECT_EQ(result.response.bodyBytes, 1000);
}

TEST_F(HttpCancelAndTimeoutTest, TotalTimeoutEndsATransferThatKeepsTrickling)
{
    // Bytes keep coming, so the idle time-out never fires; the total does.
    server.setBodyFaults({.bytesPerSecond = 20000});
    HttpSessionConfig config;
    config.totalTimeout = 1s;
    HttpSession session(config);
    const HttpResult result = session.perform(get("/bytes?size=10000000"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, UrlErrorCode::timedOut);
    EXPECT_LT(result.response.bodyBytes, 10000000);
}

TEST_F(HttpCancelAndTimeoutTest, DestroyingTheSessionCancelsWhatIsRunning)
{
    stallBodies();
    std::optional<HttpResult> result;
    std::mutex mutex;
    {
        HttpSession session;
        session.start(get("/bytes?size=1000000"), [&](HttpResult r) {
            std::lock_guard lock(mutex);
            result = std::move(r);
        });
        ASSERT_TRUE(kovi::test::waitUntil([&] { return server.bodiesStalled() == 1; }));
    }
    std::lock_guard lock(mutex);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->error->code, UrlErrorCode::cancelled);
}
