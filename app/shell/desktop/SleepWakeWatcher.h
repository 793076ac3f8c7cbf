#pragma once

#include <QDBusConnection>
#include <QObject>

// Tells when the computer wakes from sleep: logind's PrepareForSleep(false) on
// the system bus (org.freedesktop.login1). Without logind, or without a system
// bus, it simply never signals. Only signals from the current owner of the
// logind name count.
class SleepWakeWatcher : public QObject {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.login1");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.login1.Manager");

    explicit SleepWakeWatcher(QDBusConnection systemBus, QObject *parent = nullptr);

    // Whether the subscription to the bus is in place.
    bool isWatching() const { return m_watching; }

Q_SIGNALS:
    void woke();

private Q_SLOTS:
    void onPrepareForSleep(bool start);

private:
    QDBusConnection m_bus;
    bool m_watching = false;
};
