#pragma once

#include <QtGlobal>

#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

// Small lock-guarded holders that the task owning a download, the callbacks of the
// HTTP sessions and cancellation callbacks share. Each holds its own plain mutex
// for a few field accesses; nothing is ever called out while it is held.

// The cancellation of a join: only ever set. Its token lets blocking waits of the
// join end at once when it is set.
class TransferCancellationFlag {
public:
    void cancel();
    bool isCancelled() const;
    std::stop_token token() const { return m_source.get_token(); }

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    std::stop_source m_source;
};

// The request now running for one download, so that a cancellation from outside
// reaches it, also one that arrives before the request exists: the first request
// set after a cancellation is cancelled at once.
class ActiveDownloadTaskBox {
public:
    using CancelTask = std::function<void()>;

    // Replaces the running request's cancel (the previous one is dropped, not called).
    void setTask(CancelTask cancelTask);
    void cancel();
    bool cancellationRequested() const;

private:
    mutable std::mutex m_mutex;
    CancelTask m_task;
    bool m_cancellationRequested = false;
};

// Bytes received per part of one segmented download, each clamped to its part.
class SegmentedProgressTracker {
public:
    explicit SegmentedProgressTracker(std::size_t parts) : m_receivedByPart(parts, 0) {}
    // The new total; an index outside the parts changes nothing.
    qint64 update(qint64 partIndex, qint64 bytes, qint64 partLength);
    qint64 totalReceived() const;

private:
    mutable std::mutex m_mutex;
    std::vector<qint64> m_receivedByPart;
    qint64 m_total = 0;
};

// Bytes received per file of one folder download (no upper clamp).
class AggregateBytesTracker {
public:
    explicit AggregateBytesTracker(std::size_t items) : m_receivedByItem(items, 0) {}
    qint64 update(qint64 itemIndex, qint64 bytes);
    qint64 totalReceived() const;

private:
    mutable std::mutex m_mutex;
    std::vector<qint64> m_receivedByItem;
    qint64 m_total = 0;
};
