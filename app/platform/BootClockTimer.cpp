#include "platform/BootClockTimer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

BootClockTimer::BootClockTimer(QObject *parent)
    : QObject(parent)
    , m_fd(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC))
{
    m_fallback.setSingleShot(true);
    connect(&m_fallback, &QTimer::timeout, this, [this] {
        if (auto fired = std::exchange(m_fired, nullptr))
            fired();
    });
    if (m_fd >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &BootClockTimer::onReadable);
    }
}

BootClockTimer::~BootClockTimer()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void BootClockTimer::start(std::chrono::milliseconds delay, std::function<void()> fired)
{
    m_fallback.stop();
    m_fired = std::move(fired);
    itimerspec when{};
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(delay, std::chrono::milliseconds(1)));
    when.it_value.tv_sec = time_t(nanoseconds.count() / 1000000000);
    when.it_value.tv_nsec = long(nanoseconds.count() % 1000000000);
    if (m_fd >= 0 && ::timerfd_settime(m_fd, 0, &when, nullptr) == 0)
        return;
    // No boot-clock timer on this system: a plain timer is better than none.
    m_fallback.start(delay);
}

void BootClockTimer::cancel()
{
    m_fired = nullptr;
    m_fallback.stop();
    if (m_fd >= 0) {
        const itimerspec disarmed{};
        ::timerfd_settime(m_fd, 0, &disarmed, nullptr);
    }
}

void BootClockTimer::onReadable()
{
    if (m_fd >= 0) {
        // Only a real expiration counts: a stale wake-up after a restart reads nothing.
        std::uint64_t expirations = 0;
        if (::read(m_fd, &expirations, sizeof expirations) != ssize_t(sizeof expirations))
            return;
    }
    if (auto fired = std::exchange(m_fired, nullptr))
        fired();
}

#include "moc_BootClockTimer.cpp"
