#include "shell/desktop/SingleInstance.h"

#include "shell/desktop/OpenUrlArgument.h"
#include "shell/lifecycle/ShellLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <unistd.h>

// The object answering org.freedesktop.Application on the bus.
class ApplicationBusObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationBusObject(SingleInstance &instance) : m_instance(instance) {}

public Q_SLOTS:
    void Activate(const QVariantMap &platform_data)
    {
        if (m_instance.callerIsSameUser(*this))
            m_instance.deliver({}, platform_data);
    }

    void Open(const QStringList &uris, const QVariantMap &platform_data)
    {
        if (m_instance.callerIsSameUser(*this))
            m_instance.deliver(uris, platform_data);
    }

    void ActivateAction(const QString &, const QVariantList &, const QVariantMap &platform_data)
    {
        // The application declares no actions: an action only brings it forward.
        if (m_instance.callerIsSameUser(*this))
            m_instance.deliver({}, platform_data);
    }

private:
    SingleInstance &m_instance;
};

SingleInstance::SingleInstance(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {}

SingleInstance::~SingleInstance()
{
    if (m_busObject)
        m_bus.unregisterObject(objectPath);
    if (m_ownsName)
        m_bus.unregisterService(serviceName);
}

QVariantMap SingleInstance::platformData()
{
    QVariantMap data;
    if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        data.insert(QStringLiteral("activation-token"), token);
    if (const QString startup = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !startup.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), startup);
    return data;
}

SingleInstance::Outcome SingleInstance::claimOrHandOff(const QStringList &uris, std::chrono::milliseconds timeout)
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return Outcome::unavailable;

    // The object is in place before the name is taken, so that a launch that
    // finds the name always finds the object too.
    if (!m_busObject) {
        m_busObject = std::make_unique<ApplicationBusObject>(*this);
        if (!m_bus.registerObject(objectPath, m_busObject.get(), QDBusConnection::ExportAllSlots)) {
            m_busObject.reset();
            return Outcome::unavailable;
        }
    }

    // Another instance may be on its way out between our attempts: try again
    // when the owner we called has gone.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim = m_bus.interface()->registerService(
            serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (!claim.isValid()) {
            qCWarning(koviShellLog, "session bus refused the instance name: %s", qUtf8Printable(claim.error().message()));
            return Outcome::unavailable;
        }
        if (claim.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_ownsName = true;
            return Outcome::primary;
        }

        QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                           uris.isEmpty() ? QStringLiteral("Activate")
                                                                          : QStringLiteral("Open"));
        if (uris.isEmpty())
            call << platformData();
        else
            call << uris << platformData();
        const QDBusMessage answer = m_bus.call(call, QDBus::BlockWithGui, int(timeout.count()));
        if (answer.type() == QDBusMessage::ReplyMessage)
            return Outcome::handedOff;
        const QString error = answer.errorName();
        if (error != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            && error != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
            && error != QLatin1String("org.freedesktop.DBus.Error.UnknownObject"))
            return Outcome::noAnswer;
    }
    return Outcome::noAnswer;
}

bool SingleInstance::callerIsSameUser(const QDBusContext &context) const
{
    const QString caller = context.message().service();
    const QDBusReply<uint> uid = m_bus.interface()->serviceUid(caller);
    if (!uid.isValid()) {
        // A launch that gave up waiting for the answer is gone before its call is
        // taken; nobody is left to answer or to check.
        if (uid.error().name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            qCInfo(koviShellLog, "ignored a call from %s, which left the bus before its user could be read",
                   qUtf8Printable(caller));
        else
            qCWarning(koviShellLog, "ignored a call from %s: the bus did not tell its user (%s: %s)",
                      qUtf8Printable(caller), qUtf8Printable(uid.error().name()), qUtf8Printable(uid.error().message()));
        return false;
    }
    if (uid.value() == ::getuid())
        return true;
    qCWarning(koviShellLog, "refused a call from %s, a process of another user (uid %u)", qUtf8Printable(caller),
              uid.value());
    return false;
}

void SingleInstance::deliver(const QStringList &uris, const QVariantMap &platformData)
{
    Q_EMIT activationRequested(platformData);
    for (const QString &uri : uris) {
        const OpenUrlArgument::Checked checked = OpenUrlArgument::check(uri);
        if (checked.url)
            Q_EMIT urlReceived(*checked.url);
        else
            qCWarning(koviShellLog, "refused a handed-over address: %s", qUtf8Printable(checked.error));
    }
}

#include "SingleInstance.moc"

#include "moc_SingleInstance.cpp"
