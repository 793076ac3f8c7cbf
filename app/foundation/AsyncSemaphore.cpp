#include "foundation/AsyncSemaphore.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <coroutine>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

Q_LOGGING_CATEGORY(lcSemaphore, "com.brenvald.KoviRadurevava.semaphore")

namespace {

enum class WaiterState { queued, granted, cancelled };

struct Waiter {
    QUuid id;
    quint64 token = 0;
    WaiterState state = WaiterState::queued;
    // Blocking waiters sleep on this (with the semaphore's mutex).
    std::condition_variable_any wakeCondition;
    // Coroutine waiters: posts the resumption to the waiter's event loop.
    std::function<void()> resume;
};

using WaiterPtr = std::shared_ptr<Waiter>;

void wake(const WaiterPtr &waiter)
{
    if (waiter->resume)
        waiter->resume();
    else
        waiter->wakeCondition.notify_one();
}

}

struct AsyncSemaphore::Core {
    mutable std::mutex mutex;
    qint64 limit;
    qint64 inUse = 0;
    std::list<WaiterPtr> waiters;
    std::unordered_map<quint64, std::list<WaiterPtr>::iterator> byToken;
    quint64 nextToken = 1;

    explicit Core(qint64 initialLimit) : limit(initialLimit) {}

    // Grants permits to the head of the queue while they fit. Returns the
    // waiters to wake once the mutex is released.
    std::vector<WaiterPtr> grantLocked()
    {
        std::vector<WaiterPtr> granted;
        while (inUse < limit && !waiters.empty()) {
            WaiterPtr waiter = std::move(waiters.front());
            waiters.pop_front();
            byToken.erase(waiter->token);
            ++inUse;
            waiter->state = WaiterState::granted;
            granted.push_back(std::move(waiter));
        }
        return granted;
    }

    // Takes a free permit at once, or queues `waiter` (and answers false).
    bool takeOrEnqueueLocked(const WaiterPtr &waiter)
    {
        if (inUse < limit && waiters.empty()) {
            ++inUse;
            waiter->state = WaiterState::granted;
            return true;
        }
        waiter->token = nextToken++;
        waiters.push_back(waiter);
        byToken.emplace(waiter->token, std::prev(waiters.end()));
        return false;
    }

    // Removes a waiter that is still queued. False when it was already served.
    bool cancelLocked(const WaiterPtr &waiter)
    {
        if (waiter->state != WaiterState::queued)
            return false;
        const auto found = byToken.find(waiter->token);
        if (found != byToken.end()) {
            waiters.erase(found->second);
            byToken.erase(found);
        }
        waiter->state = WaiterState::cancelled;
        return true;
    }

    void release()
    {
        std::vector<WaiterPtr> granted;
        {
            std::lock_guard lock(mutex);
            inUse = std::max<qint64>(0, inUse - 1);
            granted = grantLocked();
        }
        for (const WaiterPtr &waiter : granted)
            wake(waiter);
    }
};

namespace {

// Suspends a coroutine until its waiter is granted or cancelled. The
// resumption always goes through the event loop of the thread that awaited.
class WaitAwaiter {
public:
    WaitAwaiter(std::shared_ptr<AsyncSemaphore::Core> core, QUuid id, std::stop_token stop)
        : m_core(std::move(core)), m_stop(std::move(stop)), m_waiter(std::make_shared<Waiter>())
    {
        m_waiter->id = id;
    }

