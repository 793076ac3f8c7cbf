#include "foundation/concurrency/DetachedWorkGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>

// Closing waits for the work inside the gate and refuses the work that comes after:
// the two halves of "the owner is never freed under its own work".
TEST(DetachedWorkGateTest, ClosingWaitsForRunningWorkAndRefusesLaterWork)
{
    auto gate = std::make_shared<DetachedWorkGate>();
    std::latch inside(1);
    std::atomic<bool> mayLeave{false};
    std::atomic<bool> left{false};
    std::thread running([&] {
        gate->run([&] {
            inside.count_down();
            while (!mayLeave)
                std::this_thread::yield();
            EXPECT_TRUE(gate->isClosed()) << "the owner's closing is visible to the work";
            left = true;
        });
    });
    inside.wait();

    std::thread closing([&] {
        gate->closeAndWait();
        EXPECT_TRUE(left) << "closeAndWait returned while work was inside the gate";
    });
    while (!gate->isClosed())
        std::this_thread::yield();
    mayLeave = true;
    closing.join();
    running.join();

    bool ranLate = false;
    EXPECT_FALSE(gate->run([&] { ranLate = true; }));
    EXPECT_FALSE(ranLate);
}

TEST(DetachedWorkGateTest, AnOpenGateRunsWorkAndClosesAtOnceWhenIdle)
{
    DetachedWorkGate gate;
    int runs = 0;
    EXPECT_TRUE(gate.run([&] { ++runs; }));
    EXPECT_TRUE(gate.run([&] { ++runs; }));
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(gate.isClosed());
    gate.closeAndWait();
    EXPECT_TRUE(gate.isClosed());
}
