#include "foundation/AsyncSemaphore.h"
#include "foundation/concurrency/Sleeper.h"
#include "foundation/concurrency/TaskGroup.h"

#include "support/AwaitTask.h"
#include "support/ManualSleeper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using kovi::test::awaitTask;
using kovi::test::ManualSleeper;
using kovi::test::waitUntil;

namespace {

// What the children did, for the assertions.
struct Journal {
    std::vector<int> started;
    std::vector<int> ended;
    std::vector<int> stopped;
    int inFlight = 0;
    int mostInFlight = 0;
};

// Sleeps `seconds` on the manual clock and gives `value`; -1 when stopped.
QCoro::Task<int> sleepy(int value, int seconds, std::stop_token stop, std::shared_ptr<Journal> journal)
{
    journal->started.push_back(value);
    journal->mostInFlight = std::max(journal->mostInFlight, ++journal->inFlight);
    const bool elapsed = co_await Async::sleepFor(std::chrono::seconds(seconds), stop);
    --journal->inFlight;
    journal->ended.push_back(value);
    if (!elapsed)
        journal->stopped.push_back(value);
    co_return elapsed ? value : -1;
}

QCoro::Task<int> failAfter(int seconds, std::stop_token stop)
{
    co_await Async::sleepFor(std::chrono::seconds(seconds), stop);
    throw std::runtime_error("part failed");
}

class TaskGroupTest : public ::testing::Test {
protected:
    // Moves the manual clock a second at a time until `done` holds.
    bool advanceUntil(const std::function<bool()> &done, int maxSeconds = 100)
    {
        for (int second = 0; second <= maxSeconds; ++second) {
            if (waitUntil(done, 50))
                return true;
            manual.advance(1s);
        }
        return false;
    }

    Async::TaskGroup<int>::Factory child(int value, int seconds)
    {
        return [value, seconds, journal = journal](std::stop_token stop) { return sleepy(value, seconds, stop, journal); };
    }

    ManualSleeper manual;
    Async::ScopedSleeper installed{manual};
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

}

TEST_F(TaskGroupTest, NextGivesChildrenInTheOrderTheyEndThenNothing)
{
    std::vector<std::pair<std::size_t, int>> seen;
    bool sawEnd = false;
    auto owner = [&]() -> QCoro::Task<void> {
        Async::TaskGroup<int> group;
        group.add(child(10, 3));
        group.add(child(11, 1));
        group.add(child(12, 2));
        for (;;) {
            auto finished = co_await group.next();
            if (!finished)
                break;
            seen.emplace_back(finished->index, finished->value);
        }
        sawEnd = true;
    };
    owner();
    ASSERT_TRUE(advanceUntil([&] { return sawEnd; }));
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, int>>{{1, 11}, {2, 12}, {0, 10}}));
}

// The download engine's shape: a window of parts, the next starting as soon as any ends.
TEST_F(TaskGroupTest, SlidingWindowKeepsTheWindowFullAndStartsPartsInOrder)
{
    const std::vector<int> seconds{5, 1, 1, 3, 1, 2};
    std::vector<int> results(seconds.size(), 0);
    bool done = false;
    auto engine = [&]() -> QCoro::Task<void> {
        Async::TaskGroup<int> group;
        std::size_t nextPart = 0;
        const std::size_t window = 2;
        for (; nextPart < window; ++nextPart)
            group.add(child(int(nextPart), seconds[nextPart]));
        for (;;) {
            auto finished = co_await group.next();
            if (!finished)
                break;
            results[std::size_t(finished->value)] = 1;
            if (nextPart < seconds.size()) {
                group.add(child(int(nextPart), seconds[nextPart]));
                ++nextPart;
            }
        }
        done = true;
    };
    engine();
    ASSERT_TRUE(advanceUntil([&] { return done; }));
    EXPECT_EQ(journal->started, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(journal->mostInFlight, 2);
    EXPECT_EQ(results, std::vector<int>(seconds.size(), 1));
    EXPECT_TRUE(journal->stopped.empty());
}

TEST_F(TaskGroupTest, StopOfTheParentFromAnotherThreadReachesEveryChildAndDrainWaitsForAll)
{
    std::stop_source parent;
    std::optional<std::vector<Async::TaskGroup<int>::Finished>> drained;
    auto owner = [&]() -> QCoro::Task<void> {
        Async::TaskGroup<int> group(parent.get_token());
        for (int i = 0; i < 3; ++i)
            group.add(child(i, 3600));
        drained = co_await group.drain();
    };
    owner();
    ASSERT_TRUE(waitUntil([&] { return manual.waitingCount() == 3; }));
    std::thread([&] { parent.request_stop(); }).join();
    ASSERT_TRUE(waitUntil([&] { return drained.has_value(); }));
    ASSERT_EQ(drained->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*drained)[i].index, i) << "drain gives index order";
        EXPECT_EQ((*drained)[i].value, -1);
    }
    EXPECT_EQ(journal->stopped.size(), 3u);
}

