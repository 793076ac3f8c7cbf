#include "foundation/AsyncSemaphore.h"

#include "support/EventLoopWait.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using kovi::test::waitUntil;

namespace {

// The outcomes of waits, in the order they came back: "A+" (granted) or "A-".
class Outcomes {
public:
    void add(const QString &name, bool granted)
    {
        std::lock_guard lock(m_mutex);
        m_list.append(name + (granted ? QLatin1Char('+') : QLatin1Char('-')));
    }
    QStringList list() const
    {
        std::lock_guard lock(m_mutex);
        return m_list;
    }
    qsizetype size() const { return list().size(); }

private:
    mutable std::mutex m_mutex;
    QStringList m_list;
};

QCoro::Task<void> coroutineWaiter(AsyncSemaphore *semaphore, QUuid id, std::stop_token stop, Outcomes *outcomes,
                                  QString name)
{
    const bool granted = co_await semaphore->wait(id, stop);
    outcomes->add(name, granted);
}

// Runs coroutine or thread waiters and queues each one before the next starts,
// so that the queue order is the order of the calls.
class Waiters {
public:
    Waiters(AsyncSemaphore &semaphore, Outcomes &outcomes) : m_semaphore(semaphore), m_outcomes(outcomes) {}
    ~Waiters()
    {
        for (auto &source : m_sources)
            source.request_stop();
        m_threads.clear();
    }

    QUuid coroutine(const QString &name, std::stop_token stop = {}) { return start(name, false, stop); }
    QUuid thread(const QString &name, std::stop_token stop = {}) { return start(name, true, stop); }

    void stopAllAtTeardown(std::stop_source source) { m_sources.push_back(std::move(source)); }

private:
    QUuid start(const QString &name, bool blocking, std::stop_token stop)
    {
        const QUuid id = QUuid::createUuid();
        const qsizetype queuedBefore = m_semaphore.waitingCount();
        const qsizetype doneBefore = m_outcomes.size();
        if (blocking) {
            m_threads.emplace_back([this, id, stop, name] { m_outcomes.add(name, m_semaphore.waitBlocking(id, stop)); });
        } else {
            m_tasks.push_back(coroutineWaiter(&m_semaphore, id, stop, &m_outcomes, name));
        }
        // Either it queued or it came back at once.
        EXPECT_TRUE(waitUntil([&] {
            return m_semaphore.waitingCount() > queuedBefore || m_outcomes.size() > doneBefore;
        }));
        return id;
    }

    AsyncSemaphore &m_semaphore;
    Outcomes &m_outcomes;
    std::vector<QCoro::Task<void>> m_tasks;
    std::vector<std::stop_source> m_sources;
    std::vector<std::jthread> m_threads;
};

enum class Form { coroutine, thread };

class AsyncSemaphoreForms : public ::testing::TestWithParam<Form> {
protected:
    QUuid queue(Waiters &waiters, const QString &name, std::stop_token stop = {})
    {
        return GetParam() == Form::coroutine ? waiters.coroutine(name, stop) : waiters.thread(name, stop);
    }
};

// Gives permits back one at a time, letting each grant arrive before the next.
void signalAndSettle(AsyncSemaphore &semaphore, Outcomes &outcomes)
{
    const qsizetype before = outcomes.size();
    semaphore.signal();
    waitUntil([&] { return outcomes.size() > before; }, 2000);
}

}

TEST_P(AsyncSemaphoreForms, GrantsFreePermitsAtOnceAndQueuesTheRest)
{
    AsyncSemaphore semaphore(2);
    Outcomes outcomes;
    Waiters waiters(semaphore, outcomes);
    queue(waiters, QStringLiteral("A"));
    queue(waiters, QStringLiteral("B"));
    queue(waiters, QStringLiteral("C"));
    EXPECT_EQ(outcomes.list(), (QStringList{QStringLiteral("A+"), QStringLiteral("B+")}));
    EXPECT_EQ(semaphore.waitingCount(), 1);

    signalAndSettle(semaphore, outcomes);
    EXPECT_EQ(outcomes.list().last(), QStringLiteral("C+"));
    EXPECT_EQ(semaphore.inUse(), 2);
    EXPECT_EQ(semaphore.waitingCount(), 0);
}

TEST_P(AsyncSemaphoreForms, ServesFirstInFirstOutExceptThePromotedWaiter)
{
    AsyncSemaphore semaphore(1);
    ASSERT_TRUE(semaphore.waitBlocking());
    Outcomes outcomes;
    Waiters waiters(semaphore, outcomes);
    queue(waiters, QStringLiteral("A"));
    queue(waiters, QStringLiteral("B"));
    const QUuid c = queue(waiters, QStringLiteral("C"));
    semaphore.prioritize(QUuid::createUuid()); // nobody has it: nothing changes
    semaphore.prioritize(c);
    for (int i = 0; i < 3; ++i)
        signalAndSettle(semaphore, outcomes);
    EXPECT_EQ(outcomes.list(), (QStringList{QStringLiteral("C+"), QStringLiteral("A+"), QStringLiteral("B+")}));
}

