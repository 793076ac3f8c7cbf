#pragma once

#include "foundation/concurrency/WakeOnce.h"
#include "foundation/concurrency/WorkerPool.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <variant>

// Hops between threads: run a function on a worker (blocking work off the main
// thread) or on the main thread / a QObject's thread (state that lives there),
// and come back to where the caller was.
//
// The function may take a std::stop_token (the caller's). A stop that comes
// while the function still waits for its turn drops it: it never runs and the
// wait ends at once, answering false / nothing. A stop that comes while it runs
// reaches it through its token, and the wait ends when it returns: the caller
// never resumes while its function might still touch what the caller owns.
// Answers: std::optional of the function's value (nothing when it did not run),
// or for a function returning void, whether it ran. An exception the function
// throws comes out of the wait.
//
// The coroutine forms resume the caller on its own thread, through its event
// loop. The blocking forms are for worker threads; never block the main thread
// on a thread that may itself wait for the main thread.
namespace Async {

namespace detail {

template <typename F>
constexpr bool takesStopToken = std::is_invocable_v<F &, std::stop_token>;

template <typename F>
using HopResult =
    typename std::conditional_t<takesStopToken<F>, std::invoke_result<F &, std::stop_token>, std::invoke_result<F &>>::type;

template <typename R>
using HopAnswer = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;

// One function call handed to another thread: queued, then run or dropped.
template <typename F>
class Hop {
public:
    using Result = HopResult<F>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;

    Hop(F function, std::stop_token stop) : m_function(std::move(function)), m_stop(std::move(stop)) {}

    // On the target thread. Runs the function unless it was dropped first.
    void runIfQueued()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_phase != Phase::queued)
                return;
            m_phase = Phase::running;
        }
        std::optional<Value> value;
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<Result>) {
                call();
                value.emplace();
            } else {
                value.emplace(call());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        settle(Phase::ran, std::move(value), failure);
    }

    // From anywhere: drops the call if it has not started. True when it did.
    bool dropIfQueued()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_phase != Phase::queued)
                return false;
        }
        settle(Phase::dropped, std::nullopt, nullptr);
        return true;
    }

    WakeOnce<bool> &settled() { return m_settled; }

    void waitBlocking()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_phase == Phase::ran || m_phase == Phase::dropped; });
    }

    HopAnswer<Result> answer()
    {
        std::lock_guard lock(m_mutex);
        if (m_failure)
            std::rethrow_exception(m_failure);
        if constexpr (std::is_void_v<Result>) {
            return m_phase == Phase::ran;
        } else {
            if (!m_value)
                return std::nullopt;
            return std::move(*m_value);
        }
    }

private:
    enum class Phase { queued, running, ran, dropped };

    decltype(auto) call()
    {
        if constexpr (takesStopToken<F>)
            return m_function(m_stop);
        else
            return m_function();
    }

    void settle(Phase phase, std::optional<Value> value, std::exception_ptr failure)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_phase == Phase::ran || m_phase == Phase::dropped)
                return;
            m_phase = phase;
            m_value = std::move(value);
            m_failure = failure;
        }
        m_done.notify_all();
        m_settled.wake(true);
    }

    F m_function;
    std::stop_token m_stop;
    std::mutex m_mutex;
    std::condition_variable m_done;
    Phase m_phase = Phase::queued;
    std::optional<Value> m_value;
    std::exception_ptr m_failure;
    WakeOnce<bool> m_settled;
};

// Drops the hop when Qt destroys the queued call without running it (its
// target object went away first).
template <typename F>
class DropWhenDiscarded {
public:
    explicit DropWhenDiscarded(std::shared_ptr<Hop<F>> hop) : m_hop(std::move(hop)) {}
    ~DropWhenDiscarded() { m_hop->dropIfQueued(); }
    DropWhenDiscarded(const DropWhenDiscarded &) = delete;
    DropWhenDiscarded &operator=(const DropWhenDiscarded &) = delete;

    Hop<F> &hop() const { return *m_hop; }

private:
    std::shared_ptr<Hop<F>> m_hop;
};

template <typename F>
void postTo(QObject *context, const std::shared_ptr<Hop<F>> &hop)
{
    auto guard = std::make_shared<DropWhenDiscarded<F>>(hop);
    QMetaObject::invokeMethod(context, [guard] { guard->hop().runIfQueued(); }, Qt::QueuedConnection);
}

inline bool onThreadOf(const QObject *context)
{
    return context->thread() == QThread::currentThread();
}

}

// Runs `function` on a worker of `pool` (the shared pool when null).
template <typename F>
QCoro::Task<detail::HopAnswer<detail::HopResult<F>>> runOnWorker(F function, std::stop_token stop = {},
                                                                 WorkerPool *pool = nullptr)
{
    auto hop = std::make_shared<detail::Hop<F>>(std::move(function), stop);
    if (stop.stop_requested()) {
        hop->dropIfQueued();
        co_return hop->answer();
    }
    WorkerPool *target = pool ? pool : &WorkerPool::shared();
    const WorkerPool::JobId job = target->post([hop] { hop->runIfQueued(); });
    std::stop_callback onStop(stop, [hop, target, job] {
        if (hop->dropIfQueued())
            target->cancel(job);
    });
    co_await hop->settled();
    co_return hop->answer();
}

// Runs `function` on the thread of `context` (at once when that is the
// calling thread). A context destroyed before its turn drops the call.
template <typename F>
QCoro::Task<detail::HopAnswer<detail::HopResult<F>>> runOn(QObject *context, F function, std::stop_token stop = {})
{
    auto hop = std::make_shared<detail::Hop<F>>(std::move(function), stop);
    if (stop.stop_requested() || !context) {
        hop->dropIfQueued();
        co_return hop->answer();
    }
    if (detail::onThreadOf(context)) {
        hop->runIfQueued();
        co_return hop->answer();
    }
    detail::postTo(context, hop);
    std::stop_callback onStop(stop, [hop] { hop->dropIfQueued(); });
    co_await hop->settled();
    co_return hop->answer();
}

template <typename F>
QCoro::Task<detail::HopAnswer<detail::HopResult<F>>> runOnMain(F function, std::stop_token stop = {})
{
    return runOn(QCoreApplication::instance(), std::move(function), std::move(stop));
}

// Blocking form for worker threads: runs `function` on the thread of `context`
// and waits for it there.
template <typename F>
detail::HopAnswer<detail::HopResult<F>> runOnBlocking(QObject *context, F function, std::stop_token stop = {})
{
    auto hop = std::make_shared<detail::Hop<F>>(std::move(function), stop);
    if (stop.stop_requested() || !context) {
        hop->dropIfQueued();
        return hop->answer();
    }
    if (detail::onThreadOf(context)) {
        hop->runIfQueued();
        return hop->answer();
    }
    detail::postTo(context, hop);
    std::stop_callback onStop(stop, [hop] { hop->dropIfQueued(); });
    hop->waitBlocking();
    return hop->answer();
}

template <typename F>
detail::HopAnswer<detail::HopResult<F>> runOnMainBlocking(F function, std::stop_token stop = {})
{
    return runOnBlocking(QCoreApplication::instance(), std::move(function), std::move(stop));
}

}
