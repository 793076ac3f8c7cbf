#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// The hand-off under every primitive of this folder: one value delivered once,
// from any thread (a timer, a stop callback, a worker, another coroutine), to
// one coroutine that resumes on the thread where it suspended. The resumption
// always goes through that thread's event loop, never inside wake(): the waker
// may hold locks, be a QTimer's signal or a stop callback on a foreign thread,
// and the resumed coroutine may destroy whatever woke it.
//
// The first wake() decides the value; later ones are ignored. A wake() that
// comes before the coroutine suspends makes the co_await return at once.
// A coroutine whose thread has no event loop any more is never resumed (its
// frame stays), so waits belong to threads that outlive them: the main thread
// or a QThread running its loop.
//
// OneShotResult (platform) is its sibling for the byte path: any number of
// blocking waiters on threads without an event loop, and QFutures. They stay two
// on purpose: a coroutine must never block its thread, and a disk writer has no
// loop to be resumed by.
namespace Async {

// The object whose thread is the calling thread's event loop, for queued calls.
inline QObject *currentThreadContext()
{
    if (QObject *dispatcher = QThread::currentThread()->eventDispatcher())
        return dispatcher;
    return QCoreApplication::instance();
}

template <typename Value>
class WakeOnce {
public:
    // True when this call delivered the value (it was the first).
    bool wake(Value value)
    {
        std::coroutine_handle<> handle;
        QPointer<QObject> home;
        {
            std::lock_guard lock(m_mutex);
            if (m_value)
                return false;
            m_value.emplace(std::move(value));
            handle = std::exchange(m_handle, nullptr);
            home = m_home;
        }
        if (handle && home)
            QMetaObject::invokeMethod(home.data(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        return true;
    }

    bool isWoken() const
    {
        std::lock_guard lock(m_mutex);
        return m_value.has_value();
    }

    // co_await *wakeOnce: suspends until wake(), then gives the value.
    auto operator co_await() { return Awaiter{this}; }

private:
    struct Awaiter {
        WakeOnce *owner;
        bool await_ready() const { return owner->isWoken(); }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard lock(owner->m_mutex);
            if (owner->m_value)
                return false; // woken meanwhile: go on without suspending
            owner->m_handle = handle;
            owner->m_home = currentThreadContext();
            return true;
        }
        Value await_resume()
        {
            std::lock_guard lock(owner->m_mutex);
            return std::move(*owner->m_value);
        }
    };

    mutable std::mutex m_mutex;
    std::optional<Value> m_value;
    std::coroutine_handle<> m_handle;
    QPointer<QObject> m_home;
};

}