TEST_P(AsyncSemaphoreForms, WaiterStoppedFromAnotherThreadGetsFalseWithoutAPermit)
{
    AsyncSemaphore semaphore(1);
    ASSERT_TRUE(semaphore.waitBlocking());
    Outcomes outcomes;
    Waiters waiters(semaphore, outcomes);
    std::stop_source stopA;
    queue(waiters, QStringLiteral("A"), stopA.get_token());
    queue(waiters, QStringLiteral("B"));

    std::thread([&] { stopA.request_stop(); }).join();
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 1; }));
    EXPECT_EQ(outcomes.list(), QStringList{QStringLiteral("A-")});
    EXPECT_EQ(semaphore.inUse(), 1);
    EXPECT_EQ(semaphore.waitingCount(), 1);

    signalAndSettle(semaphore, outcomes);
    EXPECT_EQ(outcomes.list(), (QStringList{QStringLiteral("A-"), QStringLiteral("B+")}));
    EXPECT_EQ(semaphore.inUse(), 1);
}

TEST_P(AsyncSemaphoreForms, AlreadyStoppedCallerGetsFalseEvenWithFreePermits)
{
    AsyncSemaphore semaphore(3);
    Outcomes outcomes;
    Waiters waiters(semaphore, outcomes);
    std::stop_source stopped;
    stopped.request_stop();
    queue(waiters, QStringLiteral("A"), stopped.get_token());
    EXPECT_EQ(outcomes.list(), QStringList{QStringLiteral("A-")});
    EXPECT_EQ(semaphore.inUse(), 0);
    EXPECT_EQ(semaphore.waitingCount(), 0);
}

TEST_P(AsyncSemaphoreForms, StopAfterTheGrantKeepsThePermit)
{
    AsyncSemaphore semaphore(1);
    ASSERT_TRUE(semaphore.waitBlocking());
    Outcomes outcomes;
    Waiters waiters(semaphore, outcomes);
    std::stop_source stop;
    queue(waiters, QStringLiteral("A"), stop.get_token());
    semaphore.signal();
    stop.request_stop();
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 1; }));
    EXPECT_EQ(outcomes.list(), QStringList{QStringLiteral("A+")});
    EXPECT_EQ(semaphore.inUse(), 1);
}

TEST_P(AsyncSemaphoreForms, RaisingTheLimitAdmitsWaitersInQueueOrder)
{
    AsyncSemaphore semaphore(1);
    ASSERT_TRUE(semaphore.waitBlocking());
    Outcomes outcomes;
    Waiters waiters(semaphore, outcomes);
    for (const char *name : {"A", "B", "C", "D"})
        queue(waiters, QString::fromLatin1(name));
    semaphore.setLimit(3);
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
    waitUntil([&] { return outcomes.size() > 2; }, 100);
    QStringList admitted = outcomes.list();
    if (GetParam() == Form::thread)
        admitted.sort(); // two threads woken together may report in either order
    EXPECT_EQ(admitted, (QStringList{QStringLiteral("A+"), QStringLiteral("B+")}));
    EXPECT_EQ(semaphore.inUse(), 3);
    EXPECT_EQ(semaphore.waitingCount(), 2);
    semaphore.setLimit(10);
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 4; }));
}

