#pragma once

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A bounded set of worker threads for blocking work (hashing, joins, scans,
// file copies) handed over by runOnWorker. Jobs start in the order they were
// posted, at most `maxThreads` at a time; threads are started when work needs
// them and live until the pool goes. A job that has not started can be taken
// back with cancel() (a stopped wait frees its place in the queue at once).
//
// Destruction runs the jobs already queued, then joins every thread. The
// shared pool lives as long as the process and is never destroyed.
class WorkerPool {
public:
    using JobId = std::uint64_t;
    using Job = std::function<void()>;

    explicit WorkerPool(int maxThreads, QString name = QStringLiteral("kovi-worker"));
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Sized to the machine's cores (at least 2).
    static WorkerPool &shared();

    JobId post(Job job);
    // True when the job was still queued and is now dropped without running.
    bool cancel(JobId id);

    int maxThreads() const { return m_maxThreads; }
    int threadCount() const;
    std::size_t queuedCount() const;

private:
    struct Entry {
        JobId id;
        Job job;
    };

    void work();

    const int m_maxThreads;
    const QString m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_queue;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    JobId m_nextId = 1;
    bool m_stopping = false;
};
