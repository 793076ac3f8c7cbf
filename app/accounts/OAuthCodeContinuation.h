#pragma once

#include "accounts/OAuthCallback.h"
#include "foundation/concurrency/WakeOnce.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <mutex>
#include <optional>

// The hand-off between the loopback listener and the waiting sign-in: whoever
// comes first (an accepted redirect, a listener failure, the sign-in's stop)
// finishes it, exactly once. Finishing stops the listener from accepting more
// connections and wakes the wait with the callback, or with nothing.
//
// Any thread may call finish(); the listener's stop closure runs on the caller's
// thread outside the lock, so it must itself be safe there (the sign-in only
// stops from the main thread, where the listener lives).
class OAuthCodeContinuation
{
public:
    // True when this call finished the hand-off; false when it was already done.
    bool finish(std::optional<OAuthCallback> callback);

    // Remembers how to stop this attempt's listener. False when the hand-off has
    // already finished (the caller then stops the listener itself).
    bool attachListener(std::function<void()> stopListener);

    bool isFinished() const;

    // Waits until finish(); gives its callback. Resumes on the awaiting thread.
    QCoro::Task<std::optional<OAuthCallback>> wait();

private:
    mutable std::mutex m_mutex;
    bool m_finished = false;
    std::function<void()> m_stopListener;
    Async::WakeOnce<std::optional<OAuthCallback>> m_wake;
};
