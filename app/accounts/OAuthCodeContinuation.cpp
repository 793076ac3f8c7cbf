#include "accounts/OAuthCodeContinuation.h"

bool OAuthCodeContinuation::finish(std::optional<OAuthCallback> callback)
{
    std::function<void()> stopListener;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return false;
        m_finished = true;
        stopListener = std::move(m_stopListener);
        m_stopListener = nullptr;
    }
    if (stopListener)
        stopListener();
    m_wake.wake(std::move(callback));
    return true;
}

bool OAuthCodeContinuation::attachListener(std::function<void()> stopListener)
{
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return false;
    m_stopListener = std::move(stopListener);
    return true;
}

bool OAuthCodeContinuation::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

QCoro::Task<std::optional<OAuthCallback>> OAuthCodeContinuation::wait()
{
    std::optional<OAuthCallback> callback = co_await m_wake;
    co_return callback;
}
