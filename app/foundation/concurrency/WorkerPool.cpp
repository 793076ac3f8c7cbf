#include "foundation/concurrency/WorkerPool.h"

#include <algorithm>

#include <pthread.h>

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
    static WorkerPool *pool = new WorkerPool(int(std::max(2u, std::thread::hardware_concurrency())));
    return *pool;
}

WorkerPool::JobId WorkerPool::post(Job job)
{
    JobId id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextId++;
        m_queue.push_back(Entry{id, std::move(job)});
        // Every thread busy (queued jobs beyond the idle ones): one more, within the bound.
        if (m_queue.size() > std::size_t(m_idle) && int(m_threads.size()) < m_maxThreads)
            m_threads.emplace_back([this] { work(); });
    }
    m_wake.notify_one();
    return id;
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
    const QByteArray threadName = m_name.left(15).toUtf8(); // the kernel keeps 15 characters
    ::pthread_setname_np(::pthread_self(), threadName.constData());
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty()) {
            if (m_stopping)
                return;
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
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
