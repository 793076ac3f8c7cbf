#include "fakes/FakeHttpServer.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"
#include "support/AwaitTask.h"
#include "support/ManualSleeper.h"
#include "uploads/protocol/DriveRequestRetry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>

using kovi::test::awaitTask;
using kovi::test::ManualSleeper;
using namespace std::chrono_literals;

namespace {

// A JSON route that answers "ok" unless a fault rule says otherwise, and a sleeper
// that records the waits between attempts instead of waiting.
class DriveRequestRetryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UrlPolicy::setLoopbackHttpAllowed(true);
        server.server().Get("/drive/v3/files", [this](const httplib::Request &, httplib::Response &response) {
            ++served;
            response.set_content(R"({"files":[]})", "application/json");
        });
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        server.stop();
        UrlPolicy::setLoopbackHttpAllowed(false);
    }

    HttpRequest request() const
    {
        HttpRequest request;
        request.url = QUrl(QString::fromStdString(server.baseUrl()) + QStringLiteral("/drive/v3/files"));
        request.headers.set("Authorization", "Bearer abc");
        return request;
    }
    void failNext(std::vector<int> statuses, const std::string &retryAfter = {}, const std::string &body = {})
    {
        for (int status : statuses) {
            fakes::FaultRule rule;
            rule.match.pathPrefix = "/drive/v3/files";
            rule.action.status = status;
            rule.action.retryAfter = retryAfter;
            rule.action.body = body;
            server.addFault(rule);
        }
    }
    std::vector<double> waits() const
    {
        std::vector<double> seconds;
        for (const auto &request : sleeper.requests())
            seconds.push_back(std::chrono::duration<double>(request.duration).count());
        return seconds;
    }
    UploadOutcome<HttpResponse> perform(int attempts)
    {
        auto outcome = awaitTask(DriveRequestRetry::performDriveRequestWithRetry(session, request(), attempts));
        EXPECT_TRUE(outcome.has_value());
        return std::move(*outcome);
    }

    fakes::FakeHttpServer server;
    HttpSession session;
    ManualSleeper sleeper{ManualSleeper::Mode::completeAtOnce};
    Async::ScopedSleeper installed{sleeper};
    std::atomic<int> served{0};
};

}

TEST_F(DriveRequestRetryTest, RetriedStatusesWaitExponentiallyOrAsTheServerSaysAndThenSucceed)
{
    failNext({503, 429, 403, 408, 500});
    const auto outcome = perform(10);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value().status, 200);
    EXPECT_EQ(waits(), (std::vector<double>{1, 2, 4, 8, 16}));
    EXPECT_EQ(served.load(), 1);

    failNext({429}, "7");
    ASSERT_TRUE(perform(2).ok());
    failNext({429}, "300");
    ASSERT_TRUE(perform(2).ok());
    failNext({429}, "0");
    ASSERT_TRUE(perform(2).ok());
    failNext({429}, "-5");
    ASSERT_TRUE(perform(2).ok());
    EXPECT_EQ(waits(), (std::vector<double>{1, 2, 4, 8, 16, 7, 120, 0, 1}));
}

TEST_F(DriveRequestRetryTest, OtherStatusesFailAtOnceAndTheLastAttemptGivesTheBodySnippet)
{
    for (int status : {400, 401, 404, 409}) {
        failNext({status});
        const auto outcome = perform(5);
        ASSERT_FALSE(outcome.ok());
        ASSERT_TRUE(outcome.failure().uploadError());
        EXPECT_EQ(outcome.failure().uploadError()->status, status);
    }
    EXPECT_TRUE(waits().empty()) << "no status outside 403, 408, 429 and 5xx is retried";

    failNext({503, 503}, {}, "  Serviço indisponível \n");
    const auto outcome = perform(2);
    ASSERT_FALSE(outcome.ok());
    const UploadError *error = outcome.failure().uploadError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), QStringLiteral("Erro 503: Serviço indisponível"));

    failNext({503}, {}, " \n ");
    const auto blank = perform(1);
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.failure().localizedDescription(), QStringLiteral("Servidor retornou erro 503"));
    EXPECT_EQ(waits(), (std::vector<double>{1})) << "a count below 1 is one attempt; the last attempt never waits";
}

TEST_F(DriveRequestRetryTest, ConnectionFailuresWaitUpTo30SecondsAndEndWithTheLastError)
{
    const int port = server.port();
    server.stop(); // nothing listens there any more
    HttpRequest closed = request();
    closed.url.setPort(port);
    auto outcome = awaitTask(DriveRequestRetry::performDriveRequestWithRetry(session, closed, 9), 20000);
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->failure().urlErrorCode(), UrlErrorCode::cannotConnectToHost);
    EXPECT_EQ(waits(), (std::vector<double>{1, 2, 4, 8, 16, 30, 30, 30}));
}

TEST_F(DriveRequestRetryTest, AStopDuringAWaitEndsWithACancellationNotTheLastStatus)
{
    ManualSleeper waiting{ManualSleeper::Mode::waitForAdvance};
    Async::ScopedSleeper held(waiting);
    failNext({503});
    std::stop_source stop;
    auto task = DriveRequestRetry::performDriveRequestWithRetry(session, request(), 3, stop.get_token());
    std::optional<UploadOutcome<HttpResponse>> result;
    auto keep = [&]() -> QCoro::Task<void> { result.emplace(co_await task); };
    auto running = keep();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return waiting.waitingCount() == 1; }));
    stop.request_stop();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    EXPECT_TRUE(result->failure().isCancellation());
    EXPECT_EQ(served.load(), 0);
}
