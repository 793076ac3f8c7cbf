#pragma once

// Carries a chunk's send progress from the network thread to the owner's thread.
// Only the newest count is kept, and at most one delivery is on its way at a
// time, at most ten a second. A count the view's throttle turns away is offered
// once more after the longest silence the throttle allows, when a changed count
// always passes: a socket can take a whole chunk at once, and then nothing moves
// until Drive replies, so the last count handed over must still reach the bar.
// After stop() nothing more is delivered.

#include <QObject>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

class ChunkProgressRelay : public std::enable_shared_from_this<ChunkProgressRelay> {
public:
    // `publish` runs on the context's thread and says whether the view heard of
    // the count. Make the relay with std::make_shared: deliveries hold it.
    ChunkProgressRelay(QObject *context, std::function<bool(qint64 sent)> publish);

    // Any thread: the bytes of the chunk handed over so far.
    void report(qint64 sent);
    // The chunk's reply is in.
    void stop() { m_active.store(false); }

private:
    void deliverAfter(double seconds, bool offeredAgain);
    void deliver(bool offeredAgain);

    QObject *const m_context;
    const std::function<bool(qint64)> m_publish;
    std::atomic<bool> m_active{true};
    std::atomic<bool> m_scheduled{false};
    std::atomic<qint64> m_latest{0};
    qint64 m_lastShown = -1; // the context's thread only
};
