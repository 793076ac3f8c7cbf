/*
 * Tests two ways of thinning out progress updates and the text that sums up failed files. The
 * throttle answers yes or no for a byte count at a given time, while the batcher collects updates
 * and hands them over together, at once or through a deferred flush. Times are passed in or read
 * from a variable, so most cases need no real waiting; a hand-fired timer replaces the event loop
 * except in one test.
 */
#include "foundation/FailedFilesSummary.h"
#include "foundation/ProgressThrottle.h"
#include "foundation/TransferUIBatcher.h"

#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr qint64 MiB = 1024 * 1024;

struct ThrottleStep {
    double uptime;
    qint64 bytes;
    bool emits;
};

}

TEST(ProgressThrottle, FollowsTheIntervalSilenceAndStepRules)
{
    ProgressThrottle throttle(ProgressThrottle::oneFileDownloadDelta);
    // Each row is judged against the last one that passed, not against the last call. At 0.15 the
    // count is 3 MiB above the 0 of the first row, which beats the 2 MiB step. At 0.70 it has
    // grown by only 0.6 MiB, but 0.55 s after 0.15 that is enough. The fall to 1 MiB is refused at
    // 0.75, 0.05 s after the last pass, and accepted at 0.85.
    const std::vector<ThrottleStep> steps{
        {0.00, 0, true},                 // the first call always passes
        {0.05, 3 * MiB, false},          // too soon
        {0.12, 1 * MiB, false},          // grew less than 2 MiB, under 0.5 s
        {0.15, 3 * MiB, true},           // grew 3 MiB
        {0.20, 3 * MiB, false},          // unchanged
        {0.30, 3 * MiB + MiB / 2, false},
        {0.70, 3 * MiB + 6 * MiB / 10, true}, // 0.55 s of silence
        {0.75, 1 * MiB, false},          // fell, but too soon
        {0.85, 1 * MiB, true},           // fell
    };
    for (const ThrottleStep &step : steps)
        EXPECT_EQ(throttle.shouldEmit(step.bytes, step.uptime), step.emits) << "at " << step.uptime;
}

TEST(ProgressThrottle, AnUnchangedCountNeverPassesAgain)
{
    ProgressThrottle throttle(ProgressThrottle::uploadDelta);
    ASSERT_TRUE(throttle.shouldEmit(100, 10.0));
    // Silence alone is not enough: for almost a minute the same count is refused. One more byte
    // then passes, because the silence has long exceeded 0.5 s.
    for (double t = 10.1; t < 70.0; t += 0.5)
        EXPECT_FALSE(throttle.shouldEmit(100, t));
    EXPECT_TRUE(throttle.shouldEmit(101, 70.0));
}

TEST(ProgressThrottle, ConcurrentCallersNeverEmitTwiceForOneInstant)
{
    // With a step of one byte, growth hardly holds anything back, so the time rule has to.
    // Checking and recording must be one indivisible step, or several threads could each take
    // themselves for the first caller.
    ProgressThrottle throttle(1);
    std::atomic<int> emitted{0};
    std::vector<std::thread> threads;
    // `t` is captured by value because the loop changes it while the threads are already running.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i)
                if (throttle.shouldEmit(t * 1000 + i, 5.0))
                    ++emitted;
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(emitted.load(), 1); // every later call came within 0.1 s of the first
}

namespace {

// A deferred flush the test fires by hand, recording the delay asked for.
class ManualFlushTimer final : public DeferredFlushTimer {
public:
    // `delays` is not owned and must outlive the timer.
    explicit ManualFlushTimer(std::vector<double> *delays) : m_delays(delays) {}
    void start(double seconds, std::function<void()> fire) override
    {
        m_delays->push_back(seconds);
        m_fire = std::move(fire);
    }
    void cancel() override { m_fire = nullptr; }
    // The stored callback is the whole state: set after start(), empty after cancel() or once
    // fired.
    bool isActive() const override { return static_cast<bool>(m_fire); }

    static void fire(ManualFlushTimer *timer)
    {
        // The callback is taken out before it runs, so the timer is already inactive during the
        // flush, and a start() from inside the callback is not wiped out afterwards.
        auto fire = std::move(timer->m_fire);
        timer->m_fire = nullptr;
        if (fire)
            fire();
    }

private:
    std::vector<double> *m_delays;
    std::function<void()> m_fire;
};

struct BatcherHarness {
    double now = 100.0;
    std::vector<std::vector<int>> batches;
    std::vector<double> delays;
    // Not owned: the batcher holds the timer, and this pointer is taken before ownership moves
    // there.
    ManualFlushTimer *timer = nullptr;
    // Declared last so that it is destroyed first, as its callbacks and its timer refer to the
    // members above.
    std::unique_ptr<TransferUIBatcher<int>> batcher;

