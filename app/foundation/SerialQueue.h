#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

// One worker thread that runs jobs one at a time, in the order they were queued
// (delayed jobs when their time comes). Stores use one each so that their files
// are only ever touched from one thread. A queued job that throws is logged and
// reported (its text redacted) and the queue goes on with the next job; a job
// run with sync() or syncResult() hands its exception to the caller instead.
class SerialQueue {
public:
    using Job = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    explicit SerialQueue(QString label);
    ~SerialQueue(); // runs the jobs already due, drops delayed ones, joins the thread

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const { return m_label; }

    void async(Job job);
    void asyncAfter(std::chrono::milliseconds delay, Job job);

    // Runs `job` on the queue and waits for it; what it throws is thrown here.
    // Called from the queue's own thread, it runs the job at once instead of
    // waiting for itself.
    void sync(const Job &job);

    template <typename F>
    auto syncResult(F &&function) -> decltype(function())
    {
        using Result = decltype(function());
        if (isCurrent())
            return function();
        std::packaged_task<Result()> task(std::forward<F>(function));
        auto future = task.get_future();
        async([&task] { task(); });
        return future.get();
    }

    bool isCurrent() const;

private:
    struct Entry {
        Clock::time_point due;
        quint64 sequence;
        Job job;
    };

    void run();
    // The next job that is due, waiting for it; none once the queue stops.
    std::optional<Job> nextJob();

    QString m_label;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Entry> m_entries; // kept sorted by (due, sequence)
    quint64 m_nextSequence = 0;
    bool m_stopping = false;
    std::thread m_thread;
};
