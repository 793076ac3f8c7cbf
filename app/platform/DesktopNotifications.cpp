/*
 * Sends each request as an asynchronous D-Bus method call and hands the reply to the caller's
 * callback, while the service's own signals are passed on as Qt signals. No table of notices is
 * kept: the id given to the posted callback is what a caller matches against later signals and
 * passes to close. Replies need a running event loop on this object's thread, and a callback still
 * waiting when the object is destroyed is dropped.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

}

DesktopNotifications::DesktopNotifications(QDBusConnection connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
    // Naming the service makes Qt deliver only signals from its current owner.
    m_connection.connect(serviceName, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(quint32, QString)));
    // The slot is named as text and matched at run time against the signal's D-Bus types, here two
    // unsigned 32-bit integers. Changing the slot's parameter types still compiles but ends
    // delivery.
    m_connection.connect(serviceName, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(quint32, quint32)));
}

void DesktopNotifications::checkAvailable(std::function<void(bool)> answer)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, answer = std::move(answer)] {
        const QDBusPendingReply<QStringList> reply = *watcher;
        // Deletion is deferred because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        // A reply that is not a list of strings also counts as an error, so it gives false.
        answer(!reply.isError());
    });
}

void DesktopNotifications::notify(const Notice &notice, std::function<void(quint32)> posted)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Notify"));
    // The service reads these by position and D-Bus type, so neither their order nor the integer
    // widths in Notice may change.
    call << notice.appName << notice.replacesId << notice.appIcon << notice.summary << notice.body << notice.actions
         << notice.hints << notice.expireTimeout;
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, posted = std::move(posted)] {
        const QDBusPendingReply<quint32> reply = *watcher;
        watcher->deleteLater();
        if (posted)
            posted(reply.isError() ? 0 : reply.value());
    });
}

void DesktopNotifications::close(quint32 id)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("CloseNotification"));
    call << id;
    // Sent without waiting for a reply, so a failure is not reported here; notificationClosed is
    // what tells that the notice went away.
    m_connection.call(call, QDBus::NoBlock);
}

void DesktopNotifications::onActionInvoked(quint32 id, const QString &actionKey)
{
    Q_EMIT actionInvoked(id, actionKey);
}

void DesktopNotifications::onNotificationClosed(quint32 id, quint32 reason)
{
    Q_EMIT notificationClosed(id, reason);
}

#include "moc_DesktopNotifications.cpp"
