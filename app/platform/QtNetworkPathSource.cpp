/*
 * Reports the network path through Qt: start() subscribes to changes in reachability and metering
 * and publishes the present state at once, and each later change sends both values again.
 */
#include "platform/PathSource.h"

#include <QNetworkInformation>

void QtNetworkPathSource::start()
{
    if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance()) {
        // The only update in this case, as nothing is connected.
        Q_EMIT pathUpdated(true, false);
        return;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this, &QtNetworkPathSource::publish);
    connect(information, &QNetworkInformation::isMeteredChanged, this, &QtNetworkPathSource::publish);
    publish();
}

// Runs only after start() has found an instance, hence no null check.
void QtNetworkPathSource::publish()
{
    const QNetworkInformation *information = QNetworkInformation::instance();
    // Unknown means the backend cannot tell: counted as usable, like no backend.
    const bool satisfied = information->reachability() != QNetworkInformation::Reachability::Disconnected;
    Q_EMIT pathUpdated(satisfied, information->isMetered());
}
