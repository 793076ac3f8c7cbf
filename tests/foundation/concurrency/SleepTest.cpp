#include "foundation/concurrency/Sleeper.h"
#include "foundation/concurrency/SystemSleeper.h"
#include "foundation/concurrency/TaskGroup.h"

#include "support/AwaitTask.h"
#include "support/ManualSleeper.h"
#include "support/ResourceCounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using Async::SleepClock;
using kovi::test::awaitTask;
using kovi::test::ManualSleeper;
using kovi::test::waitUntil;

namespace {

enum class Form { coroutine, blocking };

struct SleepCase {
    SleepClock clock;
    Form form;
};

std::string caseName(const ::testing::TestParamInfo<SleepCase> &info)
{
    return std::string(info.param.clock == SleepClock::boot ? "Boot" : "Monotonic")
        + (info.param.form == Form::coroutine ? "Coroutine" : "Blocking");
}

// One sleep of the real clocks in the form under test; the answer arrives in
// `answer` (the blocking form sleeps on a thread of its own).
class RealSleep {
public:
    RealSleep(SleepCase sleepCase, std::chrono::nanoseconds duration, std::stop_token stop)
    {
        if (sleepCase.form == Form::coroutine) {
            run(m_sleeper.sleep(duration, sleepCase.clock, std::move(stop)));
        } else {
            m_thread = std::jthread([this, sleepCase, duration, stop] {
                m_answer = m_sleeper.sleepBlocking(duration, sleepCase.clock, stop) ? 1 : 0;
            });
        }
    }

    // -1 while it sleeps, then 1 (the time passed) or 0 (stopped).
    int answer() const { return m_answer; }
    bool ended() const { return m_answer >= 0; }

private:
    QCoro::Task<void> run(QCoro::Task<bool> sleep)
    {
        const bool elapsed = co_await sleep;
        m_answer = elapsed ? 1 : 0;
    }

    SystemSleeper m_sleeper;
    std::atomic<int> m_answer{-1};
    std::jthread m_thread;
};

class RealClockSleep : public ::testing::TestWithParam<SleepCase> {};

}

TEST_P(RealClockSleep, ShortSleepEndsWithTrueAndNotBeforeItsTime)
{
    SystemSleeper clocks;
    const auto started = clocks.now(GetParam().clock);
    RealSleep sleep(GetParam(), 30ms, {});
    ASSERT_TRUE(waitUntil([&] { return sleep.ended(); }));
    EXPECT_EQ(sleep.answer(), 1);
    EXPECT_GE(clocks.now(GetParam().clock) - started, 30ms);
}

TEST_P(RealClockSleep, StopFromAnotherThreadEndsTheLongestSleepWithFalse)
{
    std::stop_source stop;
    RealSleep sleep(GetParam(), std::chrono::nanoseconds::max(), stop.get_token());
    waitUntil([] { return false; }, 20); // let it settle into its wait
    ASSERT_FALSE(sleep.ended());
    std::thread([&] { stop.request_stop(); }).join();
    ASSERT_TRUE(waitUntil([&] { return sleep.ended(); }));
    EXPECT_EQ(sleep.answer(), 0);
}

