#include "platform/PortalFolderPicker.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <memory>

namespace {

const QString fileChooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// One dialog: listens for the Response of its request object and answers once.
// The portal names the object after our bus name and the token we choose, so the
// listening starts before the call; should the portal answer with another path
// (older portals), the listening moves there.
class PendingChoice : public QObject
{
    Q_OBJECT
public:
    PendingChoice(QDBusConnection connection, std::function<void(const PortalFolderPicker::Answer &)> done,
                  QObject *parent)
        : QObject(parent)
        , m_connection(std::move(connection))
        , m_done(std::move(done))
    {
    }

    bool listenAt(const QString &path)
    {
        if (path == m_path)
            return true;
        if (!m_path.isEmpty())
            m_connection.disconnect(PortalFolderPicker::serviceName, m_path, requestInterface,
                                    QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        m_path = path;
        return m_connection.connect(PortalFolderPicker::serviceName, m_path, requestInterface,
                                    QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }

    void finish(const PortalFolderPicker::Answer &answer)
    {
        if (!m_done)
            return;
        auto done = std::move(m_done);
        m_done = nullptr;
        if (!m_path.isEmpty())
            m_connection.disconnect(PortalFolderPicker::serviceName, m_path, requestInterface,
                                    QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        deleteLater();
        done(answer);
    }

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results)
    {
        PortalFolderPicker::Answer answer;
        answer.outcome = PortalFolderPicker::Answer::Outcome::cancelled;
        // 0: the user chose; 1: cancelled; 2: ended some other way.
        if (response == 0) {
            const QString folder = PortalFolderPicker::firstLocalFolder(results.value(QStringLiteral("uris")).toStringList());
            if (!folder.isEmpty()) {
                answer.outcome = PortalFolderPicker::Answer::Outcome::chosen;
                answer.folder = folder;
            }
        }
        finish(answer);
    }

private:
    QDBusConnection m_connection;
    std::function<void(const PortalFolderPicker::Answer &)> m_done;
    QString m_path;
};

}

PortalFolderPicker::PortalFolderPicker(QDBusConnection connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
}

QString PortalFolderPicker::requestPathFor(const QString &token) const
{
    // ":1.42" becomes "1_42", as the portal's Request documentation describes.
    QString sender = m_connection.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return objectPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

QString PortalFolderPicker::firstLocalFolder(const QStringList &uris)
{
    for (const QString &text : uris) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
            return QDir::cleanPath(url.toLocalFile());
    }
    return {};
}

void PortalFolderPicker::chooseFolder(const Request &request, std::function<void(const Answer &)> done)
{
    auto *pending = new PendingChoice(m_connection, std::move(done), this);
    if (!m_connection.isConnected()) {
        pending->finish({Answer::Outcome::unavailable, {}, QStringLiteral("no session bus")});
        return;
    }
    const QString token = QStringLiteral("kovi_") + QUuid::createUuid().toString(QUuid::Id128);
    pending->listenAt(requestPathFor(token));

    QVariantMap options{
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("modal"), true},
        {QStringLiteral("multiple"), false},
        {QStringLiteral("directory"), true},
    };
    if (!request.acceptLabel.isEmpty())
        options.insert(QStringLiteral("accept_label"), request.acceptLabel);
    if (!request.startFolder.isEmpty()) {
        // A byte string with its terminating NUL, as the portal expects paths.
        QByteArray folder = QFile::encodeName(request.startFolder);
        folder.append('\0');
        options.insert(QStringLiteral("current_folder"), folder);
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, fileChooserInterface, QStringLiteral("OpenFile"));
    call << request.parentWindow << request.title << options;

    QPointer<PendingChoice> guard(pending);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, guard] {
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        watcher->deleteLater();
        if (!guard)
            return;
        if (reply.isError()) {
            guard->finish({Answer::Outcome::unavailable, {}, reply.error().name() + QStringLiteral(": ")
                                                                  + reply.error().message()});
            return;
        }
        guard->listenAt(reply.value().path());
    });
}

#include "PortalFolderPicker.moc"
