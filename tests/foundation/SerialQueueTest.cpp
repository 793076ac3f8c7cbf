#include "foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace std::chrono_literals;

TEST(SerialQueue, RunsJobsInOrderOnOneThreadWithDelayedJobsLast)
{
    SerialQueue queue(QStringLiteral("test.order"));
    std::vector<int> order;
    std::thread::id firstThread;
    queue.asyncAfter(1h, [&] { order.push_back(100); }); // never due during the test
    for (int i = 0; i < 5; ++i)
        queue.async([&, i] {
            if (i == 0)
                firstThread = std::this_thread::get_id();
            EXPECT_EQ(std::this_thread::get_id(), firstThread);
            order.push_back(i);
        });
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

    // A delayed job waits for its time and then runs after the jobs that were
    // due before it. The margin is wide so that a loaded machine cannot let the
    // delayed job fall due before the next job is queued.
    queue.asyncAfter(300ms, [&] { order.push_back(99); });
    queue.async([&] { order.push_back(5); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (queue.syncResult([&] { return order.size(); }) < 7 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 99}));
}

TEST(SerialQueue, SyncFromInsideTheQueueDoesNotDeadlock)
{
    SerialQueue queue(QStringLiteral("test.reentrant"));
    const int result = queue.syncResult([&] { return queue.syncResult([] { return 7; }) + 1; });
    EXPECT_EQ(result, 8);
}

TEST(SerialQueue, DestructionRunsDueJobsAndDropsDelayedOnes)
{
    std::atomic<int> ran{0};
    {
        SerialQueue queue(QStringLiteral("test.shutdown"));
        queue.async([&] { ++ran; });
        queue.asyncAfter(10s, [&] { ran += 100; });
    }
    EXPECT_EQ(ran.load(), 1);
}
