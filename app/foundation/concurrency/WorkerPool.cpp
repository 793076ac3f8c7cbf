#include "foundation/concurrency/WorkerPool.h"

#include <QCoreApplication>

#include <algorithm>

#include <pthread.h>

namespace {

// The pools that live as long as the process (never destroyed).
struct LastingPools {
    std::mutex mutex;
    std::vector<WorkerPool *> pools;
};

LastingPools &lastingPools()
{
    static auto *pools = new LastingPools;
    return *pools;
}

// Run by QCoreApplication's destructor: the idle workers end while the
// libraries they used (Qt, OpenSSL, ...) can still clean up what each thread
// kept; at exit some of them have already let go of their per-thread state.
void endIdleWorkersOfLastingPools()
{
    std::vector<WorkerPool *> pools;
    {
        std::lock_guard lock(lastingPools().mutex);
        pools = lastingPools().pools;
    }
    for (WorkerPool *pool : pools)
        pool->endIdleWorkers();
}

}

WorkerPool::WorkerPool(int maxThreads, QString name)
    : m_maxThreads(std::max(1, maxThreads))
    , m_name(std::move(name))
{
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

WorkerPool &WorkerPool::shared()
{
    // Never destroyed: jobs may still run while the process exits.
    static WorkerPool &pool = lastingUntilExit(int(std::max(2u, std::thread::hardware_concurrency())),
                                               QStringLiteral("kovi-worker"));
    return pool;
}

WorkerPool &WorkerPool::lastingUntilExit(int maxThreads, QString name)
{
    auto *pool = new WorkerPool(maxThreads, std::move(name));
    LastingPools &lasting = lastingPools();
    std::lock_guard lock(lasting.mutex);
    if (lasting.pools.empty())
        qAddPostRoutine(endIdleWorkersOfLastingPools);
    lasting.pools.push_back(pool);
    return *pool;
}

WorkerPool::JobId WorkerPool::post(Job job)
{
    JobId id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        m_queue.push_back(Entry{id, std::move(job)});
        startWorkerIfNeeded();
    }
    m_wake.notify_one();
    return id;
}

void WorkerPool::startWorkerIfNeeded()
{
    if (m_queue.size() > std::size_t(m_idle) && int(m_threads.size()) < m_maxThreads)
        m_threads.emplace_back([this] { work(); });
}

bool WorkerPool::cancel(JobId id)
{
    Job dropped; // destroyed after the mutex is released: its captures may do anything
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_queue.begin(), m_queue.end(), [id](const Entry &entry) { return entry.id == id; });
    if (found == m_queue.end())
        return false;
    dropped = std::move(found->job);
    m_queue.erase(found);
    return true;
}

void WorkerPool::endIdleWorkers()
{
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(m_mutex);
        m_endingIdle = true;
        m_wake.notify_all();
        // A waiting worker wakes and, finding no work, leaves (recording itself
        // first); one that takes a job that came meanwhile stays.
        m_workerLeft.wait(lock, [this] { return m_idle == 0; });
        m_endingIdle = false;
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (std::find(m_left.begin(), m_left.end(), it->get_id()) != m_left.end()) {
                ended.push_back(std::move(*it));
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
        m_left.clear();
        // Work that came while the workers left still finds a thread (every
        // worker still here is busy).
        std::size_t starting = 0;
        while (m_queue.size() > starting && int(m_threads.size()) < m_maxThreads) {
            m_threads.emplace_back([this] { work(); });
            ++starting;
        }
    }
    for (std::thread &thread : ended)
        thread.join();
}

int WorkerPool::threadCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_threads.size());
}

std::size_t WorkerPool::queuedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void WorkerPool::work()
{
    {
        const QByteArray threadName = m_name.left(15).toUtf8(); // the kernel keeps 15 characters
        ::pthread_setname_np(::pthread_self(), threadName.constData());
    }
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty()) {
            if (m_stopping)
                return;
            if (m_endingIdle) {
                m_left.push_back(std::this_thread::get_id());
                m_workerLeft.notify_all();
                return;
            }
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stopping || m_endingIdle || !m_queue.empty(); });
            --m_idle;
            continue;
        }
        Job job = std::move(m_queue.front().job);
        m_queue.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
}
