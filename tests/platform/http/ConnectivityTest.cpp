#include "HttpTestServer.h"
#include "PendingResult.h"

#include "platform/http/ConnectivityGate.h"

#include <QCoro/QCoroFuture>

#include <thread>

using namespace httptest;
using namespace std::chrono_literals;

// Both forms of the wait end when the network comes back, and end early (false)
// when their stop is requested, whichever comes first.
TEST(ConnectivityGateTest, AWaitEndsWhenOnlineOrWhenStopped)
{
    struct Case
    {
        const char *name;
        bool future;
        bool comesOnline; // else the stop ends it
    };
    const Case cases[] = {
        {"bloqueante-conectada", false, true},
        {"bloqueante-parada", false, false},
        {"futuro-conectada", true, true},
        {"futuro-parado", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectivityGate gate;
        gate.setOnline(false);
        std::stop_source stop;
        std::optional<bool> answer;
        std::thread waiter;
        QFuture<bool> future;
        if (c.future)
            future = gate.whenOnline(stop.get_token());
        else
            waiter = std::thread([&] { answer = gate.waitUntilOnline(stop.get_token()); });
        if (c.comesOnline)
            gate.setOnline(true);
        else
            stop.request_stop();
        if (c.future) {
            ASSERT_TRUE(kovi::test::waitUntil([&] { return future.isFinished(); }));
            answer = future.result();
        } else {
            waiter.join();
        }
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.comesOnline);
    }

    // Online already: nothing to wait for; stopped already: no wait either. The
    // future is what a coroutine awaits.
    const auto awaited = [](QFuture<bool> future) -> QCoro::Task<bool> { co_return co_await future; };
    ConnectivityGate online;
    EXPECT_TRUE(online.waitUntilOnline({}));
    EXPECT_TRUE(QCoro::waitFor(awaited(online.whenOnline({}))));
    online.setOnline(false);
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_FALSE(online.waitUntilOnline(stopped.get_token()));
    EXPECT_FALSE(QCoro::waitFor(awaited(online.whenOnline(stopped.get_token()))));
}

class ConnectivitySessionTest : public HttpFixture
{
protected:
    HttpSessionConfig waitingConfig()
    {
        HttpSessionConfig config;
        config.waitsForConnectivity = true;
        config.connectivity = gate;
        return config;
    }
    std::shared_ptr<ConnectivityGate> gate = std::make_shared<ConnectivityGate>();
};

TEST_F(ConnectivitySessionTest, RequestsWaitForTheNetworkInsteadOfFailing)
{
    gate->setOnline(false);
    HttpSession session(waitingConfig());
    PendingResult pending;
    session.start(get("/hello"), pending.completion());
    // Held back: nothing reached the server.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(pending.done());
    EXPECT_EQ(server.requestCount(), 0);

    gate->setOnline(true);
    ASSERT_TRUE(kovi::test::waitUntil([&] { return pending.done(); }));
    ASSERT_TRUE(pending.result().ok());
    EXPECT_EQ(pending.result().response.body, QByteArray("olá"));

    // A session that does not wait sends at once, whatever the gate says.
    gate->setOnline(false);
    HttpSessionConfig notWaiting;
    notWaiting.connectivity = gate;
    HttpSession eager(notWaiting);
    EXPECT_TRUE(eager.perform(get("/hello")).ok());
}

TEST_F(ConnectivitySessionTest, AWaitingRequestEndsWhenCancelledOrOutOfTime)
{
    gate->setOnline(false);
    HttpSession session(waitingConfig());

    PendingResult cancelled;
    const HttpSession::RequestId id = session.start(get("/hello"), cancelled.completion());
    session.cancel(id);
    ASSERT_TRUE(kovi::test::waitUntil([&] { return cancelled.done(); }));
    ASSERT_FALSE(cancelled.result().ok());
    EXPECT_EQ(cancelled.result().error->code, UrlErrorCode::cancelled);

    // The whole request, its wait included, has its total time.
    HttpRequest shortLived = get("/hello");
    shortLived.totalTimeout = 150ms;
    const HttpResult expired = session.perform(shortLived);
    ASSERT_FALSE(expired.ok());
    EXPECT_EQ(expired.error->code, UrlErrorCode::timedOut);

    // A stop of the waiting caller ends it the same way as a cancel.
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop.request_stop();
    });
    const HttpResult stopped = session.perform(get("/hello"), stop.get_token());
    stopper.join();
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error->code, UrlErrorCode::cancelled);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ConnectivitySessionTest, ASessionThatEndsCancelsTheRequestsThatWait)
{
    gate->setOnline(false);
    PendingResult pending;
    {
        HttpSession session(waitingConfig());
        session.start(get("/hello"), pending.completion());
    }
    ASSERT_TRUE(pending.done());
    EXPECT_EQ(pending.completions(), 1);
    EXPECT_EQ(pending.result().error->code, UrlErrorCode::cancelled);
}
