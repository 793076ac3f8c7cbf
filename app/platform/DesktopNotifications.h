#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The desktop's notification service (org.freedesktop.Notifications) over D-Bus.
// Calls never block: answers come back through callbacks on this object's thread.
// Only signals sent by the current owner of the service name are taken.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

    struct Notice {
        QString appName;
        quint32 replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions; // identifier, title, identifier, title, ...
        QVariantMap hints;
        qint32 expireTimeout = -1;
    };

    explicit DesktopNotifications(QDBusConnection connection, QObject *parent = nullptr);

    // Whether a notification service answers (GetCapabilities) right now.
    void checkAvailable(std::function<void(bool available)> answer);
    // Shows a notice; `posted` gets the service's id (0 when it failed).
    void notify(const Notice &notice, std::function<void(quint32 id)> posted);
    // Takes a shown notice away (CloseNotification); an unknown id changes nothing.
    void close(quint32 id);

Q_SIGNALS:
    void actionInvoked(quint32 id, const QString &actionKey);
    void notificationClosed(quint32 id, quint32 reason);

private Q_SLOTS:
    void onActionInvoked(quint32 id, const QString &actionKey);
    void onNotificationClosed(quint32 id, quint32 reason);

private:
    QDBusConnection m_connection;
};