    bool await_ready()
    {
        // Checked on every wait, not only on those that suspend, so that the
        // mistake shows whether or not a permit happens to be free.
        Q_ASSERT_X(QThread::currentThread()->eventDispatcher(), "AsyncSemaphore::wait",
                   "a coroutine waits on a thread without an event loop, where it could never be resumed; "
                   "worker threads use waitBlocking() or acquireBlocking()");
        if (m_stop.stop_requested()) {
            m_waiter->state = WaiterState::cancelled;
            return true;
        }
        std::lock_guard lock(m_core->mutex);
        if (m_core->inUse < m_core->limit && m_core->waiters.empty()) {
            ++m_core->inUse;
            m_waiter->state = WaiterState::granted;
            return true;
        }
        return false;
    }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        QObject *context = QThread::currentThread()->eventDispatcher();
        if (!context) {
            // Release builds: resumed on the application's thread rather than never.
            qCCritical(lcSemaphore) << "a coroutine waits on a thread without an event loop; it resumes on the "
                                       "application's thread";
            context = QCoreApplication::instance();
        }
        QPointer<QObject> target(context);
        m_waiter->resume = [target, handle] {
            if (target)
                QMetaObject::invokeMethod(target.data(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        {
            std::lock_guard lock(m_core->mutex);
            if (m_core->takeOrEnqueueLocked(m_waiter))
                return false; // a permit came free meanwhile: go on without suspending
        }
        // Registered outside the mutex: a stop already requested runs the
        // callback right here, and it takes the mutex itself.
        m_stopCallback = std::make_unique<std::stop_callback<std::function<void()>>>(m_stop, [core = m_core, waiter = m_waiter] {
            bool cancelled = false;
            {
                std::lock_guard lock(core->mutex);
                cancelled = core->cancelLocked(waiter);
            }
            if (cancelled)
                wake(waiter);
        });
        return true;
    }

    bool await_resume()
    {
        m_stopCallback.reset();
        return m_waiter->state == WaiterState::granted;
    }

private:
    std::shared_ptr<AsyncSemaphore::Core> m_core;
    std::stop_token m_stop;
    WaiterPtr m_waiter;
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_stopCallback;
};

}

AsyncSemaphore::AsyncSemaphore(qint64 limit) : m_core(std::make_shared<Core>(limit)) {}

AsyncSemaphore::~AsyncSemaphore() = default;

QCoro::Task<bool> AsyncSemaphore::wait(QUuid id, std::stop_token stop)
{
    WaitAwaiter awaiter(m_core, id, std::move(stop));
    const bool granted = co_await std::move(awaiter);
    co_return granted;
}

QCoro::Task<AsyncSemaphore::Permit> AsyncSemaphore::acquire(QUuid id, std::stop_token stop)
{
    std::shared_ptr<Core> core = m_core;
    WaitAwaiter awaiter(core, id, std::move(stop));
    const bool granted = co_await std::move(awaiter);
    co_return granted ? Permit(std::move(core)) : Permit();
}

bool AsyncSemaphore::waitBlocking(QUuid id, std::stop_token stop)
{
    if (stop.stop_requested())
        return false;
    const std::shared_ptr<Core> core = m_core;
    auto waiter = std::make_shared<Waiter>();
    waiter->id = id;
    std::unique_lock lock(core->mutex);
    if (core->takeOrEnqueueLocked(waiter))
        return true;
    waiter->wakeCondition.wait(lock, stop, [&] { return waiter->state != WaiterState::queued; });
    if (waiter->state == WaiterState::granted)
        return true;
    core->cancelLocked(waiter);
    return false;
}

AsyncSemaphore::Permit AsyncSemaphore::acquireBlocking(QUuid id, std::stop_token stop)
{
    return waitBlocking(id, std::move(stop)) ? Permit(m_core) : Permit();
}

void AsyncSemaphore::signal()
{
    m_core->release();
}

void AsyncSemaphore::setLimit(qint64 limit)
{
    std::vector<WaiterPtr> granted;
    {
        std::lock_guard lock(m_core->mutex);
        m_core->limit = std::max<qint64>(1, limit);
        granted = m_core->grantLocked();
    }
    for (const WaiterPtr &waiter : granted)
        wake(waiter);
}

void AsyncSemaphore::prioritize(const QUuid &id)
{
    std::lock_guard lock(m_core->mutex);
    auto &waiters = m_core->waiters;
    for (auto it = waiters.begin(); it != waiters.end(); ++it) {
        if ((*it)->id == id) {
            waiters.splice(waiters.begin(), waiters, it); // iterators (and the token map) stay valid
            return;
        }
    }
}

qint64 AsyncSemaphore::limit() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->limit;
}

qint64 AsyncSemaphore::inUse() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->inUse;
}

qsizetype AsyncSemaphore::waitingCount() const
{
    std::lock_guard lock(m_core->mutex);
    return static_cast<qsizetype>(m_core->waiters.size());
}

// MARK: - Permit

AsyncSemaphore::Permit::Permit(Permit &&other) noexcept : m_core(std::move(other.m_core)) {}

AsyncSemaphore::Permit &AsyncSemaphore::Permit::operator=(Permit &&other) noexcept
{
    if (this != &other) {
        release();
        m_core = std::move(other.m_core);
    }
    return *this;
}

AsyncSemaphore::Permit::~Permit()
{
    release();
}

void AsyncSemaphore::Permit::release()
{
    if (std::shared_ptr<Core> core = std::move(m_core))
        core->release();
}
