#include "foundation/concurrency/Sleeper.h"
#include "foundation/concurrency/SingleFlight.h"

#include "support/AwaitTask.h"
#include "support/ManualSleeper.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using kovi::test::ManualSleeper;
using kovi::test::waitUntil;

namespace {

using Refreshes = Async::SingleFlight<QString, QString>;

// The shared work: counts its runs, takes 10 s of the manual clock, and gives
// "token-<run>", or "stopped" when its stop came first.
struct Refresher {
    std::atomic<int> runs{0};
    std::atomic<int> stopped{0};

    Refreshes::Start start()
    {
        return [this](std::stop_token stop) { return refresh(this, stop); };
    }

    static QCoro::Task<QString> refresh(Refresher *self, std::stop_token stop)
    {
        const int run = ++self->runs;
        const bool elapsed = co_await Async::sleepFor(10s, stop);
        if (!elapsed) {
            ++self->stopped;
            co_return QStringLiteral("stopped");
        }
        co_return QStringLiteral("token-%1").arg(run);
    }
};

// One caller of the map: its answer (empty optional = still waiting) and the
// thread it resumed on.
struct Caller {
    std::optional<std::optional<QString>> answer;
    QThread *resumedOn = nullptr;
    std::stop_source stop;
};

QCoro::Task<void> ask(Refreshes *map, QString key, Refreshes::Start start, Caller *caller)
{
    std::optional<QString> answer = co_await map->run(key, start, caller->stop.get_token());
    caller->resumedOn = QThread::currentThread();
    caller->answer = std::move(answer);
}

class SingleFlightTest : public ::testing::Test {
protected:
    ManualSleeper manual;
    Async::ScopedSleeper installed{manual};
    Refresher refresher;
};

bool allAnswered(const std::vector<std::unique_ptr<Caller>> &callers)
{
    return std::all_of(callers.begin(), callers.end(), [](const auto &c) { return c->answer.has_value(); });
}

}

TEST_F(SingleFlightTest, FiftyCallersOfOneKeyShareOneRunAndEachResumesOnItsOwnThread)
{
    Refreshes map(Refreshes::WhenAbandoned::keepRunning);
    const QString key = QStringLiteral("ana@example.com");
    std::vector<std::unique_ptr<Caller>> callers;
    for (int i = 0; i < 50; ++i)
        callers.push_back(std::make_unique<Caller>());

    // Ten callers ask from a thread of their own, with its own event loop.
    QThread other;
    other.start();
    QObject onOther;
    onOther.moveToThread(&other);
    for (int i = 0; i < 40; ++i)
        ask(&map, key, refresher.start(), callers[std::size_t(i)].get());
    for (int i = 40; i < 50; ++i)
        QMetaObject::invokeMethod(&onOther, [&, i] { ask(&map, key, refresher.start(), callers[std::size_t(i)].get()); });
    ASSERT_TRUE(waitUntil([&] { return map.waitingCount(key) == 50; }));
    EXPECT_EQ(refresher.runs, 1);

    manual.advance(10s);
    ASSERT_TRUE(waitUntil([&] { return allAnswered(callers); }));
    for (int i = 0; i < 50; ++i) {
        const Caller &caller = *callers[std::size_t(i)];
        EXPECT_EQ(*caller.answer, std::optional<QString>(QStringLiteral("token-1")));
        EXPECT_EQ(caller.resumedOn, i < 40 ? QThread::currentThread() : &other) << "caller " << i;
    }
    EXPECT_EQ(refresher.runs, 1);
    EXPECT_FALSE(map.isRunning(key));
    other.quit();
    other.wait();

    // After the run ended, the next caller starts a new one.
    Caller late;
    ask(&map, key, refresher.start(), &late);
    ASSERT_TRUE(waitUntil([&] { return map.isRunning(key); }));
    manual.advance(10s);
    ASSERT_TRUE(waitUntil([&] { return late.answer.has_value(); }));
    EXPECT_EQ(*late.answer, std::optional<QString>(QStringLiteral("token-2")));
}

TEST_F(SingleFlightTest, DifferentKeysRunIndependently)
{
    Refreshes map(Refreshes::WhenAbandoned::keepRunning);
    Caller ana, bia;
    ask(&map, QStringLiteral("ana@example.com"), refresher.start(), &ana);
    ask(&map, QStringLiteral("ANA@example.com"), refresher.start(), &bia); // keys are exact texts
    EXPECT_EQ(refresher.runs, 2);
    manual.advance(10s);
    ASSERT_TRUE(waitUntil([&] { return ana.answer && bia.answer; }));
    EXPECT_NE(**ana.answer, **bia.answer);
}

