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
    queue.asyncAfter(30ms, [&] { order.push_back(99); });
    for (int i = 0; i < 5; ++i)
        queue.async([&, i] {
            if (i == 0)
                firstThread = std::this_thread::get_id();
            EXPECT_EQ(std::this_thread::get_id(), firstThread);
            order.push_back(i);
        });
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // The delayed job comes after every job that was due before it.
    std::this_thread::sleep_for(40ms);
    queue.sync([] {});
    EXPECT_EQ(order.back(), 99);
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
