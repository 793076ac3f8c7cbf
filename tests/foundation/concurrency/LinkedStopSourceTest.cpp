#include "foundation/concurrency/LinkedStopSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Async::LinkedStopSource;

namespace {

// queue -> folder -> engine -> request, the chain of a folder download.
struct Chain {
    LinkedStopSource queue;
    LinkedStopSource folder{queue.token()};
    LinkedStopSource engine{folder.token()};
    LinkedStopSource request{engine.token()};

    std::vector<bool> stopped() const
    {
        return {queue.stop_requested(), folder.stop_requested(), engine.stop_requested(), request.stop_requested()};
    }
};

}

TEST(LinkedStopSource, StopsTravelDownTheChainAndNeverUp)
{
    struct Case {
        const char *name;
        LinkedStopSource Chain::*stopped;
        std::vector<bool> expected;
    };
    const Case cases[] = {
        {"queue", &Chain::queue, {true, true, true, true}},
        {"folder", &Chain::folder, {false, true, true, true}},
        {"engine", &Chain::engine, {false, false, true, true}},
        {"request", &Chain::request, {false, false, false, true}},
    };
    for (const Case &c : cases) {
        Chain chain;
        std::thread([&] { (chain.*c.stopped).request_stop(); }).join();
        EXPECT_EQ(chain.stopped(), c.expected) << "stopping the " << c.name;
    }
}

TEST(LinkedStopSource, ChildOfAStoppedParentIsStoppedFromTheStart)
{
    LinkedStopSource parent;
    parent.request_stop();
    const LinkedStopSource child = parent.child();
    EXPECT_TRUE(child.stop_requested());
    EXPECT_FALSE(LinkedStopSource(std::stop_token{}).stop_requested()) << "no parent: stops only when asked";
}

TEST(LinkedStopSource, MovedSourceStaysLinkedAndItsTokensStayValid)
{
    LinkedStopSource parent;
    std::vector<LinkedStopSource> children;
    std::vector<std::stop_token> tokens;
    for (int i = 0; i < 100; ++i) { // the vector moves its elements as it grows
        children.push_back(parent.child());
        tokens.push_back(children.back().token());
    }
    LinkedStopSource reassigned = parent.child();
    reassigned = parent.child();
    parent.request_stop();
    for (const auto &child : children)
        EXPECT_TRUE(child.stop_requested());
    for (const auto &token : tokens)
        EXPECT_TRUE(token.stop_requested());
    EXPECT_TRUE(reassigned.stop_requested());
}

// A long-lived parent sees many short children: each one's link must go with it.
// A link left behind would be a callback on freed memory when the parent stops,
// which AddressSanitizer reports.
TEST(LinkedStopSource, ChildrenThatEndFirstLeaveNothingOnTheParent)
{
    LinkedStopSource queue;
    std::atomic<int> reached{0};
    for (int i = 0; i < 10000; ++i) {
        LinkedStopSource request(queue.token());
        std::stop_callback count(request.token(), [&] { ++reached; });
    }
    LinkedStopSource survivor(queue.token());
    std::stop_callback count(survivor.token(), [&] { ++reached; });
    queue.request_stop();
    EXPECT_EQ(reached, 1);
}

TEST(LinkedStopSource, ParentStoppedWhileChildrenEndOnOtherThreads)
{
    for (int round = 0; round < 200; ++round) {
        LinkedStopSource parent;
        std::vector<std::thread> threads;
        std::atomic<int> missedStops{0};
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 20; ++i) {
                    const bool parentWasStopped = parent.stop_requested();
                    LinkedStopSource child(parent.token());
                    if (parentWasStopped && !child.stop_requested())
                        ++missedStops;
                }
            });
        }
        parent.request_stop();
        for (auto &thread : threads)
            thread.join();
        EXPECT_EQ(missedStops.load(), 0);
    }
}