TEST_P(AsyncSemaphoreForms, LoweringTheLimitTakesNothingBack)
{
    AsyncSemaphore semaphore(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(semaphore.waitBlocking());
    Outcomes outcomes;
    Waiters waiters(semaphore, outcomes);
    queue(waiters, QStringLiteral("A"));
    semaphore.setLimit(1);
    EXPECT_EQ(semaphore.inUse(), 4);
    for (int i = 0; i < 3; ++i)
        semaphore.signal();
    waitUntil([&] { return outcomes.size() > 0; }, 100);
    EXPECT_EQ(outcomes.size(), 0);
    EXPECT_EQ(semaphore.inUse(), 1);
    signalAndSettle(semaphore, outcomes);
    EXPECT_EQ(outcomes.list(), QStringList{QStringLiteral("A+")});
    EXPECT_EQ(semaphore.inUse(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothForms, AsyncSemaphoreForms, ::testing::Values(Form::coroutine, Form::thread),
                         [](const ::testing::TestParamInfo<Form> &info) {
                             return info.param == Form::coroutine ? "Coroutine" : "Thread";
                         });

TEST(AsyncSemaphore, LimitIsAtLeastOneAndInUseNeverNegative)
{
    AsyncSemaphore semaphore(2);
    semaphore.setLimit(0);
    EXPECT_EQ(semaphore.limit(), 1);
    semaphore.setLimit(-5);
    EXPECT_EQ(semaphore.limit(), 1);
    semaphore.signal();
    EXPECT_EQ(semaphore.inUse(), 0);
}

TEST(AsyncSemaphore, CoroutineAndThreadWaitersShareOneQueue)
{
    AsyncSemaphore semaphore(1);
    ASSERT_TRUE(semaphore.waitBlocking());
    Outcomes outcomes;
    Waiters waiters(semaphore, outcomes);
    waiters.thread(QStringLiteral("T1"));
    waiters.coroutine(QStringLiteral("C1"));
    const QUuid t2 = waiters.thread(QStringLiteral("T2"));
    waiters.coroutine(QStringLiteral("C2"));
    semaphore.prioritize(t2);
    for (int i = 0; i < 4; ++i)
        signalAndSettle(semaphore, outcomes);
    EXPECT_EQ(outcomes.list(), (QStringList{QStringLiteral("T2+"), QStringLiteral("T1+"), QStringLiteral("C1+"),
                                            QStringLiteral("C2+")}));
}

TEST(AsyncSemaphorePermit, GivesItsPermitBackExactlyOnce)
{
    AsyncSemaphore semaphore(1);
    {
        AsyncSemaphore::Permit permit = semaphore.acquireBlocking();
        ASSERT_TRUE(permit);
        EXPECT_EQ(semaphore.inUse(), 1);
        AsyncSemaphore::Permit moved = std::move(permit);
        permit.release(); // moved from: nothing to give back
        EXPECT_EQ(semaphore.inUse(), 1);
        moved.release();
        moved.release();
        EXPECT_EQ(semaphore.inUse(), 0);
    }
    EXPECT_EQ(semaphore.inUse(), 0);

    // With a permit held by someone else, a released-twice permit cannot admit
    // an extra holder beyond the limit.
    AsyncSemaphore::Permit first = semaphore.acquireBlocking();
    AsyncSemaphore::Permit second;
    second = semaphore.acquireBlocking(QUuid::createUuid(), [] {
        std::stop_source stopped;
        stopped.request_stop();
        return stopped.get_token();
    }());
    EXPECT_FALSE(second);
    second.release();
    EXPECT_EQ(semaphore.inUse(), 1);
}

TEST(AsyncSemaphorePermit, CoroutineAcquireReturnsAPermitThatOutlivesTheSemaphoreSafely)
{
    std::optional<AsyncSemaphore::Permit> kept;
    {
        AsyncSemaphore semaphore(1);
        bool done = false;
        auto task = [](AsyncSemaphore *s, std::optional<AsyncSemaphore::Permit> *out, bool *flag) -> QCoro::Task<void> {
            *out = co_await s->acquire();
            *flag = true;
        }(&semaphore, &kept, &done);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_TRUE(kept && *kept);
        EXPECT_EQ(semaphore.inUse(), 1);
    }
    kept.reset(); // gives back to shared state that outlived its semaphore
}

TEST(AsyncSemaphore, ManyWaitersStayCheapToPromoteAndCancel)
{
    AsyncSemaphore semaphore(1);
    ASSERT_TRUE(semaphore.waitBlocking());
    Outcomes outcomes;
    constexpr int count = 4096;
    std::vector<std::stop_source> stops(count);
    std::vector<QUuid> ids;
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < count; ++i) {
        ids.push_back(QUuid::createUuid());
        tasks.push_back(coroutineWaiter(&semaphore, ids.back(), stops[i].get_token(), &outcomes, QString::number(i)));
    }
    EXPECT_EQ(semaphore.waitingCount(), count);
    semaphore.prioritize(ids.back());
    for (int i = 0; i < count; i += 2)
        stops[i].request_stop();
    EXPECT_EQ(semaphore.waitingCount(), count / 2);
    semaphore.signal();
    ASSERT_TRUE(waitUntil([&] { return outcomes.list().contains(QString::number(count - 1) + QLatin1Char('+')); }));
    semaphore.setLimit(count);
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == count; }, 10000));
    const QStringList all = outcomes.list();
    EXPECT_EQ(all.filter(QStringLiteral("-")).size(), count / 2);
    EXPECT_EQ(semaphore.inUse(), count / 2);
}

TEST(AsyncSemaphoreDeathTest, ACoroutineWaitOnAThreadWithoutAnEventLoopStopsADebugBuild)
{
#ifdef QT_NO_DEBUG
    GTEST_SKIP() << "the check is a debug-build assertion";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Free permits or not: the mistake shows on every wait.
    for (const qint64 inUseFirst : {0, 1}) {
        SCOPED_TRACE(inUseFirst);
        EXPECT_DEATH(
            {
                AsyncSemaphore semaphore(1);
                AsyncSemaphore::Permit held;
                if (inUseFirst)
                    held = semaphore.acquireBlocking();
                std::thread plainThread([&semaphore] { QCoro::Task<bool> waiting = semaphore.wait(); });
                plainThread.join();
            },
            "thread without an event loop");
    }
    // A thread that runs an event loop waits as usual.
    AsyncSemaphore semaphore(1);
    EXPECT_TRUE(QCoro::waitFor(semaphore.wait()));
    semaphore.signal();
}