TEST_F(SingleFlightTest, ACallersStopEndsItsOwnWaitOnly)
{
    Refreshes map(Refreshes::WhenAbandoned::stop);
    const QString key = QStringLiteral("ana@example.com");
    Caller first, leaving, last;
    for (Caller *caller : {&first, &leaving, &last})
        ask(&map, key, refresher.start(), caller);
    std::thread([&] { leaving.stop.request_stop(); }).join();
    ASSERT_TRUE(waitUntil([&] { return leaving.answer.has_value(); }));
    EXPECT_EQ(*leaving.answer, std::nullopt);
    EXPECT_EQ(map.waitingCount(key), 2u);

    manual.advance(10s);
    ASSERT_TRUE(waitUntil([&] { return first.answer && last.answer; }));
    EXPECT_EQ(*first.answer, std::optional<QString>(QStringLiteral("token-1")));
    EXPECT_EQ(*last.answer, std::optional<QString>(QStringLiteral("token-1")));
    EXPECT_EQ(refresher.stopped, 0);
}

TEST_F(SingleFlightTest, WhenEveryCallerLeftThePolicyDecidesWhetherTheRunGoesOn)
{
    struct Case {
        Refreshes::WhenAbandoned policy;
        int stoppedRuns;    // runs that saw their stop
        bool stillRunning;  // right after the last caller left
        QString nextAnswer; // of a caller that comes afterwards
        int runs;
    };
    const Case cases[] = {
        {Refreshes::WhenAbandoned::keepRunning, 0, true, QStringLiteral("token-1"), 1},
        {Refreshes::WhenAbandoned::stop, 1, false, QStringLiteral("token-2"), 2},
    };
    for (const Case &c : cases) {
        Refresher local;
        Refreshes map(c.policy);
        const QString key = QStringLiteral("ana@example.com");
        Caller a, b;
        ask(&map, key, local.start(), &a);
        ask(&map, key, local.start(), &b);
        a.stop.request_stop();
        b.stop.request_stop();
        ASSERT_TRUE(waitUntil([&] { return a.answer && b.answer; }));
        EXPECT_EQ(map.isRunning(key), c.stillRunning);
        ASSERT_TRUE(waitUntil([&] { return local.stopped == c.stoppedRuns; }));

        Caller next;
        ask(&map, key, local.start(), &next);
        manual.advance(10s);
        ASSERT_TRUE(waitUntil([&] { return next.answer.has_value(); }));
        EXPECT_EQ(*next.answer, std::optional<QString>(c.nextAnswer));
        EXPECT_EQ(local.runs, c.runs);
    }
}

namespace {
QCoro::Task<QString> failingRefresh(std::stop_token stop)
{
    co_await Async::sleepFor(1s, stop);
    throw std::runtime_error("token endpoint unreachable");
}

QCoro::Task<void> askExpectingFailure(Refreshes *map, QString key, std::atomic<int> *failures)
{
    try {
        co_await map->run(key, &failingRefresh);
    } catch (const std::runtime_error &) {
        ++*failures;
    }
}
}

TEST_F(SingleFlightTest, AnExceptionOfTheSharedRunReachesEveryCaller)
{
    Refreshes map(Refreshes::WhenAbandoned::keepRunning);
    std::atomic<int> failures{0};
    for (int i = 0; i < 3; ++i)
        askExpectingFailure(&map, QStringLiteral("ana@example.com"), &failures);
    manual.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return failures == 3; }));
}

TEST_F(SingleFlightTest, DestroyingTheMapStopsItsRunsAndTheirCallersStillGetAnAnswer)
{
    Caller caller;
    {
        Refreshes map(Refreshes::WhenAbandoned::keepRunning);
        ask(&map, QStringLiteral("ana@example.com"), refresher.start(), &caller);
    }
    ASSERT_TRUE(waitUntil([&] { return caller.answer.has_value(); }));
    EXPECT_EQ(*caller.answer, std::optional<QString>(QStringLiteral("stopped")));
    EXPECT_EQ(refresher.stopped, 1);
}
