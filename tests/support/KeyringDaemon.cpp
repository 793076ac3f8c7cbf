#include "support/KeyringDaemon.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>

namespace kovi::test {

KeyringDaemon::KeyringDaemon(const PrivateSessionBus &bus)
    : m_bus(bus), m_control(QDir::tempPath() + QStringLiteral("/kovi-keyring-XXXXXX"))
{
}

KeyringDaemon::~KeyringDaemon()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

bool KeyringDaemon::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (program.isEmpty()) {
        m_failure = QStringLiteral("gnome-keyring-daemon is not installed (package gnome-keyring)");
        return false;
    }
    m_process.setProcessEnvironment(m_bus.environment());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                              QStringLiteral("--components=secrets"),
                              QStringLiteral("--control-directory=") + m_control.path()});
    if (!m_process.waitForStarted(10000)) {
        m_failure = QStringLiteral("gnome-keyring-daemon could not be started: ") + m_process.errorString();
        return false;
    }
    // The login keyring's password: empty.
    m_process.write("\n");
    m_process.closeWriteChannel();
    return true;
}

QString KeyringDaemon::waitForDefaultCollection(const QDBusConnection &connection)
{
    QString lastError;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
        call << QStringLiteral("default");
        const QDBusReply<QDBusObjectPath> reply = connection.call(call, QDBus::Block, 2000);
        if (reply.isValid() && reply.value().path() != QLatin1String("/"))
            return reply.value().path();
        lastError = reply.error().message();
        m_process.waitForReadyRead(50);
        m_output += m_process.readAll();
    }
    m_failure = QStringLiteral("gnome-keyring-daemon started but no unlocked login keyring appeared: ")
        + QString::fromUtf8(m_output) + QStringLiteral(" / ") + lastError;
    return {};
}

}
