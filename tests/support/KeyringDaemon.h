#pragma once

#include "support/PrivateSessionBus.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kovi::test {

// A real gnome-keyring-daemon (secrets only) on a private session bus, with an
// unlocked login keyring made from an empty password: what libsecret talks to on
// a desktop. Stopped when this object goes.
class KeyringDaemon {
public:
    explicit KeyringDaemon(const PrivateSessionBus &bus);
    ~KeyringDaemon();
    KeyringDaemon(const KeyringDaemon &) = delete;
    KeyringDaemon &operator=(const KeyringDaemon &) = delete;

    // Starts the daemon; false when the program is missing or cannot run
    // (failure() says why: a test then skips).
    bool start();
    // The default collection's object path once the daemon has made it, or an
    // empty text after 20 s (failure() then holds the daemon's output).
    QString waitForDefaultCollection(const QDBusConnection &connection);

    const QString &failure() const { return m_failure; }

private:
    const PrivateSessionBus &m_bus;
    QTemporaryDir m_control;
    QProcess m_process;
    QByteArray m_output;
    QString m_failure;
};

}
