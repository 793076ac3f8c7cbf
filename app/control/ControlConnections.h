#pragma once

#include <QByteArray>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <condition_variable>
#include <thread>

// Every connection of control.sock is accepted, read and written on one thread
// that polls them all, so a client that sends its request a byte at a time, or
// never reads its reply, holds a place in this loop and nothing else: workers
// are given whole requests only. Programs of other users are cut off without a
// byte. While as many requests are arriving or waiting for a worker as the
// server lets wait, a new connection is told at once that the application is
// busy. A request ends at its first line feed, at the end of the stream, at the
// size limit (ControlWire) or at the receive time; a reply is written within
// the send time, then the connection closes. The loop runs from the first
// listenOn until this object goes; connections it holds when it goes are closed.
class ControlConnections {
public:
    struct Limits {
        int waiting = 32;
        std::chrono::milliseconds receive{10'000};
        std::chrono::milliseconds send{10'000};
    };
    // Called on the loop's thread with a whole request; the descriptor is the
    // callee's from then on and must come back through reply().
    using WholeRequest = std::function<void(int descriptor, QByteArray received)>;
    // How many whole requests have been handed on and not yet taken by a worker.
    using WaitingForWorker = std::function<int()>;

    ControlConnections(Limits limits, WholeRequest whole, WaitingForWorker waitingForWorker);
    ~ControlConnections();
    ControlConnections(const ControlConnections &) = delete;
    ControlConnections &operator=(const ControlConnections &) = delete;

    // Accepts on `listenFD` from now on, or on nothing (-1). Returns once the loop
    // no longer accepts on the previous descriptor, so the caller may close it;
    // false when the loop cannot run (the system gave it no descriptor to be
    // woken through, or its poll failed for good).
    bool listenOn(int listenFD);
    // Writes `bytes` on a connection handed on by WholeRequest, then closes it.
    // Any thread.
    void reply(int descriptor, QByteArray bytes);
    // 1 while the loop's thread runs, else 0.
    int threadCount() const;

private:
    struct Outgoing {
        int descriptor;
        QByteArray bytes;
    };

    void run();
    void wake() const;

    const Limits m_limits;
    const WholeRequest m_whole;
    const WaitingForWorker m_waitingForWorker;
    const int m_wakeFD;

    mutable std::mutex m_mutex;
    std::condition_variable m_listenTaken;
    int m_listenFD = -1;
    unsigned m_listenChange = 0;
    unsigned m_listenChangeSeen = 0;
    std::deque<Outgoing> m_outgoing;
    bool m_closing = false;
    bool m_ended = false; // the loop has returned
    std::thread m_thread;
};
