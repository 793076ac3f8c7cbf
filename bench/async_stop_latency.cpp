// Stop-to-wake latency of each async primitive: the time from request_stop()
// on another thread to the moment the stopped wait has handed control back to
// its caller. The floor is a plain std::condition_variable wake between two
// threads; the ratio of each primitive's median to the floor is printed last,
// beside the goal (every stop ends its wait within 50 ms).
//
//   build/bench/bench/bench_async_stop_latency
#include "foundation/AsyncSemaphore.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/concurrency/SingleFlight.h"
#include "foundation/concurrency/Sleeper.h"
#include "foundation/concurrency/TaskGroup.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto settle = 300us; // lets the waiter reach its wait before the stop
constexpr auto forever = 24h;

// Stops a source from a thread of its own after a short delay and records when.
class Stopper {
public:
    Stopper() : m_thread([this] { run(); }) {}
    ~Stopper()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    // Returns at once; the stop happens `settle` later on the stopper thread.
    void stopSoon(std::stop_source source)
    {
        {
            std::lock_guard lock(m_mutex);
            m_pending = std::move(source);
            m_done = false;
        }
        m_wake.notify_one();
    }

    Clock::time_point stoppedAt()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_done; });
        return m_stoppedAt;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || m_pending.has_value(); });
            if (m_quit)
                return;
            std::stop_source source = std::move(*m_pending);
            m_pending.reset();
            lock.unlock();
            std::this_thread::sleep_for(settle);
            const auto at = Clock::now();
            source.request_stop();
            lock.lock();
            m_stoppedAt = at;
            m_done = true;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::stop_source> m_pending;
    Clock::time_point m_stoppedAt;
    bool m_done = true;
    bool m_quit = false;
    std::thread m_thread;
};

Stopper &stopper()
{
    static Stopper instance;
    return instance;
}

// Every stop-to-wake latency measured, in microseconds, per benchmark in the
// order they ran: the closing table takes medians and 95th percentiles of these.
std::vector<std::pair<std::string, std::vector<double>>> &samples()
{
    static std::vector<std::pair<std::string, std::vector<double>>> all;
    return all;
}

void record(benchmark::State &state, const char *name, Clock::duration latency)
{
    const double seconds = std::chrono::duration<double>(latency).count();
    state.SetIterationTime(seconds);
    if (samples().empty() || samples().back().first != name)
        samples().emplace_back(name, std::vector<double>());
    samples().back().second.push_back(seconds * 1e6);
}

// Runs a coroutine wait on the main thread's event loop until it ends and
// reports the time from the stop to its end.
void measureCoroutine(benchmark::State &state, const char *name,
                      const std::function<QCoro::Task<void>(std::stop_token)> &wait)
{
    for (auto _ : state) {
        std::stop_source source;
        QCoro::Task<void> task = wait(source.get_token()); // suspended in its wait when this returns
        stopper().stopSoon(source);
        QCoro::waitFor(task);
        const auto ended = Clock::now();
        record(state, name, ended - stopper().stoppedAt());
    }
}

// The same for a blocking wait, on one waiter thread that announces each wait
// just before it enters it.
void measureBlocking(benchmark::State &state, const char *name, const std::function<void(std::stop_token)> &wait)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::stop_token> next;
    bool entering = false;
    bool quit = false;
    std::optional<Clock::time_point> ended;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return quit || next.has_value(); });
            if (quit)
                return;
            const std::stop_token token = *std::exchange(next, std::nullopt);
            entering = true;
            changed.notify_all();
            lock.unlock();
            wait(token);
            const auto end = Clock::now();
            lock.lock();
            ended = end;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::stop_source source;
        std::unique_lock lock(mutex);
        entering = false;
        ended.reset();
        next = source.get_token();
        changed.notify_all();
        changed.wait(lock, [&] { return entering; });
        stopper().stopSoon(source);
        changed.wait(lock, [&] { return ended.has_value(); });
        record(state, name, *ended - stopper().stoppedAt());
    }
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    changed.notify_all();
    waiter.join();
}

void Floor_ConditionVariable(benchmark::State &state)
{
    measureBlocking(state, "Floor_ConditionVariable", [](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopped = false;
        std::stop_callback onStop(stop, [&] {
            std::lock_guard lock(mutex);
            stopped = true;
            wake.notify_one();
        });
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopped; });
    });
}

void SleepBlocking_Monotonic(benchmark::State &state)
{
    measureBlocking(state, "SleepBlocking_Monotonic", [](std::stop_token stop) { Async::sleepForBlocking(forever, stop); });
}

void SleepBlocking_Boot(benchmark::State &state)
{
    measureBlocking(state, "SleepBlocking_Boot",
                    [](std::stop_token stop) { Async::sleepForBlocking(forever, stop, Async::SleepClock::boot); });
}

QCoro::Task<void> sleepOnce(std::stop_token stop, Async::SleepClock clock)
{
    co_await Async::sleepFor(forever, stop, clock);
}

void Sleep_Monotonic(benchmark::State &state)
{
    measureCoroutine(state, "Sleep_Monotonic",
                     [](std::stop_token stop) { return sleepOnce(stop, Async::SleepClock::monotonic); });
}

