#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kovi::test {

// A notification server of the test's own, for a private bus: records what
// arrives and can answer with actions like a desktop shell would. The test
// registers it under org.freedesktop.Notifications on its own connection.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Received {
        QString appName;
        uint replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
        uint id;
    };

    QList<Received> received;
    QList<uint> closed;
    int capabilityQueries = 0;
    QDBusConnection connection{QString()};

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        ++capabilityQueries;
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
    }

    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        const uint id = replacesId != 0 ? replacesId : m_nextID++;
        received.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
        return id;
    }

    void CloseNotification(uint id) { closed << id; }

    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("kovi-test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

public:
    // The newest id handed out (a replacement keeps its id and hands out none).
    uint lastID() const { return m_nextID - 1; }

    void invokeAction(uint id, const QString &action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        connection.send(signal);
    }

private:
    uint m_nextID = 1;
};

}
