#pragma once

#include "foundation/concurrency/LinkedStopSource.h"
#include "foundation/concurrency/WakeOnce.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <variant>
#include <vector>

// Coroutines run side by side under one owner that waits for them: the parts
// of a download in a sliding window, the code wait against its time-out. Each
// child gets the group's stop token, which is stopped by stop(), by the parent
// token given to the group, by the group's destruction, and by a child that
// throws (its exception then comes out of the next()/drain() that reaches it).
//
// Threads: children start at once, inside add(), on the calling thread, and
// are expected to resume there (every wait of this folder does); the owner
// awaits next()/drain() on that same thread, one await at a time.
//
// Lifetimes: the group keeps each factory (and so a coroutine lambda's
// captures) alive until its child has ended. Before the group goes, its owner
// must await drain() or stopAndWait() (or next() until it gives nothing):
// destruction only asks the children to stop and lets them end on their own.
namespace Async {

template <typename T>
class TaskGroup {
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    using Factory = std::function<QCoro::Task<T>(std::stop_token)>;

    // A child's value with its index (0, 1, 2 ... in the order of add()).
    struct Finished {
        std::size_t index;
        Value value;
    };

    explicit TaskGroup(std::stop_token parent = {}) : m_state(std::make_shared<State>(std::move(parent))) {}
    ~TaskGroup() { m_state->stop.request_stop(); }
    TaskGroup(const TaskGroup &) = delete;
    TaskGroup &operator=(const TaskGroup &) = delete;

    // Starts `factory(token)` as a child and gives its index. After a stop the
    // child still starts, with a token that is already stopped.
    std::size_t add(Factory factory)
    {
        std::size_t index = 0;
        {
            std::lock_guard lock(m_state->mutex);
            index = m_state->nextIndex++;
            ++m_state->running;
        }
        runChild(m_state, index, std::move(factory));
        return index;
    }

    // The next child to end, in the order they end; nothing once every child
    // has ended and been handed out. Rethrows the exception of a child that threw.
    QCoro::Task<std::optional<Finished>> next()
    {
        std::shared_ptr<State> state = m_state;
        for (;;) {
            std::shared_ptr<WakeOnce<bool>> wake;
            {
                std::lock_guard lock(state->mutex);
                if (!state->finished.empty()) {
                    Outcome outcome = std::move(state->finished.front());
                    state->finished.pop_front();
                    co_return Finished{outcome.index, takeValue(std::move(outcome))};
                }
                if (state->running == 0)
                    co_return std::nullopt;
                wake = state->awaitChange();
            }
            co_await *wake;
        }
    }

    // Waits until every child has ended and gives those not yet handed out by
    // next(), in index order. When a child threw, rethrows the first exception
    // after all have ended.
    QCoro::Task<std::vector<Finished>> drain()
    {
        std::shared_ptr<State> state = m_state;
        std::vector<Outcome> outcomes;
        co_await waitForAll(state, &outcomes);
        std::sort(outcomes.begin(), outcomes.end(), [](const Outcome &a, const Outcome &b) { return a.index < b.index; });
        for (Outcome &outcome : outcomes) {
            if (outcome.failure)
                std::rethrow_exception(outcome.failure);
        }
        std::vector<Finished> results;
        results.reserve(outcomes.size());
        for (Outcome &outcome : outcomes)
            results.push_back(Finished{outcome.index, std::move(*outcome.value)});
        co_return results;
    }

    // Stops every child and waits until all have ended; their values and
    // exceptions are dropped. The failure path of an owner that already has
    // its answer.
    QCoro::Task<void> stopAndWait()
    {
        std::shared_ptr<State> state = m_state;
        state->stop.request_stop();
        co_await waitForAll(state, nullptr);
    }

    void stop() { m_state->stop.request_stop(); }
    std::stop_token token() const { return m_state->stop.token(); }

