#pragma once

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The deferred flush of a TransferUIBatcher: fires once after a delay on the
// thread that started it, unless cancelled first. Tests supply their own.
class DeferredFlushTimer {
public:
    virtual ~DeferredFlushTimer() = default;
    virtual void start(double seconds, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// A single-shot QTimer on the current thread's event loop. Destroying it
// cancels the pending flush, so a flush never fires after its batcher is gone.
std::unique_ptr<DeferredFlushTimer> makeEventLoopFlushTimer();

// Collects the view updates of a folder transfer on the main thread and applies
// them together, at most once every 0.25 s; the owner calls flush() when the
// transfer ends so that nothing stays pending. Main thread only.
template <typename Update>
class TransferUIBatcher {
public:
    using Apply = std::function<void(std::vector<Update>)>;
    using Clock = std::function<double()>; // monotonic seconds

    static constexpr double defaultInterval = 0.25;

    TransferUIBatcher(Apply apply, Clock now, std::unique_ptr<DeferredFlushTimer> timer = makeEventLoopFlushTimer(),
                      double interval = defaultInterval)
        : m_interval(interval), m_now(std::move(now)), m_apply(std::move(apply)), m_timer(std::move(timer))
    {
    }

    TransferUIBatcher(const TransferUIBatcher &) = delete;
    TransferUIBatcher &operator=(const TransferUIBatcher &) = delete;

    void enqueue(Update update)
    {
        m_pending.push_back(std::move(update));
        const double t = m_now();
        if (!m_hasFlushed || t - m_lastFlush >= m_interval) {
            flush();
            return;
        }
        if (m_timer->isActive())
            return; // the scheduled flush will take this update too
        const double wait = std::max(0.0, m_interval - (t - m_lastFlush));
        m_timer->start(wait, [this] { flush(); });
    }

    void flush()
    {
        m_timer->cancel();
        if (m_pending.empty())
            return;
        std::vector<Update> batch;
        batch.swap(m_pending);
        m_lastFlush = m_now();
        m_hasFlushed = true;
        ++m_flushCount;
        m_apply(std::move(batch));
    }

    qint64 flushCount() const { return m_flushCount; }
    size_t pendingCount() const { return m_pending.size(); }
    bool hasScheduledFlush() const { return m_timer->isActive(); }

private:
    double m_interval;
    Clock m_now;
    Apply m_apply;
    std::unique_ptr<DeferredFlushTimer> m_timer;
    std::vector<Update> m_pending;
    double m_lastFlush = 0;
    bool m_hasFlushed = false;
    qint64 m_flushCount = 0;
};