TEST_F(TaskGroupTest, AChildThatThrowsStopsItsSiblingsAndTheExceptionComesOutOnceAllEnded)
{
    for (const bool throughNext : {true, false}) {
        journal = std::make_shared<Journal>();
        QString caught;
        std::size_t endedWhenCaught = 0;
        bool done = false;
        auto owner = [&]() -> QCoro::Task<void> {
            Async::TaskGroup<int> group;
            group.add(child(0, 3600));
            group.add([](std::stop_token stop) { return failAfter(1, stop); });
            group.add(child(2, 3600));
            try {
                if (throughNext) {
                    for (;;) {
                        auto finished = co_await group.next();
                        if (!finished)
                            break;
                    }
                } else {
                    co_await group.drain();
                }
            } catch (const std::runtime_error &error) {
                caught = QString::fromUtf8(error.what());
                endedWhenCaught = journal->ended.size();
            }
            co_await group.stopAndWait();
            done = true;
        };
        owner();
        ASSERT_TRUE(advanceUntil([&] { return done; }));
        EXPECT_EQ(caught, QStringLiteral("part failed"));
        EXPECT_THAT(journal->stopped, ::testing::UnorderedElementsAre(0, 2));
        if (!throughNext) {
            EXPECT_EQ(endedWhenCaught, 2u) << "drain rethrows only after every child ended";
        }
    }
}

TEST_F(TaskGroupTest, DestroyingAGroupStopsTheChildrenItStillHas)
{
    {
        Async::TaskGroup<int> group;
        group.add(child(0, 3600));
        group.add(child(1, 3600));
        ASSERT_TRUE(waitUntil([&] { return manual.waitingCount() == 2; }));
    }
    ASSERT_TRUE(waitUntil([&] { return journal->ended.size() == 2; }));
    EXPECT_THAT(journal->stopped, ::testing::UnorderedElementsAre(0, 1));
}

TEST_F(TaskGroupTest, WhenAllGivesValuesInTheOrderGivenAndVoidChildrenWork)
{
    auto all = Async::whenAll<int>({child(0, 3), child(1, 1), child(2, 2)});
    std::optional<std::vector<int>> values;
    auto collect = [&](QCoro::Task<std::vector<int>> task) -> QCoro::Task<void> { values = co_await task; };
    collect(std::move(all));
    ASSERT_TRUE(advanceUntil([&] { return values.has_value(); }));
    EXPECT_EQ(*values, (std::vector<int>{0, 1, 2}));

    std::atomic<int> ran{0};
    auto voidChild = [&ran](std::stop_token stop) -> QCoro::Task<void> {
        co_await Async::sleepFor(1s, stop);
        ++ran;
    };
    std::size_t voidCount = 0;
    auto collectVoid = [&](QCoro::Task<std::vector<std::monostate>> task) -> QCoro::Task<void> {
        const std::vector<std::monostate> values = co_await task;
        voidCount = values.size();
    };
    collectVoid(Async::whenAll<void>({voidChild, voidChild}));
    ASSERT_TRUE(advanceUntil([&] { return voidCount == 2; }));
    EXPECT_EQ(ran, 2);
}

TEST_F(TaskGroupTest, WhenAnyUnderAStoppedParentAnswersWithTheFirstChildToEnd)
{
    std::stop_source parent;
    parent.request_stop();
    const auto winner = awaitTask(Async::whenAny<int>({child(0, 3600), child(1, 3600)}, parent.get_token()));
    ASSERT_TRUE(winner.has_value());
    EXPECT_EQ(winner->value, -1);
    EXPECT_EQ(journal->ended.size(), 2u);
}

namespace {
// A part of a download: holds a permit of the shared semaphore while it works.
QCoro::Task<int> partWithPermit(AsyncSemaphore *semaphore, std::stop_token stop)
{
    AsyncSemaphore::Permit permit = co_await semaphore->acquire(QUuid::createUuid(), stop);
    if (!permit)
        co_return -1;
    const bool elapsed = co_await Async::sleepFor(3600s, stop);
    co_return elapsed ? 1 : 0;
}
}

TEST_F(TaskGroupTest, StoppingTheGroupLeavesNoPermitTakenOrWaiterQueued)
{
    AsyncSemaphore semaphore(2);
    std::vector<int> values;
    bool done = false;
    auto engine = [&]() -> QCoro::Task<void> {
        Async::TaskGroup<int> group;
        for (int i = 0; i < 5; ++i)
            group.add([&semaphore](std::stop_token stop) { return partWithPermit(&semaphore, stop); });
        // Children run until their first wait inside add().
        EXPECT_EQ(semaphore.inUse(), 2);
        EXPECT_EQ(semaphore.waitingCount(), 3);
        group.stop();
        const std::vector<Async::TaskGroup<int>::Finished> finished = co_await group.drain();
        for (const auto &part : finished)
            values.push_back(part.value);
        done = true;
    };
    engine();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(values, (std::vector<int>{0, 0, -1, -1, -1}));
    EXPECT_EQ(semaphore.inUse(), 0);
    EXPECT_EQ(semaphore.waitingCount(), 0);
}
