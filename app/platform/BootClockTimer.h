#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;

// A one-shot timer whose time keeps running while the machine sleeps (waits such
// as "offline after 3 s" must count the time spent suspended). Restarting it
// replaces the earlier wait; cancelling drops it.
class BootTimer {
public:
    virtual ~BootTimer() = default;
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fired) = 0;
    virtual void cancel() = 0;
};

// CLOCK_BOOTTIME through a timerfd, watched on the creating thread's event loop.
// (QTimer and steady_clock use CLOCK_MONOTONIC, which stops during suspend.)
class BootClockTimer final : public QObject, public BootTimer {
    Q_OBJECT
public:
    explicit BootClockTimer(QObject *parent = nullptr);
    ~BootClockTimer() override;

    void start(std::chrono::milliseconds delay, std::function<void()> fired) override;
    void cancel() override;

private:
    void onReadable();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_fired;
    QTimer m_fallback;
};
