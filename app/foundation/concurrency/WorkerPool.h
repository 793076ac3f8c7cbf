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
// shared pool lives as long as the process and is never destroyed: when the
// application object goes, its idle workers end and are joined (see
// lastingUntilExit); a busy one goes on until the process ends.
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

    // A pool that lives as long as the process, never destroyed, whose idle
    // workers end when the QCoreApplication is destroyed, while the libraries
    // they used can still free what each thread kept (at exit some no longer
    // can). A thread still alive when the process ends keeps what only it
    // points at (its stack, its thread-local data, the record Qt makes for any
    // thread that calls into it); a leak checker that loses track of a live
    // thread, as GCC 12's LeakSanitizer does when the system reuses the id of
    // a thread that has ended, reports all of it as leaked.
    static WorkerPool &lastingUntilExit(int maxThreads, QString name);

    JobId post(Job job);
    // True when the job was still queued and is now dropped without running.
    bool cancel(JobId id);

    // Ends the workers that wait for work and joins them; busy ones go on.
    // Work posted later starts new workers as usual.
    void endIdleWorkers();

    int maxThreads() const { return m_maxThreads; }
    int threadCount() const;
    std::size_t queuedCount() const;

private:
    struct Entry {
        JobId id;
        Job job;
    };

    void work();
    // With the mutex held: one more thread when every thread is busy, within the bound.
    void startWorkerIfNeeded();

    const int m_maxThreads;
    const QString m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_workerLeft;
    std::deque<Entry> m_queue;
    std::vector<std::thread> m_threads;
    int m_idle = 0;
    JobId m_nextId = 1;
    bool m_stopping = false;
    bool m_endingIdle = false;
    std::vector<std::thread::id> m_left; // workers that ended for endIdleWorkers()
};
