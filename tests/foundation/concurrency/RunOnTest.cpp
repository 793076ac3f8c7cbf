#include "foundation/concurrency/RunOn.h"
#include "foundation/concurrency/WorkerPool.h"

#include "support/AwaitTask.h"
#include "support/ResourceCounts.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using kovi::test::awaitTask;
using kovi::test::waitUntil;

namespace {

// Holds a worker busy until released.
class Blocker {
public:
    std::function<void()> job()
    {
        return [this] {
            m_started = true;
            m_released.wait();
        };
    }
    bool started() const { return m_started; }
    void release() { m_release.set_value(); }

private:
    std::atomic<bool> m_started{false};
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
};

QCoro::Task<void> recordThreads(WorkerPool *pool, std::thread::id *ranOn, QThread **resumedOn, int *value)
{
    std::optional<int> answer = co_await Async::runOnWorker(
        [ranOn] {
            *ranOn = std::this_thread::get_id();
            return 42;
        },
        {}, pool);
    *resumedOn = QThread::currentThread();
    *value = answer.value_or(-1);
}

}

TEST(RunOnWorker, RunsOffTheCallersThreadAndResumesTheCallerOnIt)
{
    WorkerPool pool(2);
    std::thread::id ranOn;
    QThread *resumedOn = nullptr;
    int value = 0;
    ASSERT_TRUE(awaitTask(recordThreads(&pool, &ranOn, &resumedOn, &value)));
    EXPECT_EQ(value, 42);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(resumedOn, QThread::currentThread());

    EXPECT_EQ(awaitTask(Async::runOnWorker([] {}, {}, &pool)), std::optional<bool>(true)) << "void: whether it ran";
}

namespace {
QCoro::Task<QString> catchFromWorker(WorkerPool *pool)
{
    try {
        co_await Async::runOnWorker([]() -> int { throw std::runtime_error("disk gone"); }, {}, pool);
    } catch (const std::runtime_error &error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return QString();
}
}

TEST(RunOnWorker, AnExceptionOfTheFunctionComesOutOfTheWait)
{
    WorkerPool pool(1);
    EXPECT_EQ(awaitTask(catchFromWorker(&pool)), std::optional<QString>(QStringLiteral("disk gone")));
}

TEST(RunOnWorker, AJobStoppedBeforeItsTurnNeverRunsAndFreesItsPlaceAtOnce)
{
    WorkerPool pool(1);
    Blocker blocker;
    pool.post(blocker.job());
    ASSERT_TRUE(waitUntil([&] { return blocker.started(); }));

    std::atomic<bool> ran{false};
    std::stop_source stop;
    std::optional<std::optional<int>> answer;
    auto wait = [&](QCoro::Task<std::optional<int>> task) -> QCoro::Task<void> { answer = co_await task; };
    wait(Async::runOnWorker([&ran] { ran = true; return 1; }, stop.get_token(), &pool));
    EXPECT_EQ(pool.queuedCount(), 1u);

    std::thread([&] { stop.request_stop(); }).join();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_EQ(pool.queuedCount(), 0u);
    blocker.release();
    pool.post([] {});
    waitUntil([&] { return pool.queuedCount() == 0; });
    EXPECT_FALSE(ran);
}

TEST(RunOnWorker, ARunningFunctionGetsTheStopThroughItsTokenAndTheWaitEndsWhenItReturns)
{
    WorkerPool pool(1);
    std::atomic<bool> running{false};
    std::stop_source stop;
    std::optional<std::optional<QString>> answer;
    auto wait = [&](QCoro::Task<std::optional<QString>> task) -> QCoro::Task<void> { answer = co_await task; };
    wait(Async::runOnWorker(
        [&running](std::stop_token token) {
            running = true;
            while (!token.stop_requested())
                std::this_thread::sleep_for(1ms);
            return QStringLiteral("partial hash");
        },
        stop.get_token(), &pool));
    ASSERT_TRUE(waitUntil([&] { return running.load(); }));
    EXPECT_FALSE(answer.has_value());
    stop.request_stop();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::optional<QString>(QStringLiteral("partial hash")));
}

namespace {
QCoro::Task<void> hopToMainAndBack(QThread **ranOn, QThread **resumedOn)
{
    co_await Async::runOnMain([ranOn] { *ranOn = QThread::currentThread(); });
    *resumedOn = QThread::currentThread();
}
}

TEST(RunOnMain, ACoroutineOnAnotherThreadHopsToMainAndComesBackToItsThread)
{
    QThread other;
    other.start();
    QObject onOther;
    onOther.moveToThread(&other);
    QThread *ran = nullptr;
    QThread *resumed = nullptr;
    QMetaObject::invokeMethod(&onOther, [&] { hopToMainAndBack(&ran, &resumed); });
    ASSERT_TRUE(waitUntil([&] { return resumed != nullptr; }));
    EXPECT_EQ(ran, QThread::currentThread());
    EXPECT_EQ(resumed, &other);
    other.quit();
    other.wait();
}

