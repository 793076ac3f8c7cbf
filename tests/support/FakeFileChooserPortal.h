#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace kovi::test {

// The request object of an open dialog, which the application may close.
class FakePortalRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    FakePortalRequest(QString path, QStringList &closed) : m_path(std::move(path)), m_closed(closed) {}

public Q_SLOTS:
    void Close() { m_closed << m_path; }

private:
    QString m_path;
    QStringList &m_closed;
};

// The FileChooser side of xdg-desktop-portal: records each OpenFile call and
// answers through the Response signal of the request object the call names. The
// answer is sent before the method's reply when `answerBeforeReply` is set, as a
// fast portal may do.
class FakeFileChooserPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    struct Call {
        QString parentWindow;
        QString title;
        QVariantMap options;
        QString requestPath;
    };

    explicit FakeFileChooserPortal(QDBusConnection connection) : m_connection(std::move(connection)) {}

    // 0 with `uris`: chosen; 1: cancelled.
    uint response = 0;
    QStringList uris;
    bool answerBeforeReply = false;
    // The dialog stays up: no answer comes until the test ends it.
    bool silent = false;
    std::vector<Call> calls;
    // Paths of the request objects the application closed.
    QStringList closed;

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString &parentWindow, const QString &title, const QVariantMap &options,
                             const QDBusMessage &message)
    {
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token")).toString();
        calls.push_back({parentWindow, title, options, path});
        if (silent) {
            auto *request = new FakePortalRequest(path, closed);
            m_requests.emplace_back(request);
            m_connection.registerObject(path, request, QDBusConnection::ExportAllSlots);
            return QDBusObjectPath(path);
        }
        if (answerBeforeReply)
            answer(path);
        else
            QTimer::singleShot(0, this, [this, path] { answer(path); });
        return QDBusObjectPath(path);
    }

private:
    void answer(const QString &path)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << QVariantMap{{QStringLiteral("uris"), uris}};
        m_connection.send(signal);
    }

    QDBusConnection m_connection;
    std::vector<std::unique_ptr<FakePortalRequest>> m_requests;
};

}
