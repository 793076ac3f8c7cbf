#pragma once

#include "platform/BootClockTimer.h"
#include "platform/PathSource.h"
#include "platform/http/ConnectivityGate.h"

#include <QObject>

#include <chrono>
#include <memory>

// Whether the system is online, for the views (the offline banner) and the
// problem report. Short losses are ignored: the system counts as offline only
// when the path has stayed unusable for 3 s after its last update, counted on the
// boot clock so that time asleep counts too. Lives on the main thread.
class NetworkMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool isExpensive READ isExpensive NOTIFY isExpensiveChanged)
public:
    static constexpr std::chrono::milliseconds offlineDelay{3000};

    static NetworkMonitor &shared();

    // Starts monitoring at once.
    NetworkMonitor(std::unique_ptr<PathSource> source, std::unique_ptr<BootTimer> offlineTimer,
                   QObject *parent = nullptr);

    bool isConnected() const { return m_isConnected; }

    // Keeps `gate` online exactly when this monitor says connected, from now on.
    // The shared monitor keeps the shared gate, which the download sessions and
    // the waits before a retry read from any thread.
    void keepUpToDate(std::shared_ptr<ConnectivityGate> gate);
    bool isExpensive() const { return m_isExpensive; }

Q_SIGNALS:
    // Emitted at every assignment, also when the value stays the same.
    void isConnectedChanged();
    void isExpensiveChanged();

private:
    void onPathUpdated(bool satisfied, bool expensive);

    std::unique_ptr<PathSource> m_source;
    std::unique_ptr<BootTimer> m_offlineTimer;
    std::shared_ptr<ConnectivityGate> m_gate;
    bool m_isConnected = true;
    bool m_isExpensive = false;
};
