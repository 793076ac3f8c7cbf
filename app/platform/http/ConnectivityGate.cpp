#include "platform/http/ConnectivityGate.h"

#include "platform/OneShotResult.h"

#include <algorithm>
#include <utility>

struct ConnectivityGate::State
{
    // Guards the state and the observers; held while observers run, so that an
    // observation ends only after a call in progress.
    std::recursive_mutex mutex;
    bool online = true;
    int nextId = 0;
    std::vector<std::pair<int, std::function<void(bool)>>> observers;
    // Waits for the next time the gate is online; replaced once it was set.
    std::shared_ptr<OneShotResult<bool>> nextOnline = std::make_shared<OneShotResult<bool>>();
};

const std::shared_ptr<ConnectivityGate> &ConnectivityGate::shared()
{
    static const std::shared_ptr<ConnectivityGate> gate = std::make_shared<ConnectivityGate>();
    return gate;
}

ConnectivityGate::ConnectivityGate()
    : d(std::make_shared<State>())
{
}

ConnectivityGate::~ConnectivityGate() = default;

void ConnectivityGate::setOnline(bool online)
{
    std::shared_ptr<OneShotResult<bool>> reached;
    {
        std::lock_guard lock(d->mutex);
        if (d->online == online)
            return;
        d->online = online;
        if (online) {
            reached = std::move(d->nextOnline);
            d->nextOnline = std::make_shared<OneShotResult<bool>>();
        }
        for (const auto &[id, changed] : d->observers)
            changed(online);
    }
    if (reached)
        reached->set(true);
}

bool ConnectivityGate::isOnline() const
{
    std::lock_guard lock(d->mutex);
    return d->online;
}

bool ConnectivityGate::waitUntilOnline(std::stop_token stop)
{
    std::shared_ptr<OneShotResult<bool>> next;
    {
        std::lock_guard lock(d->mutex);
        if (d->online)
            return true;
        next = d->nextOnline;
    }
    return next->wait(stop, false);
}

QFuture<bool> ConnectivityGate::whenOnline(std::stop_token stop)
{
    std::shared_ptr<OneShotResult<bool>> next;
    {
        std::lock_guard lock(d->mutex);
        if (d->online)
            return QtFuture::makeReadyFuture(true);
        next = d->nextOnline;
    }
    return next->future(stop, false);
}

std::unique_ptr<ConnectivityGate::Observation> ConnectivityGate::observe(std::function<void(bool online)> changed)
{
    std::lock_guard lock(d->mutex);
    const int id = ++d->nextId;
    d->observers.emplace_back(id, std::move(changed));
    return std::unique_ptr<Observation>(new Observation(d, id));
}

ConnectivityGate::Observation::~Observation()
{
    std::lock_guard lock(m_state->mutex);
    std::erase_if(m_state->observers, [this](const auto &entry) { return entry.first == m_id; });
}
