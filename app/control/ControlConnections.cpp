/*
 * Runs one poll loop on its own thread that accepts connections, gathers each request and sends
 * each reply. A descriptor leaves the loop through m_whole once its request has ended or its time
 * is up, and comes back through reply() with the bytes to send; in between the loop does not watch
 * it. Other threads leave their changes in members under m_mutex and then write to the eventfd,
 * which ends the poll so that the loop takes them on its next turn.
 */
#include "control/ControlConnections.h"

#include "control/ControlWire.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The kernel reports the peer's user, so the client cannot choose it; a failed query counts as
// another user.
bool peerIsThisUser(int descriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// One connection held by the loop: its request arriving, or its reply leaving.
struct Connection {
    int descriptor = -1;
    bool writing = false;
    QByteArray bytes;
    qsizetype sent = 0;
    Clock::time_point deadline;
};

// Time until the earliest deadline: -1 (no limit) without connections, 0 when one has passed.
// Rounding up matters: 0.4 ms left gives 1, where 0 would keep the loop spinning until the
// deadline.
int pollTimeout(const std::vector<Connection> &connections)
{
    if (connections.empty())
        return -1;
    const auto soonest = std::min_element(connections.begin(), connections.end(), [](const auto &a, const auto &b) {
                             return a.deadline < b.deadline;
                         })->deadline;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(soonest - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

void drainWake(int wakeFD)
{
    uint64_t count = 0;
    // One read resets the counter, however many wakes were added, so several wakes cost one turn.
    [[maybe_unused]] const ssize_t got = ::read(wakeFD, &count, sizeof count);
}

}

// No thread runs yet: the first listenOn with a real descriptor starts it, and refuses if the
// eventfd could not be made.
ControlConnections::ControlConnections(Limits limits, WholeRequest whole, WaitingForWorker waitingForWorker)
    : m_limits(limits)
    , m_whole(std::move(whole))
    , m_waitingForWorker(std::move(waitingForWorker))
    , m_wakeFD(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

ControlConnections::~ControlConnections()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
    // The loop has ended and closed what it held; these replies were queued but never taken, so
    // their descriptors are still open.
    for (const Outgoing &reply : m_outgoing)
        ::close(reply.descriptor);
    if (m_wakeFD >= 0)
        ::close(m_wakeFD);
}

void ControlConnections::wake() const
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFD, &one, sizeof one);
}

// Returns only once the loop has taken the change, so after passing -1 the caller can close the
// old descriptor without the loop still polling it.
bool ControlConnections::listenOn(int listenFD)
{
    std::unique_lock lock(m_mutex);
    if (listenFD >= 0 && (m_wakeFD < 0 || m_ended))
        return false;
    m_listenFD = listenFD;
    const unsigned change = ++m_listenChange;
    if (!m_thread.joinable()) {
        if (listenFD < 0)
            return true;
        m_thread = std::thread([this] { run(); });
    }
    lock.unlock();
    wake();
    lock.lock();
    // Without m_ended here, a loop that stopped on a poll error would leave the caller waiting
    // forever.
    m_listenTaken.wait(lock, [&] { return m_listenChangeSeen == change || m_ended; });
    return m_listenChangeSeen == change;
}

void ControlConnections::reply(int descriptor, QByteArray bytes)
{
    {
        std::lock_guard lock(m_mutex);
        // The descriptor belongs to this object from the call on, so it is closed here when the
        // loop will take no more replies.
        if (m_closing) {
            ::close(descriptor);
            return;
        }
        m_outgoing.push_back({descriptor, std::move(bytes)});
    }
    wake();
}

int ControlConnections::threadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_thread.joinable() ? 1 : 0;
}

