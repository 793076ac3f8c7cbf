#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

namespace kovi::test {

// A Secret Service of the test's own on a private bus: it owns
// org.freedesktop.secrets and takes every call, but answers none while it holds
// them, as a keyring daemon that has hung does. Once released it answers the
// held calls and every later one as an empty, unlocked keyring would, so that a
// reader waiting on it gets "nothing stored". Leaving the bus (destruction) ends
// the held calls with the bus's own "no reply" error.
class HeldSecretService final : public QDBusVirtualObject {
public:
    // Registers the service on `busAddress` under a connection of its own.
    explicit HeldSecretService(const QString &busAddress);
    ~HeldSecretService() override;

    bool isRegistered() const { return m_registered; }
    // Calls taken and not answered yet.
    int heldCount() const;
    // "Interface.Member" of every call taken, in order.
    QStringList members() const;
    // Answers what is held and everything after it.
    void release();

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;
    QString introspect(const QString &path) const override;

private:
    QDBusMessage emptyKeyringAnswer(const QDBusMessage &call) const;

    QString m_connectionName;
    QDBusConnection m_connection{QString()};
    bool m_registered = false;
    mutable std::mutex m_mutex;
    bool m_holding = true;
    QList<QDBusMessage> m_held;
    QStringList m_members;
};

}
