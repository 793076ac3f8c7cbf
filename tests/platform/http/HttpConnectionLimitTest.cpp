#include "HttpTestServer.h"

using namespace httptest;

class HttpConnectionLimitTest : public HttpFixture
{
};

TEST_F(HttpConnectionLimitTest, TwentyFourConnectionsToOneHostAndTheNextRequestWaitsForOne)
{
    HttpSessionConfig config;
    config.maxConnectionsPerHost = 24;
    HttpSession session(config);
    std::atomic<int> succeeded{0};
    std::atomic<int> completed{0};
    for (int i = 0; i < 25; ++i) {
        session.start(get("/gate"), [&](HttpResult result) {
            succeeded += result.ok() && result.response.body == "ok";
            ++completed;
        });
    }
    // 24 requests reach the server, each on a connection of its own...
    ASSERT_TRUE(kovi::test::waitUntil([&] { return server.waitingAtGate() == 24; }, 20000));
    EXPECT_EQ(server.connectionsOpened(), 24);
    // ...and the 25th is still waiting on the client side (give it every chance
    // to show up at the server if the cap were not enforced).
    kovi::test::waitUntil([&] { return server.requestCount() > 24; }, 500);
    EXPECT_EQ(server.requestCount(), 24);
    EXPECT_EQ(completed, 0);

    server.openGate();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return completed == 25; }, 20000));
    EXPECT_EQ(succeeded, 25);
    EXPECT_EQ(server.mostWaitingAtGate(), 24);
    // The 25th request went over one of the 24 connections once it was free.
    EXPECT_EQ(server.connectionsOpened(), 24);
}