TEST_P(RealClockSleep, StopRequestedBeforeTheCallAnswersFalseAtOnce)
{
    std::stop_source stop;
    stop.request_stop();
    RealSleep sleep(GetParam(), 1h, stop.get_token());
    ASSERT_TRUE(waitUntil([&] { return sleep.ended(); }));
    EXPECT_EQ(sleep.answer(), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, RealClockSleep,
                         ::testing::Values(SleepCase{SleepClock::monotonic, Form::coroutine},
                                           SleepCase{SleepClock::monotonic, Form::blocking},
                                           SleepCase{SleepClock::boot, Form::coroutine},
                                           SleepCase{SleepClock::boot, Form::blocking}),
                         caseName);

TEST(RealClockSleep, StoppedAndFinishedSleepsLeaveNoDescriptorOrThreadBehind)
{
    int descriptorsBefore = 0;
    int threadsBefore = 0;
    // Round 0 warms up what the event loop opens once for good.
    for (int round = 0; round < 20; ++round) {
        if (round == 1) {
            descriptorsBefore = kovi::test::openDescriptorCount();
            threadsBefore = kovi::test::threadCount();
        }
        std::stop_source stop;
        std::vector<std::unique_ptr<RealSleep>> sleeps;
        for (SleepClock clock : {SleepClock::monotonic, SleepClock::boot}) {
            for (Form form : {Form::coroutine, Form::blocking}) {
                sleeps.push_back(std::make_unique<RealSleep>(SleepCase{clock, form}, 1h, stop.get_token()));
                sleeps.push_back(std::make_unique<RealSleep>(SleepCase{clock, form}, 1ms, stop.get_token()));
            }
        }
        waitUntil([&] { return std::count_if(sleeps.begin(), sleeps.end(), [](auto &s) { return s->ended(); }) == 4; },
                  2000);
        stop.request_stop();
        ASSERT_TRUE(waitUntil([&] { return std::all_of(sleeps.begin(), sleeps.end(), [](auto &s) { return s->ended(); }); }));
    }
    waitUntil([] { return false; }, 20); // coroutine frames drop their timers as they end
    EXPECT_EQ(kovi::test::openDescriptorCount(), descriptorsBefore);
    EXPECT_EQ(kovi::test::threadCount(), threadsBefore);
}

// The process's sleeper is what Async::sleepFor uses; a test puts a manual one in place.
TEST(ManualClockSleep, BootClockWaitCountsSuspendedTimeWhileMonotonicWaitDoesNot)
{
    ManualSleeper manual;
    Async::ScopedSleeper installed(manual);
    std::atomic<int> monotonicAnswer{-1};
    std::atomic<int> bootAnswer{-1};
    std::jthread blockingBoot([&] { bootAnswer = Async::sleepForBlocking(60s, {}, SleepClock::boot) ? 1 : 0; });
    auto monotonic = [&]() -> QCoro::Task<void> {
        const bool elapsed = co_await Async::sleepFor(60s);
        monotonicAnswer = elapsed ? 1 : 0;
    };
    monotonic();
    ASSERT_TRUE(waitUntil([&] { return manual.waitingCount() == 2; }));

    manual.advanceWhileSuspended(60s);
    ASSERT_TRUE(waitUntil([&] { return bootAnswer >= 0; }));
    EXPECT_EQ(bootAnswer, 1);
    EXPECT_EQ(monotonicAnswer, -1);

    manual.advance(59s);
    waitUntil([] { return false; }, 20);
    EXPECT_EQ(monotonicAnswer, -1);
    manual.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return monotonicAnswer >= 0; }));
    EXPECT_EQ(monotonicAnswer, 1);
    EXPECT_THAT(manual.requests(), ::testing::UnorderedElementsAre(ManualSleeper::Request{60s, SleepClock::boot},
                                                                   ManualSleeper::Request{60s, SleepClock::monotonic}));
}

namespace {

// The shape of a sign-in: a wait for an answer raced against a time-out on the
// boot clock. The answer wait here only ends when stopped.
QCoro::Task<int> waitForAnswer(std::stop_token stop, std::shared_ptr<std::atomic<bool>> ended)
{
    co_await Async::sleepFor(24h * 365, stop);
    *ended = true;
    co_return 1;
}

QCoro::Task<int> timeOut(std::stop_token stop)
{
    co_await Async::sleepFor(300s, stop, SleepClock::boot);
    co_return 0;
}

}

TEST(ManualClockSleep, TimeOutOnTheBootClockWinsTheRaceAfterItsWholeTimeAndStopsTheLoser)
{
    ManualSleeper manual;
    Async::ScopedSleeper installed(manual);
    auto answerEnded = std::make_shared<std::atomic<bool>>(false);
    std::optional<Async::TaskGroup<int>::Finished> winner;
    auto race = [&](QCoro::Task<Async::TaskGroup<int>::Finished> task) -> QCoro::Task<void> { winner = co_await task; };
    race(Async::whenAny<int>({[answerEnded](std::stop_token stop) { return waitForAnswer(stop, answerEnded); }, &timeOut}));
    ASSERT_TRUE(waitUntil([&] { return manual.waitingCount() == 2; }));

    manual.advanceWhileSuspended(299s);
    waitUntil([] { return false; }, 20);
    EXPECT_FALSE(winner.has_value());
    manual.advanceWhileSuspended(1s);
    ASSERT_TRUE(waitUntil([&] { return winner.has_value(); }));
    EXPECT_EQ(winner->index, 1u);
    EXPECT_EQ(winner->value, 0);
    EXPECT_TRUE(*answerEnded) << "the loser has ended before the race answers";
    EXPECT_EQ(manual.waitingCount(), 0u);
}

namespace {

// Waits 1, 2, 4 ... s, at most 30 s, as the retry loops do.
QCoro::Task<int> backOff(int attempts)
{
    int waits = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const bool elapsed = co_await Async::sleepFor(std::min(std::chrono::seconds(1 << attempt), std::chrono::seconds(30)));
        waits += elapsed ? 1 : 0;
    }
    co_return waits;
}

}

TEST(ManualClockSleep, CompleteAtOnceRecordsTheWaitsOfARetryLoopWithoutWaiting)
{
    ManualSleeper manual(ManualSleeper::Mode::completeAtOnce);
    Async::ScopedSleeper installed(manual);
    const auto start = manual.now(SleepClock::monotonic);
    EXPECT_EQ(awaitTask(backOff(6)), 6);
    EXPECT_EQ(manual.now(SleepClock::monotonic) - start, 61s);
    std::vector<ManualSleeper::Request> expected;
    for (auto seconds : {1s, 2s, 4s, 8s, 16s, 30s})
        expected.push_back({seconds, SleepClock::monotonic});
    EXPECT_EQ(manual.requests(), expected);
}
