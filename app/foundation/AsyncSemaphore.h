#pragma once

#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stop_token>

// A counting semaphore with one first-in-first-out queue of waiters, served to
// coroutines on a thread with an event loop (the main thread) and to worker
// threads that block, alike. A waiter can be promoted to the head of the queue,
// the number of permits can change while tasks wait, and a waiter whose stop
// token is triggered (from any thread) leaves the queue and gets false without
// taking a permit. A waiter granted a permit before its stop arrived keeps it.
//
// The waiters and the counts are guarded by one mutex that is never held while
// a waiter is woken. Coroutine waiters are always resumed through their
// thread's event loop, never inside signal() or setLimit(); a coroutine that
// waits on a thread without an event loop is a programming error (asserted in
// debug builds): such threads use the blocking forms.
//
// Holders take a Permit (acquire() / acquireBlocking()), which gives the permit
// back however their work ends; wait() and signal() are the bare steps beneath.
class AsyncSemaphore {
public:
    struct Core; // the shared state; internal, kept alive by permits and waiters

    // Holds one permit and gives it back exactly once: on release() or when
    // destroyed, whichever comes first. An empty permit (the wait was cancelled)
    // gives nothing back.
    class Permit {
    public:
        Permit() = default;
        Permit(Permit &&other) noexcept;
        Permit &operator=(Permit &&other) noexcept;
        Permit(const Permit &) = delete;
        Permit &operator=(const Permit &) = delete;
        ~Permit();

        explicit operator bool() const { return m_core != nullptr; }
        void release();

    private:
        friend class AsyncSemaphore;
        explicit Permit(std::shared_ptr<Core> core) : m_core(std::move(core)) {}
        std::shared_ptr<Core> m_core;
    };

    explicit AsyncSemaphore(qint64 limit);
    ~AsyncSemaphore();
    AsyncSemaphore(const AsyncSemaphore &) = delete;
    AsyncSemaphore &operator=(const AsyncSemaphore &) = delete;

    // Coroutine form. True: the caller holds a permit and must signal() once.
    // False: the stop was requested before a permit was granted; nothing to give back.
    QCoro::Task<bool> wait(QUuid id = QUuid::createUuid(), std::stop_token stop = {});
    // Blocking form for worker threads, with the same answers.
    bool waitBlocking(QUuid id = QUuid::createUuid(), std::stop_token stop = {});

    // The same waits, answered with a permit that gives itself back.
    QCoro::Task<Permit> acquire(QUuid id = QUuid::createUuid(), std::stop_token stop = {});
    Permit acquireBlocking(QUuid id = QUuid::createUuid(), std::stop_token stop = {});

    // Gives one permit back (the count in use never falls below 0) and serves
    // the waiters that now fit.
    void signal();
    // At least 1. Lowering it takes no permit back from running work.
    void setLimit(qint64 limit);
    // Moves the first queued waiter with this id to the head of the queue.
    void prioritize(const QUuid &id);

    qint64 limit() const;
    qint64 inUse() const;
    qsizetype waitingCount() const;

private:
    std::shared_ptr<Core> m_core;
};
