#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// Work an object hands to another thread that still reads the object's members.
// The object closes the gate in its destructor: that waits for the work already
// running, and work that reaches the gate afterwards (still queued when the
// object went) returns without running. Held through a shared pointer by the
// queued work, so the gate outlives the object that made it.
class DetachedWorkGate {
public:
    // `work` as a job for a pool or a thread: it runs through `gate`, so it
    // never runs once the gate's owner has gone. Every posting of work that
    // reads its owner is made this way.
    static std::function<void()> guarded(std::shared_ptr<DetachedWorkGate> gate, std::function<void()> work);

    // Leave to pass while held: the work it covers counts as running, so
    // closeAndWait() waits for it.
    class Pass {
    public:
        Pass(Pass &&other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;
        Pass &operator=(Pass &&) = delete;
        ~Pass();

    private:
        friend class DetachedWorkGate;
        explicit Pass(DetachedWorkGate *gate) : m_gate(gate) {}
        DetachedWorkGate *m_gate;
    };
    // A pass for work that spans several calls; none once the gate is closed.
    std::optional<Pass> tryEnter();

    // Runs the work unless the gate is closed; true when it ran.
    bool run(const std::function<void()> &work);
    // For long work to stop between its steps once its owner is going.
    bool isClosed() const;
    // Refuses all work from now on and returns once none is running.
    void closeAndWait();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_running = 0;
    bool m_closed = false;
};
