// Cost of the semaphore's hot paths: an uncontended acquire and release, and
// promoting a waiter in a queue of 4096 (the most parts a download may have).
#include "foundation/AsyncSemaphore.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

QCoro::Task<void> waitOnce(AsyncSemaphore *semaphore, QUuid id)
{
    AsyncSemaphore::Permit permit = co_await semaphore->acquire(id);
}

void BM_UncontendedAcquireRelease(benchmark::State &state)
{
    AsyncSemaphore semaphore(24);
    for (auto _ : state) {
        AsyncSemaphore::Permit permit = semaphore.acquireBlocking();
        benchmark::DoNotOptimize(permit);
    }
}
BENCHMARK(BM_UncontendedAcquireRelease);

void BM_PrioritizeAmongQueuedWaiters(benchmark::State &state)
{
    const auto count = static_cast<int>(state.range(0));
    AsyncSemaphore semaphore(1);
    AsyncSemaphore::Permit held = semaphore.acquireBlocking();
    std::vector<QUuid> ids;
    std::vector<QCoro::Task<void>> tasks;
    for (int i = 0; i < count; ++i) {
        ids.push_back(QUuid::createUuid());
        tasks.push_back(waitOnce(&semaphore, ids.back()));
    }
    size_t next = 0;
    for (auto _ : state) {
        semaphore.prioritize(ids[next]);
        next = (next + 7919) % ids.size();
    }
    semaphore.setLimit(count + 1);
    while (semaphore.inUse() > 1)
        QCoreApplication::processEvents();
}
BENCHMARK(BM_PrioritizeAmongQueuedWaiters)->Arg(64)->Arg(4096);

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
