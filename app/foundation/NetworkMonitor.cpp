#include "foundation/NetworkMonitor.h"

NetworkMonitor &NetworkMonitor::shared()
{
    static NetworkMonitor *instance = [] {
        auto *monitor = new NetworkMonitor(std::make_unique<QtNetworkPathSource>(), std::make_unique<BootClockTimer>());
        monitor->keepUpToDate(ConnectivityGate::shared());
        return monitor;
    }();
    return *instance;
}

NetworkMonitor::NetworkMonitor(std::unique_ptr<PathSource> source, std::unique_ptr<BootTimer> offlineTimer,
                               QObject *parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_offlineTimer(std::move(offlineTimer))
{
    connect(m_source.get(), &PathSource::pathUpdated, this, &NetworkMonitor::onPathUpdated, Qt::QueuedConnection);
    m_source->start();
}

void NetworkMonitor::keepUpToDate(std::shared_ptr<ConnectivityGate> gate)
{
    m_gate = std::move(gate);
    if (m_gate)
        m_gate->setOnline(m_isConnected);
}

void NetworkMonitor::onPathUpdated(bool satisfied, bool expensive)
{
    m_isExpensive = expensive;
    Q_EMIT isExpensiveChanged();

    m_offlineTimer->cancel();
    if (satisfied) {
        m_isConnected = true;
        if (m_gate)
            m_gate->setOnline(true);
        Q_EMIT isConnectedChanged();
        return;
    }
    m_offlineTimer->start(offlineDelay, [this] {
        m_isConnected = false;
        if (m_gate)
            m_gate->setOnline(false);
        Q_EMIT isConnectedChanged();
    });
}

#include "moc_NetworkMonitor.cpp"