    BatcherHarness()
    {
        auto manual = std::make_unique<ManualFlushTimer>(&delays);
        timer = manual.get();
        batcher = std::make_unique<TransferUIBatcher<int>>(
            [this](std::vector<int> batch) { batches.push_back(std::move(batch)); }, [this] { return now; },
            std::move(manual));
    }
    void fire() { ManualFlushTimer::fire(timer); }
};

}

TEST(TransferUIBatcher, AppliesAtOnceThenAtMostEveryQuarterSecond)
{
    BatcherHarness h;
    h.batcher->enqueue(1); // t 0: the first update goes at once
    h.now += 0.1;
    h.batcher->enqueue(2);
    h.now += 0.1;
    h.batcher->enqueue(3);
    EXPECT_EQ(h.batches, (std::vector<std::vector<int>>{{1}}));
    ASSERT_EQ(h.delays.size(), 1u); // one deferred flush, for the rest of the interval
    // The second update comes 0.1 s after the first flush, which leaves 0.25 - 0.1 = 0.15 s. The
    // third joins the waiting batch without asking for another timer.
    EXPECT_NEAR(h.delays[0], 0.15, 1e-9);
    h.now += 0.05;
    h.fire();
    EXPECT_EQ(h.batches, (std::vector<std::vector<int>>{{1}, {2, 3}}));
    EXPECT_EQ(h.batcher->flushCount(), 2);

    h.now += 0.3; // more than the interval since the last flush: at once
    h.batcher->enqueue(4);
    EXPECT_EQ(h.batches.back(), std::vector<int>{4});
    EXPECT_EQ(h.delays.size(), 1u);
}

TEST(TransferUIBatcher, DirectFlushCancelsTheDeferredOneAndEmptyFlushChangesNothing)
{
    BatcherHarness h;
    h.batcher->enqueue(1);
    h.now += 0.05;
    h.batcher->enqueue(2);
    ASSERT_TRUE(h.batcher->hasScheduledFlush());
    // Applies the waiting 2 only 0.05 s after the last flush: a direct call does not respect the
    // interval.
    h.batcher->flush(); // the folder transfer ended
    EXPECT_FALSE(h.batcher->hasScheduledFlush());
    EXPECT_EQ(h.batches, (std::vector<std::vector<int>>{{1}, {2}}));
    h.fire(); // cancelled: applies nothing
    h.batcher->flush();
    EXPECT_EQ(h.batcher->flushCount(), 2);
    EXPECT_EQ(h.batches.size(), 2u);
}

TEST(TransferUIBatcher, EventLoopTimerFlushesOnTheMainThreadAndDiesWithItsBatcher)
{
    std::vector<std::vector<int>> batches;
    double now = 0;
    // Without a timer argument the batcher uses one driven by the event loop. The false clock only
    // decides the delay, here 0.25 - 0.24 = 0.01 s, which then passes in real time.
    auto batcher = std::make_unique<TransferUIBatcher<int>>(
        [&](std::vector<int> batch) { batches.push_back(std::move(batch)); }, [&] { return now; });
    batcher->enqueue(1);
    now = 0.24; // 10 ms of the interval left
    batcher->enqueue(2);
    ASSERT_TRUE(kovi::test::waitUntil([&] { return batches.size() == 2; }, 2000));
    EXPECT_EQ(batches.back(), std::vector<int>{2});

    // The last flush happened while the clock stood at 0.24, so 0.36 s have passed and the next
    // update need not wait.
    now = 0.6;
    batcher->enqueue(3); // applied at once
    now = 0.61;
    batcher->enqueue(4); // deferred
    batcher.reset();     // the batcher is gone before its flush
    // The condition is never true, so the loop runs for the full 300 ms, longer than the 0.24 s
    // the deferred flush still had to wait. A timer that survived the batcher would fire within
    // that time.
    kovi::test::waitUntil([] { return false; }, 300);
    // The batches are 1, 2 and 3; the waiting 4 is discarded with the batcher and not applied on
    // destruction.
    EXPECT_EQ(batches.size(), 3u);
}

TEST(FailedFilesSummary, UsesSingularAndPluralTexts)
{
    // Only a count of one takes the singular; zero takes the plural. The participle is passed in
    // the singular and gets its `s` from the function, and 1500 is written without a thousands
    // separator.
    EXPECT_EQ(failedFilesSummary(1, QStringLiteral("baixado")), QStringLiteral("1 arquivo não foi baixado"));
    EXPECT_EQ(failedFilesSummary(2, QStringLiteral("enviado")), QStringLiteral("2 arquivos não foram enviados"));
    EXPECT_EQ(failedFilesSummary(0, QStringLiteral("baixado")), QStringLiteral("0 arquivos não foram baixados"));
    EXPECT_EQ(failedFilesSummary(1500, QStringLiteral("enviado")), QStringLiteral("1500 arquivos não foram enviados"));
}
