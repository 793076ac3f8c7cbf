#pragma once

#include "foundation/concurrency/LinkedStopSource.h"
#include "foundation/concurrency/WakeOnce.h"

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <variant>
#include <vector>

// One running task per key, whoever asks: callers of a key while its task runs
// join it and all get its result (one token refresh per account). The entry
// goes as soon as the task ends, so a caller that comes afterwards starts a new
// one. An exception of the task comes out of every caller's wait.
//
// A caller's stop ends its own wait only (it gets nothing); the others keep
// waiting. What happens when every caller has left is chosen per map:
// - keepRunning: the task goes on and later callers of the key join it. For
//   work with effects that must complete, such as a token refresh: cutting it
//   off between the server's answer and the save would lose the new tokens,
//   and the next caller would need the refresh anyway.
// - stop: the task is asked to stop and the key is free at once, so a later
//   caller starts afresh (the stopped task may still be ending then). For
//   reads nobody wants any more.
// Every task is also stopped by the map's lifetime token and by its destruction.
//
// Threads: run() may be called from any thread with an event loop; the task
// starts, inside run(), on the thread of the caller that starts it, and each
// caller resumes on its own thread. The map keeps each task's starter alive
// until the task ends, and a task may outlive the map (it then only reports
// to its callers).
namespace Async {

template <typename Key, typename T>
class SingleFlight {
    static_assert(!std::is_void_v<T>, "a shared task gives a value to its callers");
    static_assert(std::is_copy_constructible_v<T>, "every caller gets its own copy of the result");

public:
    enum class WhenAbandoned { keepRunning, stop };
    using Start = std::function<QCoro::Task<T>(std::stop_token)>;

    explicit SingleFlight(WhenAbandoned whenAbandoned, std::stop_token lifetime = {})
        : m_state(std::make_shared<State>(whenAbandoned, std::move(lifetime)))
    {
    }
    ~SingleFlight() { m_state->lifetime.request_stop(); }
    SingleFlight(const SingleFlight &) = delete;
    SingleFlight &operator=(const SingleFlight &) = delete;

    // Joins the task running for `key`, or starts `start(token)` for it. Nothing
    // when `stop` was requested before the task's result came.
    QCoro::Task<std::optional<T>> run(Key key, Start start, std::stop_token stop = {})
    {
        std::shared_ptr<State> state = m_state;
        if (stop.stop_requested())
            co_return std::nullopt;
        auto waiter = std::make_shared<Waiter>();
        std::shared_ptr<Flight> flight;
        bool starts = false;
        {
            std::lock_guard lock(state->mutex);
            auto found = state->flights.find(key);
            if (found == state->flights.end()) {
                flight = std::make_shared<Flight>(state->lifetime.token());
                state->flights.emplace(key, flight);
                starts = true;
            } else {
                flight = found->second;
            }
            flight->waiters.push_back(waiter);
        }
        if (starts)
            fly(state, key, flight, std::move(start));
        std::stop_callback onStop(stop, [state, key, flight, waiter] { state->leave(key, flight, waiter); });
        const Outcome outcome = co_await *waiter;
        if (!outcome)
            co_return std::nullopt;
        if (const auto *failure = std::get_if<std::exception_ptr>(outcome.get()))
            std::rethrow_exception(*failure);
        co_return std::get<T>(*outcome);
    }

    bool isRunning(const Key &key) const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->flights.count(key) > 0;
    }

    // Callers waiting for the task of `key`.
    std::size_t waitingCount(const Key &key) const
    {
        std::lock_guard lock(m_state->mutex);
        const auto found = m_state->flights.find(key);
        return found == m_state->flights.end() ? 0 : found->second->waiters.size();
    }

private:
    // The task's result shared by its callers; null for a caller that left.
    using Outcome = std::shared_ptr<const std::variant<T, std::exception_ptr>>;
    using Waiter = WakeOnce<Outcome>;

    struct Flight {
        explicit Flight(std::stop_token lifetime) : stop(std::move(lifetime)) {}
        LinkedStopSource stop;
        std::vector<std::shared_ptr<Waiter>> waiters;
    };

    struct State {
        State(WhenAbandoned policy, std::stop_token parent) : whenAbandoned(policy), lifetime(std::move(parent)) {}

        void leave(const Key &key, const std::shared_ptr<Flight> &flight, const std::shared_ptr<Waiter> &waiter)
        {
            bool abandoned = false;
            {
                std::lock_guard lock(mutex);
                auto &waiters = flight->waiters;
                const auto found = std::find(waiters.begin(), waiters.end(), waiter);
                if (found == waiters.end())
                    return; // already served
                waiters.erase(found);
                if (waiters.empty() && whenAbandoned == WhenAbandoned::stop) {
                    abandoned = true;
                    const auto entry = flights.find(key);
                    if (entry != flights.end() && entry->second == flight)
                        flights.erase(entry);
                }
            }
            waiter->wake(nullptr);
            if (abandoned)
                flight->stop.request_stop();
        }

        const WhenAbandoned whenAbandoned;
        LinkedStopSource lifetime;
        std::mutex mutex;
        std::map<Key, std::shared_ptr<Flight>> flights;
    };

    // The shared task. Not awaited by anyone: it hands its result to the
    // callers still waiting and ends by itself.
    static QCoro::Task<void> fly(std::shared_ptr<State> state, Key key, std::shared_ptr<Flight> flight, Start start)
    {
        Outcome outcome;
        try {
            QCoro::Task<T> task = start(flight->stop.token());
            T value = co_await task;
            outcome = std::make_shared<const std::variant<T, std::exception_ptr>>(std::in_place_index<0>, std::move(value));
        } catch (...) {
            outcome = std::make_shared<const std::variant<T, std::exception_ptr>>(std::in_place_index<1>,
                                                                                  std::current_exception());
        }
        std::vector<std::shared_ptr<Waiter>> waiters;
        {
            std::lock_guard lock(state->mutex);
            const auto entry = state->flights.find(key);
            if (entry != state->flights.end() && entry->second == flight)
                state->flights.erase(entry);
            waiters.swap(flight->waiters);
        }
        for (const auto &waiter : waiters)
            waiter->wake(outcome);
    }

    std::shared_ptr<State> m_state;
};

}
