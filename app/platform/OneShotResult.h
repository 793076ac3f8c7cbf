#pragma once

#include <QFuture>
#include <QPromise>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

// A value that is set once, from any thread, and awaited by blocking waiters and by
// QFutures alike; every wait takes a stop token and ends early with the value the
// waiter names for "stopped". The byte path uses it for "this part is on disk",
// "the file is joined" and "the network is back". Thread-safe; no lock is held
// while a future is finished.
//
// Async::WakeOnce (foundation/concurrency) also hands over one value once, but to
// a single coroutine that it resumes through its thread's event loop. This one
// serves the byte path's threads, which have no event loop and block on a
// condition variable, and any number of waiters: one type for both would give
// every coroutine hand-off a condition variable and a waiter list it never uses.
template <typename T>
class OneShotResult
{
public:
    OneShotResult() = default;
    OneShotResult(const OneShotResult &) = delete;
    OneShotResult &operator=(const OneShotResult &) = delete;
    // Futures still waiting finish with `abandonedValue` of their own wait.
    ~OneShotResult()
    {
        std::vector<std::shared_ptr<FutureWait>> waits;
        {
            std::lock_guard lock(m_mutex);
            waits.swap(m_futureWaits);
        }
        for (auto &wait : waits)
            wait->finish(wait->stoppedValue);
    }

    // The first value wins; later ones are ignored. Returns whether this one won.
    bool set(T value)
    {
        std::vector<std::shared_ptr<FutureWait>> waits;
        {
            std::lock_guard lock(m_mutex);
            if (m_value)
                return false;
            m_value = std::move(value);
            waits.swap(m_futureWaits);
        }
        m_changed.notify_all();
        for (auto &wait : waits)
            wait->finish(*m_value);
        return true;
    }

    bool isSet() const
    {
        std::lock_guard lock(m_mutex);
        return m_value.has_value();
    }

    std::optional<T> value() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    // Blocks until the value is set (and returns it) or the stop is requested
    // (returns `stoppedValue`).
    T wait(std::stop_token stop, T stoppedValue) const
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait(lock, stop, [this] { return m_value.has_value(); }))
            return stoppedValue;
        return *m_value;
    }

    // A future that finishes with the value, or with `stoppedValue` once the stop is
    // requested, whichever comes first.
    QFuture<T> future(std::stop_token stop, T stoppedValue)
    {
        auto wait = std::make_shared<FutureWait>();
        wait->stoppedValue = stoppedValue;
        wait->promise.start();
        QFuture<T> future = wait->promise.future();
        std::optional<T> already;
        {
            std::lock_guard lock(m_mutex);
            if (m_value) {
                already = m_value;
            } else {
                // Waits that a stop has ended leave the list here, so a value that is
                // never set does not collect them.
                std::erase_if(m_futureWaits, [](const auto &other) { return other->isFinished(); });
                m_futureWaits.push_back(wait);
            }
        }
        if (already) {
            wait->finish(*already);
            return future;
        }
        // The callback runs at once, on this thread, when the stop was requested
        // already; it only finishes the promise. It holds the wait weakly: the list
        // owns it until it finishes.
        auto callback = std::make_shared<std::stop_callback<StopFinisher>>(stop, StopFinisher{wait});
        std::lock_guard lock(wait->mutex);
        if (!wait->finished)
            wait->onStop = std::move(callback);
        return future;
    }

private:
    struct FutureWait
    {
        std::mutex mutex;
        QPromise<T> promise;
        bool finished = false;
        T stoppedValue{};
        std::shared_ptr<void> onStop; // the stop callback, released when finished

        bool isFinished()
        {
            std::lock_guard lock(mutex);
            return finished;
        }

        void finish(const T &result)
        {
            std::shared_ptr<void> callback;
            {
                std::lock_guard lock(mutex);
                if (finished)
                    return;
                finished = true;
                promise.addResult(result);
                promise.finish();
                callback = std::move(onStop);
            }
            // Destroying the stop callback waits for it when it runs on another
            // thread; it needs this wait's mutex, which is free again here.
            callback.reset();
        }
    };

    struct StopFinisher
    {
        std::weak_ptr<FutureWait> wait;
        void operator()() const
        {
            if (auto alive = wait.lock())
                alive->finish(alive->stoppedValue);
        }
    };

    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    std::optional<T> m_value;
    std::vector<std::shared_ptr<FutureWait>> m_futureWaits;
};
