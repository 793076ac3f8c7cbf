#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace fakes {

// A point where request handlers wait until a test lets them go: to hold several
// callers at once, see how many arrived, and release them together.
class RequestGate
{
public:
    explicit RequestGate(bool open = false) : m_open(open) {}

    // Blocks while the gate is closed. Returns false when it was shut down (the
    // server is stopping) instead of opened.
    bool pass();
    void open();
    void close();
    // Lets every waiter through for good; pass() then never blocks.
    void shutDown();

    int waiting() const;
    int mostWaiting() const;
    int arrived() const; // every pass() so far, held or not
    // Waits up to `timeout` until at least `count` handlers are held.
    bool waitForWaiting(int count, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_open;
    bool m_shutDown = false;
    int m_waiting = 0;
    int m_mostWaiting = 0;
    int m_arrived = 0;
};

}