void ControlConnections::run()
{
    std::vector<Connection> connections;
    int listening = -1;
    std::vector<pollfd> entries;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_closing)
                break;
            if (m_listenChangeSeen != m_listenChange) {
                listening = m_listenFD;
                m_listenChangeSeen = m_listenChange;
                m_listenTaken.notify_all();
            }
            while (!m_outgoing.empty()) {
                Outgoing reply = std::move(m_outgoing.front());
                m_outgoing.pop_front();
                // The sending time starts when the loop takes the reply, not when it was queued.
                connections.push_back(
                    {reply.descriptor, true, std::move(reply.bytes), 0, Clock::now() + m_limits.send});
            }
        }

        entries.clear();
        // Positions are fixed: 0 is the wake, 1 the listening socket, and i + 2 connection i, so
        // connections must not change before the results are read.
        entries.push_back({m_wakeFD, POLLIN, 0});
        entries.push_back({listening, POLLIN, 0}); // a negative descriptor is left out by poll
        for (const Connection &connection : connections)
            entries.push_back({connection.descriptor, short(connection.writing ? POLLOUT : POLLIN), 0});
        const int ready = ::poll(entries.data(), entries.size(), pollTimeout(connections));
        if (ready < 0 && errno != EINTR)
            break; // nothing more can be watched: the connections held are closed
        if (ready < 0)
            continue;
        if (entries[0].revents & POLLIN)
            drainWake(m_wakeFD);

        // Each connection in turn: one whose request is whole goes to a worker,
        // one whose reply went (or could not go in time) is closed.
        const Clock::time_point now = Clock::now();
        std::vector<Connection> kept;
        kept.reserve(connections.size());
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection &connection = connections[i];
            const bool due = connection.deadline <= now;
            // Any event counts, as poll also reports hang-ups and errors that were not asked for.
            const bool stirred = entries[i + 2].revents != 0;
            if (connection.writing) {
                const ControlWire::Sending sending =
                    stirred ? ControlWire::sendArrived(connection.descriptor, connection.bytes, connection.sent)
                            : ControlWire::Sending::waiting;
                if (sending == ControlWire::Sending::waiting && !due)
                    kept.push_back(std::move(connection));
                else
                    ::close(connection.descriptor);
                continue;
            }
            // A silent or slow client is answered with what came by its deadline.
            const bool ended = stirred && ControlWire::readArrived(connection.descriptor, connection.bytes);
            if (!ended && !due) {
                kept.push_back(std::move(connection));
            } else if (connection.bytes.isEmpty()) {
                // Nothing asked, often a caller already gone: no worker is needed to
                // say so, and a burst of callers that left holds none of them.
                kept.push_back({connection.descriptor, true,
                                ControlWire::encodeReply(ControlWire::failure(ControlWire::invalidRequest)), 0,
                                now + m_limits.send});
            } else {
                // Not put in kept: the receiver now owns the descriptor. m_mutex is not held
                // during the call.
                m_whole(connection.descriptor, std::move(connection.bytes));
            }
        }
        connections = std::move(kept);

        if (!(entries[1].revents & POLLIN))
            continue;
        for (;;) {
            // Takes all queued clients until accept4 fails, which needs a non-blocking listening
            // socket; a blocking one would hold up every connection here.
            const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (descriptor < 0)
                break;
            if (!peerIsThisUser(descriptor)) {
                ::close(descriptor);
                continue;
            }
            const auto arriving = std::count_if(connections.begin(), connections.end(),
                                                [](const Connection &connection) { return !connection.writing; });
            // Counted again for each client, since this loop adds connections. With a limit of 32,
            // 20 arriving and 12 waiting for a worker make the next one busy; replies being sent
            // do not count.
            if (arriving + m_waitingForWorker() >= m_limits.waiting) {
                // One try: a reply this short fits in any socket buffer.
                const QByteArray busy = ControlWire::encodeReply(ControlWire::failure(ControlWire::busy));
                qsizetype sent = 0;
                ControlWire::sendArrived(descriptor, busy, sent);
                ::close(descriptor);
                continue;
            }
            connections.push_back({descriptor, false, {}, 0, Clock::now() + m_limits.receive});
        }
    }
    for (const Connection &connection : connections)
        ::close(connection.descriptor);
    std::lock_guard lock(m_mutex);
    // Set on both ways out of the loop, so waiting listenOn calls return and later ones with a
    // real descriptor are refused.
    m_ended = true;
    m_listenTaken.notify_all();
}
