#pragma once

#include "platform/transferio/QueuedFileSink.h"
#include "support/FileContents.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Disks that misbehave on purpose, as the positional write of a QueuedFileSink.
namespace disktest {

// Every write first sleeps `perWrite`: a slow or busy disk.
inline QueuedFileSink::PositionalWrite slowDisk(std::chrono::milliseconds perWrite)
{
    return [perWrite](int fd, const iovec *pieces, int count, off_t offset) {
        std::this_thread::sleep_for(perWrite);
        return ::pwritev(fd, pieces, count, offset);
    };
}

// A disk whose writes wait until the test lets them through, and that can be told
// to fail instead of writing.
class HeldDisk
{
public:
    QueuedFileSink::PositionalWrite write()
    {
        return [state = m_state](int fd, const iovec *pieces, int count, off_t offset) -> ssize_t {
            std::unique_lock lock(state->mutex);
            ++state->waiting;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->allowed > 0 || state->open; });
            --state->waiting;
            if (!state->open)
                --state->allowed;
            if (state->failWith) {
                errno = state->failWith;
                return -1;
            }
            lock.unlock();
            return ::pwritev(fd, pieces, count, offset);
        };
    }

    void allow(int writes)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->allowed += writes;
        m_state->changed.notify_all();
    }
    void open()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    void failWith(int error)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->failWith = error;
    }
    int waiting() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->waiting;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        int allowed = 0;
        int waiting = 0;
        bool open = false;
        int failWith = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

using kovi::test::readFile;
using kovi::test::writeFile;

}
