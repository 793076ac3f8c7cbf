#pragma once

#include "platform/OneShotResult.h"

#include <QByteArray>
#include <QFuture>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <thread>

class AssemblySources;

// Hashes a file with MD5 in file order while it is still being put together: a
// thread of its own follows the front of the assembly (AssemblySources) and reads
// each span soon after it was written, while it is still in the page cache, so
// the digest is ready moments after the last byte lands instead of after a second
// pass over the whole file. Parts already on disk from an earlier run are simply
// sources that are complete from the start; they are hashed first, in order.
class InOrderMd5Follower
{
public:
    struct Outcome
    {
        int error = 0;     // errno of a failed read or of the assembly; ECANCELED when a wait was stopped
        QByteArray md5Hex; // 32 lower-case hexadecimal digits when there is no error
    };

    // Starts following at once.
    explicit InOrderMd5Follower(std::shared_ptr<AssemblySources> sources);
    // Stops the thread (an unfinished digest is dropped).
    ~InOrderMd5Follower();
    InOrderMd5Follower(const InOrderMd5Follower &) = delete;
    InOrderMd5Follower &operator=(const InOrderMd5Follower &) = delete;

    // Waits until every byte is hashed, or the stop.
    Outcome result(std::stop_token stop);
    QFuture<Outcome> whenDone(std::stop_token stop);
    // Calls `done` once with the outcome: on the follower's thread, or at once when
    // it is known already.
    void onDone(std::function<void(const Outcome &)> done);

    std::int64_t hashedBytes() const { return m_hashed.load(); }

private:
    void run(std::stop_token stop);

    std::shared_ptr<AssemblySources> m_sources;
    int m_reader;
    std::atomic<std::int64_t> m_hashed{0};
    OneShotResult<Outcome> m_outcome;
    std::mutex m_doneMutex;
    std::function<void(const Outcome &)> m_done;
    std::jthread m_thread;
};