TEST(RunOnMain, FromTheMainThreadTheFunctionRunsAtOnce)
{
    int calls = 0;
    auto task = Async::runOnMain([&calls] { return ++calls; });
    EXPECT_EQ(calls, 1) << "ran before the first suspension";
    EXPECT_EQ(awaitTask(std::move(task)), std::optional<std::optional<int>>(1));
}

TEST(RunOnMainBlocking, AWorkerThreadGetsTheValueComputedOnMain)
{
    std::optional<std::optional<int>> answer;
    std::atomic<QThread *> ranOn{nullptr};
    std::jthread worker([&] {
        answer = Async::runOnMainBlocking([&ranOn] {
            ranOn = QThread::currentThread();
            return 7;
        });
    });
    ASSERT_TRUE(waitUntil([&] { return ranOn.load() != nullptr; }));
    worker.join();
    EXPECT_EQ(*answer, std::optional<int>(7));
    EXPECT_EQ(ranOn.load(), QThread::currentThread());
}

TEST(RunOnMainBlocking, AStopWhileQueuedEndsTheWaitWithoutRunningIt)
{
    // The main thread does not turn its loop here: the call stays queued.
    std::atomic<bool> ran{false};
    std::stop_source stop;
    std::atomic<int> answer{-1};
    std::atomic<bool> waiting{false};
    std::jthread worker([&] {
        waiting = true;
        answer = Async::runOnMainBlocking([&ran] { ran = true; }, stop.get_token()) ? 1 : 0;
    });
    while (!waiting)
        std::this_thread::sleep_for(1ms);
    stop.request_stop();
    worker.join();
    EXPECT_EQ(answer, 0);
    waitUntil([] { return false; }, 20);
    EXPECT_FALSE(ran);
}

TEST(RunOn, ACallWhoseTargetIsDestroyedBeforeItsTurnIsDropped)
{
    // The target lives on a thread whose loop is held up by a job that then
    // destroys the target: the queued call never gets its turn.
    QThread other;
    other.start();
    QObject host;
    host.moveToThread(&other);
    auto *target = new QObject;
    target->moveToThread(&other);
    std::promise<void> release;
    std::atomic<bool> holding{false};
    QMetaObject::invokeMethod(&host, [&, released = release.get_future().share()] {
        holding = true;
        released.wait();
        delete target;
    });
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));

    std::atomic<bool> ran{false};
    auto call = Async::runOn(target, [&ran] { ran = true; }); // queued behind the holding job
    release.set_value();
    EXPECT_EQ(awaitTask(std::move(call)), std::optional<bool>(false));
    EXPECT_FALSE(ran);
    other.quit();
    other.wait();
}

TEST(WorkerPool, StaysWithinItsBoundAndItsThreadsEndWithIt)
{
    const int threadsBefore = kovi::test::threadCount();
    std::atomic<int> ran{0};
    Blocker blocker; // outlives the pool, whose destruction still runs queued jobs
    {
        WorkerPool pool(3);
        for (int i = 0; i < 10; ++i)
            pool.post(blocker.job());
        for (int i = 0; i < 5; ++i)
            pool.post([&ran] { ++ran; });
        ASSERT_TRUE(waitUntil([&] { return pool.queuedCount() == 12; }));
        EXPECT_EQ(pool.threadCount(), 3);
        EXPECT_EQ(kovi::test::threadCount(), threadsBefore + 3);
        blocker.release();
    } // runs what is queued, then joins
    EXPECT_EQ(ran, 5);
    EXPECT_EQ(kovi::test::threadCount(), threadsBefore);
}

TEST(WorkerPool, EndingIdleWorkersLeavesBusyOnesAndLaterWorkStillRuns)
{
    const int threadsBefore = kovi::test::threadCount();
    std::atomic<int> ran{0};
    auto count = [&ran] { ++ran; };
    Blocker blocker;
    WorkerPool pool(3);
    pool.post(blocker.job());
    pool.post(blocker.job());
    pool.post(count); // the third worker, idle once this is done
    ASSERT_TRUE(waitUntil([&] { return ran == 1 && blocker.started(); }));
    ASSERT_EQ(pool.threadCount(), 3);

    // The idle worker ends and is joined; the two busy ones stay.
    ASSERT_TRUE(waitUntil([&] {
        pool.endIdleWorkers();
        return pool.threadCount() == 2;
    }));
    EXPECT_EQ(kovi::test::threadCount(), threadsBefore + 2);

    // New work starts a new worker within the bound.
    pool.post(count);
    ASSERT_TRUE(waitUntil([&] { return ran == 2; }));
    EXPECT_EQ(pool.threadCount(), 3);

    blocker.release();
    ASSERT_TRUE(waitUntil([&] {
        pool.endIdleWorkers();
        return pool.threadCount() == 0;
    }));
    EXPECT_EQ(kovi::test::threadCount(), threadsBefore);

    pool.post(count);
    EXPECT_TRUE(waitUntil([&] { return ran == 3; }));
}
