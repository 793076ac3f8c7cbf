#include "shell/desktop/SleepWakeWatcher.h"

#include "shell/lifecycle/ShellLog.h"

SleepWakeWatcher::SleepWakeWatcher(QDBusConnection systemBus, QObject *parent)
    : QObject(parent), m_bus(std::move(systemBus))
{
    if (!m_bus.isConnected()) {
        qCInfo(koviShellLog, "no system bus: wake from sleep is not watched");
        return;
    }
    m_watching = m_bus.connect(serviceName, objectPath, interfaceName, QStringLiteral("PrepareForSleep"), this,
                               SLOT(onPrepareForSleep(bool)));
}

void SleepWakeWatcher::onPrepareForSleep(bool start)
{
    if (!start)
        Q_EMIT woke();
}

#include "moc_SleepWakeWatcher.cpp"