void Sleep_Boot(benchmark::State &state)
{
    measureCoroutine(state, "Sleep_Boot", [](std::stop_token stop) { return sleepOnce(stop, Async::SleepClock::boot); });
}

QCoro::Task<int> sleepyChild(std::stop_token stop)
{
    co_await Async::sleepFor(forever, stop);
    co_return 0;
}

QCoro::Task<void> drainFour(std::stop_token stop)
{
    Async::TaskGroup<int> group(stop);
    for (int i = 0; i < 4; ++i)
        group.add(&sleepyChild);
    co_await group.drain();
}

void TaskGroup_DrainOfFour(benchmark::State &state)
{
    measureCoroutine(state, "TaskGroup_DrainOfFour", &drainFour);
}

QCoro::Task<void> raceTwo(std::stop_token stop)
{
    std::vector<Async::TaskGroup<int>::Factory> racers{&sleepyChild, &sleepyChild};
    co_await Async::whenAny<int>(std::move(racers), stop);
}

void WhenAny_OfTwo(benchmark::State &state)
{
    measureCoroutine(state, "WhenAny_OfTwo", &raceTwo);
}

QCoro::Task<int> endlessShared(std::stop_token stop)
{
    co_await Async::sleepFor(forever, stop);
    co_return 0;
}

void SingleFlight_CallerLeaves(benchmark::State &state)
{
    Async::SingleFlight<int, int> flights(Async::SingleFlight<int, int>::WhenAbandoned::stop);
    measureCoroutine(state, "SingleFlight_CallerLeaves", [&flights](std::stop_token stop) -> QCoro::Task<void> {
        return [](Async::SingleFlight<int, int> *map, std::stop_token token) -> QCoro::Task<void> {
            co_await map->run(1, &endlessShared, token);
        }(&flights, stop);
    });
}

void RunOnWorker_QueuedJob(benchmark::State &state)
{
    WorkerPool pool(1);
    std::promise<void> release;
    pool.post([released = release.get_future().share()] { released.wait(); });
    measureCoroutine(state, "RunOnWorker_QueuedJob", [&pool](std::stop_token stop) -> QCoro::Task<void> {
        return [](WorkerPool *target, std::stop_token token) -> QCoro::Task<void> {
            co_await Async::runOnWorker([] {}, token, target);
        }(&pool, stop);
    });
    release.set_value();
}

void RunOnMainBlocking_QueuedCall(benchmark::State &state)
{
    // The main thread does not turn its loop while it waits: the call stays queued.
    measureBlocking(state, "RunOnMainBlocking_QueuedCall",
                    [](std::stop_token stop) { Async::runOnMainBlocking([] {}, stop); });
    QCoreApplication::processEvents(); // drops the stopped calls
}

QCoro::Task<void> semaphoreWait(AsyncSemaphore *semaphore, std::stop_token stop)
{
    co_await semaphore->wait(QUuid::createUuid(), stop);
}

void AsyncSemaphore_Wait(benchmark::State &state)
{
    AsyncSemaphore semaphore(1);
    semaphore.waitBlocking();
    measureCoroutine(state, "AsyncSemaphore_Wait",
                     [&semaphore](std::stop_token stop) { return semaphoreWait(&semaphore, stop); });
}

constexpr int iterations = 2000;
// The first run of a process pays for waking an idle machine; it warms up and is left out.
void WarmUp(benchmark::State &state)
{
    measureBlocking(state, "WarmUp", [](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait(lock, stop, [] { return false; });
    });
}
BENCHMARK(WarmUp)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(Floor_ConditionVariable)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(SleepBlocking_Monotonic)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(SleepBlocking_Boot)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(RunOnMainBlocking_QueuedCall)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sleep_Monotonic)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(Sleep_Boot)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(TaskGroup_DrainOfFour)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(WhenAny_OfTwo)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(SingleFlight_CallerLeaves)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(RunOnWorker_QueuedJob)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);
BENCHMARK(AsyncSemaphore_Wait)->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMicrosecond);

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

// Median and 95th percentile of every stop, each against the floor's median.
void printRatios()
{
    const auto floor = std::find_if(samples().begin(), samples().end(),
                                    [](const auto &entry) { return entry.first == "Floor_ConditionVariable"; });
    if (floor == samples().end())
        return;
    const double floorMedian = percentile(floor->second, 0.5);
    std::printf("\nstop-to-wake latency per stop (goal: every primitive < 50 ms = 50000 us)\n");
    std::printf("  %-30s %10s %10s %12s\n", "", "median us", "p95 us", "median/floor");
    for (const auto &[name, values] : samples()) {
        if (name == "WarmUp")
            continue;
        const double median = percentile(values, 0.5);
        const double p95 = percentile(values, 0.95);
        std::printf("  %-30s %10.1f %10.1f %11.2fx  %s\n", name.c_str(), median, p95, median / floorMedian,
                    p95 < 50000 ? "within goal" : "OVER GOAL");
    }
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    return 0;
}
