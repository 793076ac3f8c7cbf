/*
 * Implements the batcher's deferred flush with a single-shot QTimer, which needs a running event
 * loop on its thread.
 */
#include "foundation/TransferUIBatcher.h"

#include <QTimer>

#include <cmath>

namespace {

class EventLoopFlushTimer final : public DeferredFlushTimer {
public:
    EventLoopFlushTimer() { m_timer.setSingleShot(true); }

    void start(double seconds, std::function<void()> fire) override
    {
        // Without this, earlier callbacks would stay connected and fire too.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [fire = std::move(fire)] { fire(); });
        // Rounds up: 0.2001 s becomes 201 ms.
        m_timer.start(static_cast<int>(std::ceil(seconds * 1000.0)));
    }

    void cancel() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

}

std::unique_ptr<DeferredFlushTimer> makeEventLoopFlushTimer()
{
    return std::make_unique<EventLoopFlushTimer>();
}