    // Children that have not ended yet.
    std::size_t running() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->running;
    }

private:
    struct Outcome {
        std::size_t index = 0;
        std::optional<Value> value;
        std::exception_ptr failure;
    };

    struct State {
        explicit State(std::stop_token parent) : stop(std::move(parent)) {}

        // The owner's wait for the next child to end (mutex held).
        std::shared_ptr<WakeOnce<bool>> awaitChange()
        {
            changed = std::make_shared<WakeOnce<bool>>();
            return changed;
        }

        LinkedStopSource stop;
        std::mutex mutex;
        std::size_t nextIndex = 0;
        std::size_t running = 0;
        std::deque<Outcome> finished; // ended and not yet handed out, in the order they ended
        std::shared_ptr<WakeOnce<bool>> changed;
    };

    static Value takeValue(Outcome outcome)
    {
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        return std::move(*outcome.value);
    }

    static QCoro::Task<void> waitForAll(std::shared_ptr<State> state, std::vector<Outcome> *collected)
    {
        for (;;) {
            std::shared_ptr<WakeOnce<bool>> wake;
            {
                std::lock_guard lock(state->mutex);
                while (!state->finished.empty()) {
                    if (collected)
                        collected->push_back(std::move(state->finished.front()));
                    state->finished.pop_front();
                }
                if (state->running == 0)
                    co_return;
                wake = state->awaitChange();
            }
            co_await *wake;
        }
    }

    // Holds the factory for the child's whole life. Not awaited by anyone: it
    // reports through the state and ends by itself.
    static QCoro::Task<void> runChild(std::shared_ptr<State> state, std::size_t index, Factory factory)
    {
        Outcome outcome;
        outcome.index = index;
        try {
            QCoro::Task<T> child = factory(state->stop.token());
            if constexpr (std::is_void_v<T>) {
                co_await child;
                outcome.value.emplace();
            } else {
                Value value = co_await child;
                outcome.value.emplace(std::move(value));
            }
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        const bool failed = outcome.failure != nullptr;
        std::shared_ptr<WakeOnce<bool>> wake;
        {
            std::lock_guard lock(state->mutex);
            --state->running;
            state->finished.push_back(std::move(outcome));
            wake = std::move(state->changed);
        }
        if (failed)
            state->stop.request_stop();
        if (wake)
            wake->wake(true);
    }

    std::shared_ptr<State> m_state;
};

// Races the children: the first to end gives the answer, the others are
// stopped and awaited before it comes back (so nothing of the race outlives
// it). A stop of `stop` reaches every child; the first to end after it still
// gives the answer. When the first to end threw, its exception comes out.
template <typename T>
QCoro::Task<typename TaskGroup<T>::Finished> whenAny(std::vector<typename TaskGroup<T>::Factory> racers,
                                                     std::stop_token stop = {})
{
    if (racers.empty())
        throw std::invalid_argument("whenAny needs at least one child");
    TaskGroup<T> group(std::move(stop));
    for (auto &racer : racers)
        group.add(std::move(racer));
    std::optional<typename TaskGroup<T>::Finished> first;
    std::exception_ptr failure;
    try {
        first = co_await group.next();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await group.stopAndWait();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*first);
}

// Runs the children side by side and gives their values in the order given.
// A child that throws stops the others; its exception comes out once all ended.
template <typename T>
QCoro::Task<std::vector<typename TaskGroup<T>::Value>> whenAll(std::vector<typename TaskGroup<T>::Factory> children,
                                                               std::stop_token stop = {})
{
    TaskGroup<T> group(std::move(stop));
    for (auto &child : children)
        group.add(std::move(child));
    std::vector<typename TaskGroup<T>::Finished> finished = co_await group.drain();
    std::vector<typename TaskGroup<T>::Value> values;
    values.reserve(finished.size());
    for (auto &item : finished)
        values.push_back(std::move(item.value));
    co_return values;
}

}
