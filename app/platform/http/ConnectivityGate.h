#pragma once

#include <QFuture>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

// Whether the network is usable, as the network monitor last said. Sessions made
// to wait for connectivity hold new requests here while it is offline instead of
// failing them, and a task can wait here before it tries again. Starts online: with
// no monitor, nothing ever waits. Thread-safe; observers run on the thread that
// changes the state and must not block.
class ConnectivityGate
{
public:
    // The gate the network monitor keeps up to date (NetworkMonitor::shared()).
    static const std::shared_ptr<ConnectivityGate> &shared();

    ConnectivityGate();
    ~ConnectivityGate();
    ConnectivityGate(const ConnectivityGate &) = delete;
    ConnectivityGate &operator=(const ConnectivityGate &) = delete;

    void setOnline(bool online);
    bool isOnline() const;

    // Blocks until online (true) or until the stop is requested (false).
    bool waitUntilOnline(std::stop_token stop);
    // Finishes with true when online, false once the stop is requested.
    QFuture<bool> whenOnline(std::stop_token stop);

    // Calls `changed` after every change of state until the returned handle is
    // destroyed (destroying it waits for a call in progress).
    class Observation;
    [[nodiscard]] std::unique_ptr<Observation> observe(std::function<void(bool online)> changed);

    struct State;

private:
    std::shared_ptr<State> d;
};

class ConnectivityGate::Observation
{
public:
    ~Observation();

private:
    friend class ConnectivityGate;
    Observation(std::shared_ptr<State> state, int id) : m_state(std::move(state)), m_id(id) {}
    std::shared_ptr<State> m_state;
    int m_id;
};
