#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kovi::test {

// A D-Bus session bus of the test's own: a dbus-daemon that listens in a private
// folder, starts no services by activation (so only what the test runs answers),
// and stops when this object goes away.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    const QString &address() const { return m_address; }
    // Why the bus could not start, when it did not.
    const QString &failure() const { return m_failure; }

    // A Qt connection to this bus under a name of its own.
    QDBusConnection connect(const QString &connectionName) const;

    // The environment for a child process that should use this bus.
    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QString m_failure;
};

}
