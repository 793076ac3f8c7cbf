#include "support/EventLoopWait.h"

#include "foundation/ProgressThrottle.h"
#include "uploads/protocol/ChunkProgressRelay.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using kovi::test::waitUntil;

namespace {

// What the owner's thread heard, and on which thread.
struct Heard {
    std::vector<qint64> counts;
    int offers = 0;
    bool offThread = false;
};

std::shared_ptr<ChunkProgressRelay> relayInto(QObject &context, Heard &heard, std::function<bool(qint64)> view)
{
    return std::make_shared<ChunkProgressRelay>(&context, [&heard, view = std::move(view)](qint64 sent) {
        ++heard.offers;
        heard.offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        const bool shown = view(sent);
        if (shown)
            heard.counts.push_back(sent);
        return shown;
    });
}

void reportFromAnotherThread(ChunkProgressRelay &relay, const std::vector<qint64> &counts)
{
    std::thread network([&] {
        for (qint64 sent : counts)
            relay.report(sent);
    });
    network.join();
}

}

// The socket takes a chunk in one go right after the bar showed the count Drive
// confirmed: the view's throttle turns the chunk's count away as too soon, and no
// later report comes while Drive reads. The count must still reach the bar.
TEST(ChunkProgressRelay, TheLastCountHandedOverReachesTheBarThoughTheThrottleTurnedItAway)
{
    const qint64 confirmed = 4 * 1024 * 1024;
    struct Case {
        const char *what;
        qint64 sent;
    };
    const std::vector<Case> cases = {
        {"the whole chunk at once", 4 * 1024 * 1024},
        {"less than the throttle's step", 100 * 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QObject context;
        Heard heard;
        ProgressThrottle throttle(ProgressThrottle::uploadDelta);
        ASSERT_TRUE(throttle.shouldEmit(confirmed));
        const auto relay = relayInto(context, heard, [&](qint64 sent) { return throttle.shouldEmit(confirmed + sent); });
        reportFromAnotherThread(*relay, {c.sent});
        EXPECT_TRUE(waitUntil([&] { return !heard.counts.empty(); }, 3000)) << "offers " << heard.offers;
        EXPECT_EQ(heard.counts, std::vector<qint64>{c.sent});
        EXPECT_FALSE(heard.offThread);
    }
}

TEST(ChunkProgressRelay, ReportsOfTheNetworkThreadArriveAsTheNewestCountNotOneByOne)
{
    QObject context;
    Heard heard;
    const auto relay = relayInto(context, heard, [](qint64) { return true; });
    std::vector<qint64> counts;
    for (qint64 sent = 1; sent <= 20000; ++sent)
        counts.push_back(sent);
    reportFromAnotherThread(*relay, counts);
    ASSERT_TRUE(waitUntil([&] { return !heard.counts.empty() && heard.counts.back() == 20000; }, 3000));
    EXPECT_LT(heard.counts.size(), 100u) << "the owner's thread is not flooded";
    EXPECT_TRUE(std::is_sorted(heard.counts.begin(), heard.counts.end()));
    EXPECT_FALSE(heard.offThread);
}

TEST(ChunkProgressRelay, ACountTheViewKeepsRefusingIsOfferedOnceMoreThenLeft)
{
    QObject context;
    Heard heard;
    const auto relay = relayInto(context, heard, [](qint64) { return false; });
    relay->report(7);
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(heard.offers, 2) << "one offer and one more after the longest silence";
}

TEST(ChunkProgressRelay, NothingArrivesOnceTheChunksReplyIsIn)
{
    struct Case {
        const char *what;
        bool viewTakesTheFirst;
    };
    for (const Case &c : {Case{"before the first delivery", true}, Case{"while a count waits to be offered again", false}}) {
        SCOPED_TRACE(c.what);
        QObject context;
        Heard heard;
        const auto relay = relayInto(context, heard, [&](qint64) { return c.viewTakesTheFirst; });
        relay->report(5);
        if (!c.viewTakesTheFirst) {
            ASSERT_TRUE(waitUntil([&] { return heard.offers == 1; }, 3000));
        }
        relay->stop();
        relay->report(9);
        waitUntil([] { return false; }, 1000);
        EXPECT_TRUE(heard.counts.empty());
        EXPECT_EQ(heard.offers, c.viewTakesTheFirst ? 0 : 1);
    }
}
