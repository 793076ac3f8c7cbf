#pragma once

#include "platform/SecretBackend.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace kovi::test {

// A keyring in memory for the store's logic: it can be locked, made unreachable,
// made to refuse writes or deletions, and paused inside a read or a write.
class MemorySecretBackend final : public SecretBackend {
public:
    struct State {
        std::mutex mutex;
        QHash<QString, QString> items;
        bool locked = false;
        bool reachable = true;
        int writeFailureCode = 0;  // non-zero: writes fail with this code
        int removeFailureCode = 0; // non-zero: deletions fail with this code
        int reads = 0;
        int writes = 0;
        int removes = 0;
        std::function<void()> duringWrite; // runs inside a write, outside the mutex
        std::function<void()> duringRead;  // runs inside a read, before it looks, outside the mutex
    };

    explicit MemorySecretBackend(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    SecretResult read(const QString &key) override
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(m_state->mutex);
            hook = m_state->duringRead;
        }
        if (hook)
            hook();
        std::lock_guard lock(m_state->mutex);
        ++m_state->reads;
        if (!m_state->reachable || m_state->locked)
            return {SecretStatus::unavailable};
        const auto it = m_state->items.constFind(key);
        if (it == m_state->items.constEnd())
            return {SecretStatus::notFound};
        return {SecretStatus::success, 0, *it};
    }

    SecretResult write(const QString &key, const QString &value) override
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(m_state->mutex);
            hook = m_state->duringWrite;
        }
        if (hook)
            hook();
        std::lock_guard lock(m_state->mutex);
        ++m_state->writes;
        if (!m_state->reachable)
            return {SecretStatus::unavailable, 2};
        if (m_state->writeFailureCode)
            return {SecretStatus::failed, m_state->writeFailureCode};
        if (m_state->locked)
            return {SecretStatus::failed, 1};
        m_state->items.insert(key, value);
        return {SecretStatus::success};
    }

    SecretResult remove(const QString &key) override
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->removes;
        if (!m_state->reachable)
            return {SecretStatus::unavailable, 2};
        if (m_state->removeFailureCode)
            return {SecretStatus::failed, m_state->removeFailureCode};
        if (m_state->locked)
            return {SecretStatus::failed, 1};
        return {m_state->items.remove(key) ? SecretStatus::success : SecretStatus::notFound};
    }

private:
    std::shared_ptr<State> m_state;
};

}
