#include "DiskFaults.h"

#include "platform/transferio/ProgressiveJoin.h"
#include "platform/transferio/QueuedFileSink.h"
#include "platform/transferio/VerifiedFileAssembly.h"
#include "support/EventLoopWait.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>

using namespace disktest;

namespace {

// One wait under test: started on a worker (blocking) or awaited by a coroutine
// (future); either way it must end with ECANCELED once its stop is requested.
struct StoppableWait
{
    const char *name;
    std::function<int(std::stop_token)> blocking;
    std::function<QFuture<int>(std::stop_token)> future;
};

int waitStopped(const StoppableWait &wait, bool asFuture)
{
    std::stop_source stop;
    if (asFuture) {
        QFuture<int> future = wait.future(stop.get_token());
        EXPECT_FALSE(future.isFinished());
        stop.request_stop();
        auto awaited = [](QFuture<int> f) -> QCoro::Task<int> { co_return co_await f; };
        return QCoro::waitFor(awaited(future));
    }
    int result = -1;
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        result = wait.blocking(stop.get_token());
        ended = true;
    });
    // The worker is waiting (it cannot have ended: nothing it waits for happens).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ended.load());
    stop.request_stop();
    worker.join();
    return result;
}

}

// Every wait of the byte path takes a stop token and ends early when it is
// requested, in its blocking and in its awaitable form; the work itself goes on.
TEST(StoppableWaitsTest, AStopEndsEveryWaitOfTheBytePath)
{
    QTemporaryDir dir;

    // A sink whose disk holds every write.
    HeldDisk disk;
    QueuedFileSink::Options sinkOptions;
    sinkOptions.write = disk.write();
    QueuedFileSink sink(sinkOptions);
    ASSERT_EQ(sink.open(dir.filePath(QStringLiteral("parte"))), 0);
    ASSERT_EQ(sink.write("abc", 3).kind, SinkVerdict::Kind::accepted);

    // An assembly whose last part has not come.
    const QByteArray content(2000, 'x');
    writeFile(dir.filePath(QStringLiteral("part-0")), content.left(1000));
    VerifiedFileAssembly::Options options;
    options.mergedPath = dir.filePath(QStringLiteral(".kovi-merge-Z"));
    options.totalBytes = content.size();
    options.expectedMd5 = QByteArray(32, '0');
    VerifiedFileAssembly assembly(options);
    ASSERT_EQ(assembly.open(), 0);
    assembly.sources().addFinishedFile(dir.filePath(QStringLiteral("part-0")), {0, 1000});

    // A join and a follower of their own over the same kind of incomplete file.
    auto sources = std::make_shared<AssemblySources>(content.size());
    ProgressiveJoin join(sources, {dir.filePath(QStringLiteral(".kovi-merge-W"))});
    ASSERT_EQ(join.open(), 0);
    InOrderMd5Follower follower(sources);

    const StoppableWait waits[] = {
        {"disco", [&](std::stop_token stop) { return sink.waitUntilStored(stop); },
         [&](std::stop_token stop) { return sink.whenStored(stop); }},
        {"disco-sincronizado",
         [&](std::stop_token stop) { return sink.waitUntilStored(stop, QueuedFileSink::Durability::onDisk); },
         [&](std::stop_token stop) { return sink.whenStored(stop, QueuedFileSink::Durability::onDisk); }},
        {"montagem", [&](std::stop_token stop) { return assembly.finish(stop).error; },
         [&](std::stop_token stop) {
             return assembly.whenFinished(stop).then([](const VerifiedFileAssembly::Outcome &outcome) { return outcome.error; });
         }},
        {"juncao", [&](std::stop_token stop) { return join.finish(stop); },
         [&](std::stop_token stop) { return join.whenFinished(stop); }},
        {"md5", [&](std::stop_token stop) { return follower.result(stop).error; },
         [&](std::stop_token stop) {
             return follower.whenDone(stop).then([](const InOrderMd5Follower::Outcome &outcome) { return outcome.error; });
         }},
    };
    for (const StoppableWait &wait : waits) {
        for (bool asFuture : {false, true}) {
            SCOPED_TRACE(std::string(wait.name) + (asFuture ? " (futuro)" : " (bloqueante)"));
            EXPECT_EQ(waitStopped(wait, asFuture), ECANCELED);
        }
    }

    // Stopped waits left the work alone: it ends when what it waited for happens.
    disk.open();
    EXPECT_EQ(sink.waitUntilStored({}, QueuedFileSink::Durability::onDisk), 0);
    EXPECT_EQ(sink.close(), 0);
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("parte"))), QByteArray("abc"));
    writeFile(dir.filePath(QStringLiteral("part-1")), content.mid(1000));
    assembly.sources().addFinishedFile(dir.filePath(QStringLiteral("part-1")), {1000, 1000});
    const VerifiedFileAssembly::Outcome outcome = assembly.finish({});
    EXPECT_EQ(outcome.error, 0);
    EXPECT_FALSE(outcome.md5Matches); // the digest asked for was a dummy
}
