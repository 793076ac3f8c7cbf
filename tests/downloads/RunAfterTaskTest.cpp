#include "downloads/engine/RunAfterTask.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QTimer>

#include <memory>

// A restart waits for the previous run to end, and a restart cancelled meanwhile
// does nothing.
TEST(RunAfterTask, TheActionRunsOnlyAfterThePreviousRunEnded)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    bool previousEnded = false;
    bool ranAfterEnd = false;
    QTimer::singleShot(20, [&, promise] {
        previousEnded = true;
        promise->finish();
    });
    const std::optional<bool> ran =
        kovi::test::awaitTask(runAfterTask(promise->future(), [&] { ranAfterEnd = previousEnded; }, {}));
    ASSERT_TRUE(ran.has_value());
    EXPECT_TRUE(*ran);
    EXPECT_TRUE(ranAfterEnd);

    int calls = 0;
    EXPECT_EQ(kovi::test::awaitTask(runAfterTask(std::nullopt, [&] { ++calls; }, {})), std::optional<bool>(true));
    EXPECT_EQ(calls, 1);
}

TEST(RunAfterTask, ACancelWhileWaitingSkipsTheAction)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    std::stop_source stop;
    QTimer::singleShot(20, [&, promise] {
        stop.request_stop();
        promise->finish();
    });
    int calls = 0;
    EXPECT_EQ(kovi::test::awaitTask(runAfterTask(promise->future(), [&] { ++calls; }, stop.get_token())),
              std::optional<bool>(false));
    EXPECT_EQ(calls, 0);
}
