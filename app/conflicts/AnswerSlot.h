#pragma once

#include "foundation/concurrency/WakeOnce.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

// The hand-off between the conflict coordinator on the main thread and one
// waiting transfer, wherever that transfer runs: a coroutine awaits it (and
// resumes on its own thread through WakeOnce), a worker thread blocks on it.
// The first give() decides the answer; every later one is ignored, so a stop,
// a queue's cancel and the user's answer may race and the waiter still gets
// exactly one answer.
template <typename Value>
class AnswerSlot {
public:
    // True when this call decided the answer.
    bool give(Value value)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_value)
                return false;
            m_value = value;
        }
        m_decided.notify_all();
        m_wake.wake(std::move(value));
        return true;
    }

    bool isGiven() const
    {
        std::lock_guard lock(m_mutex);
        return m_value.has_value();
    }

    // For one coroutine: co_await slot.awaitAnswer().
    Async::WakeOnce<Value> &awaitAnswer() { return m_wake; }

    // The answer once given.
    std::optional<Value> answer() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    // For worker threads: the answer, or nothing when the stop came first.
    std::optional<Value> waitBlocking(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        m_decided.wait(lock, stop, [this] { return m_value.has_value(); });
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_decided;
    std::optional<Value> m_value;
    Async::WakeOnce<Value> m_wake;
};
