#include "foundation/NetworkMonitor.h"
#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QNetworkInformation>

#include <gtest/gtest.h>

using namespace kovi::test;
using namespace std::chrono_literals;

namespace {

class FakePathSource final : public PathSource {
public:
    void start() override { started = true; }
    void update(bool satisfied, bool expensive = false)
    {
        Q_EMIT pathUpdated(satisfied, expensive);
        QCoreApplication::processEvents(); // the monitor takes updates on its next turn
    }
    bool started = false;
};

// A boot clock that moves only when the test says so.
class FakeBootTimer final : public BootTimer {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> fired) override
    {
        m_due = m_now + delay;
        m_fired = std::move(fired);
    }
    void cancel() override { m_fired = nullptr; }

    void advance(std::chrono::milliseconds by)
    {
        m_now += by;
        if (m_fired && m_now >= m_due)
            std::exchange(m_fired, nullptr)();
    }

private:
    std::chrono::milliseconds m_now{0};
    std::chrono::milliseconds m_due{0};
    std::function<void()> m_fired;
};

class NetworkMonitorTest : public ::testing::Test {
protected:
    NetworkMonitorTest()
    {
        auto sourceOwned = std::make_unique<FakePathSource>();
        auto timerOwned = std::make_unique<FakeBootTimer>();
        source = sourceOwned.get();
        clock = timerOwned.get();
        monitor = std::make_unique<NetworkMonitor>(std::move(sourceOwned), std::move(timerOwned));
    }

    FakePathSource *source;
    FakeBootTimer *clock;
    std::unique_ptr<NetworkMonitor> monitor;
};

}

TEST_F(NetworkMonitorTest, OfflineOnlyAfterThreeSecondsWithoutAUsablePath)
{
    EXPECT_TRUE(source->started);
    EXPECT_TRUE(monitor->isConnected());
    source->update(false);
    clock->advance(2999ms);
    EXPECT_TRUE(monitor->isConnected());
    clock->advance(1ms);
    EXPECT_FALSE(monitor->isConnected());

    source->update(true); // back at once
    EXPECT_TRUE(monitor->isConnected());
}

TEST_F(NetworkMonitorTest, AShortLossNeverShowsAsOffline)
{
    int changes = 0;
    QObject::connect(monitor.get(), &NetworkMonitor::isConnectedChanged, [&] { changes += monitor->isConnected() ? 0 : 1; });
    source->update(false);
    clock->advance(1500ms);
    source->update(true);
    clock->advance(10s);
    EXPECT_TRUE(monitor->isConnected());
    EXPECT_EQ(changes, 0);
}

TEST_F(NetworkMonitorTest, TheDelayCountsFromTheLastUnusableUpdate)
{
    source->update(false);
    clock->advance(2s);
    source->update(false);
    clock->advance(2s); // 4 s after the first, 2 s after the second
    EXPECT_TRUE(monitor->isConnected());
    clock->advance(1s);
    EXPECT_FALSE(monitor->isConnected());
}

TEST_F(NetworkMonitorTest, ExpensiveFollowsEveryUpdate)
{
    source->update(false, true);
    EXPECT_TRUE(monitor->isExpensive());
    source->update(true, false);
    EXPECT_FALSE(monitor->isExpensive());
    source->update(true, true);
    EXPECT_TRUE(monitor->isExpensive());
}

TEST(BootClockTimer, FiresOnceAfterItsDelayAndNotAfterACancel)
{
    BootClockTimer timer;
    int fired = 0;
    timer.start(20ms, [&] { ++fired; });
    ASSERT_TRUE(waitUntil([&] { return fired == 1; }));

    int cancelled = 0;
    timer.start(20ms, [&] { ++cancelled; });
    timer.cancel();
    int restarted = 0;
    timer.start(40ms, [&] { ++restarted; });
    timer.start(30ms, [&] { restarted += 10; }); // replaces the earlier wait
    ASSERT_TRUE(waitUntil([&] { return restarted != 0; }));
    QThread::msleep(80);
    QCoreApplication::processEvents();
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(restarted, 10);
    EXPECT_EQ(fired, 1);
}

TEST(QtNetworkPathSource, ReportsAPathAtStart)
{
    // Smoke test of the real source: with NetworkManager it reports the machine's
    // path, without any backend (containers, CI) it reports a usable one.
    QtNetworkPathSource source;
    int updates = 0;
    bool satisfied = false;
    QObject::connect(&source, &PathSource::pathUpdated, [&](bool usable, bool) {
        ++updates;
        satisfied = usable;
    });
    source.start();
    ASSERT_TRUE(waitUntil([&] { return updates > 0; }, 2000));
    if (!QNetworkInformation::instance()) {
        EXPECT_TRUE(satisfied);
    }
}

// The gate that download sessions and retry waits read follows the monitor: a wait
// for connectivity begun while offline ends when the monitor says online again.
TEST_F(NetworkMonitorTest, KeepsTheConnectivityGateUpToDate)
{
    auto gate = std::make_shared<ConnectivityGate>();
    monitor->keepUpToDate(gate);
    EXPECT_TRUE(gate->isOnline());

    source->update(false);
    EXPECT_TRUE(gate->isOnline()); // a short loss is not offline
    clock->advance(3s);
    EXPECT_FALSE(gate->isOnline());

    QFuture<bool> waiting = gate->whenOnline({});
    EXPECT_FALSE(waiting.isFinished());
    source->update(true);
    EXPECT_TRUE(gate->isOnline());
    ASSERT_TRUE(waitUntil([&] { return waiting.isFinished(); }));
    EXPECT_TRUE(waiting.result());
}
