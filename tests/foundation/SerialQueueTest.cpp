#include "foundation/SerialQueue.h"

#include "ReporterFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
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

namespace {

class SerialQueueThrowingJob : public kovi::test::ReporterFixture {};

QStringList logged;

void keepMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged << message;
}

}

TEST_F(SerialQueueThrowingJob, IsReportedWithoutSecretsAndTheQueueGoesOn)
{
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    std::vector<int> ran;
    {
        SerialQueue queue(QStringLiteral("com.brenvald.test.throwing"));
        queue.async([&] { ran.push_back(1); });
        queue.async([] {
            throw std::runtime_error("falhou para ana@example.com com access_token=ya29.SECRET-value em /home/ana/x");
        });
        queue.async([&] { ran.push_back(2); });
        queue.async([] { throw 42; });
        queue.asyncAfter(1ms, [&] { ran.push_back(3); });
        // A job run with sync() hands its exception to its caller instead.
        EXPECT_THROW(queue.sync([] { throw std::logic_error("para quem pediu"); }), std::logic_error);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (queue.syncResult([&] { return ran.size(); }) < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    const QStringList warnings = logged.filter(QStringLiteral("com.brenvald.test.throwing"));
    ASSERT_EQ(warnings.size(), 2) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("std::runtime_error"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].contains(QStringLiteral("(int)"))) << warnings[1].toStdString();

    const std::vector<CrashEvent> reported = events();
    ASSERT_EQ(reported.size(), 2u);
    for (const CrashEvent &event : reported)
        EXPECT_EQ(event.extras.value(QStringLiteral("operation")), QStringLiteral("serial_queue_job"));
    for (const QString &text : warnings + QStringList{reported[0].message, reported[1].message}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.contains(QStringLiteral("com.brenvald.test.throwing")));
        for (const char *secret : {"SECRET", "ana@example.com", "/home/ana"})
            EXPECT_FALSE(text.contains(QLatin1String(secret)));
    }
}
