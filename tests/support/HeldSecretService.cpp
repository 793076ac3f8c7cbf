#include "support/HeldSecretService.h"

#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUuid>
#include <QVariantMap>

namespace kovi::test {

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
}

HeldSecretService::HeldSecretService(const QString &busAddress)
    : m_connectionName(QStringLiteral("held-secrets-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_connection = QDBusConnection::connectToBus(busAddress, m_connectionName);
    m_registered = m_connection.isConnected()
        && m_connection.registerVirtualObject(servicePath, this, QDBusConnection::SubPath)
        && m_connection.registerService(serviceName);
}

HeldSecretService::~HeldSecretService()
{
    m_connection.unregisterObject(servicePath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

int HeldSecretService::heldCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_held.size());
}

QStringList HeldSecretService::members() const
{
    std::lock_guard lock(m_mutex);
    return m_members;
}

void HeldSecretService::release()
{
    QList<QDBusMessage> held;
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        held.swap(m_held);
    }
    for (const QDBusMessage &call : std::as_const(held))
        m_connection.send(emptyKeyringAnswer(call));
}

bool HeldSecretService::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    {
        std::lock_guard lock(m_mutex);
        m_members << message.interface() + QLatin1Char('.') + message.member();
        if (m_holding) {
            QDBusMessage held = message;
            held.setDelayedReply(true);
            m_held << held;
            return true;
        }
    }
    QDBusConnection(connection).send(emptyKeyringAnswer(message));
    return true;
}

QString HeldSecretService::introspect(const QString &) const
{
    return {};
}

QDBusMessage HeldSecretService::emptyKeyringAnswer(const QDBusMessage &call) const
{
    const QString member = call.member();
    if (call.interface() == propertiesInterface && member == QLatin1String("GetAll")) {
        QVariantMap properties;
        if (call.path() == servicePath)
            properties.insert(QStringLiteral("Collections"), QVariant::fromValue(QList<QDBusObjectPath>()));
        return call.createReply(QVariant::fromValue(properties));
    }
    if (call.interface() == serviceInterface && member == QLatin1String("SearchItems"))
        return call.createReply(
            {QVariant::fromValue(QList<QDBusObjectPath>()), QVariant::fromValue(QList<QDBusObjectPath>())});
    if (call.interface() == serviceInterface && member == QLatin1String("ReadAlias"))
        return call.createReply(QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))));
    return call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                 QStringLiteral("not offered by this keyring"));
}

}
