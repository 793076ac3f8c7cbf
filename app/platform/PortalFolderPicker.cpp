/*
 * Asks the desktop portal for a folder and turns whatever ends the question into one Answer.
 * chooseFolder() creates a PendingChoice, which listens at the expected request path, watches the
 * portal's bus name and starts its deadline before the OpenFile call leaves. The portal's
 * Response, its departure, the deadline and a failed call all lead to finish(), which hands over
 * the answer and schedules the object's deletion. The callback is wrapped so that an unavailable
 * portal first reaches the process-wide notice sink and then the caller.
 */
#include "platform/PortalFolderPicker.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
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
    // The parent is the picker, so destroying the picker also destroys its open questions, and
    // their callbacks then do not run.
    PendingChoice(QDBusConnection connection, std::function<void(const PortalFolderPicker::Answer &)> done,
                  QObject *parent)
        : QObject(parent)
        , m_connection(std::move(connection))
        , m_done(std::move(done))
    {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &PendingChoice::onDeadline);
    }

    // From before the call on: a portal that leaves the bus takes its dialog with
    // it, and its answer will never come. A name that only gains an owner (the bus
    // starting the portal for this call) is no loss.
    void watchThePortal()
    {
        auto *watcher = new QDBusServiceWatcher(PortalFolderPicker::serviceName, m_connection,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &, const QString &oldOwner, const QString &) {
                    // A restart that moves the name straight from one owner to another counts as a
                    // loss too, since the old owner is not empty.
                    if (!oldOwner.isEmpty())
                        giveUp(QStringLiteral("the desktop portal left the bus while its folder question was open"));
                });
    }

    void startDeadline(std::chrono::milliseconds deadline) { m_deadline.start(deadline); }

    bool listenAt(const QString &path)
    {
        // The usual case for the second call: the portal's reply names the path already listened
        // to, and the subscription stays as it is.
        if (path == m_path)
            return true;
        // The old path is dropped first, so at most one subscription is held and finish() has just
        // m_path to undo.
        if (!m_path.isEmpty())
            m_connection.disconnect(PortalFolderPicker::serviceName, m_path, requestInterface,
                                    QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        m_path = path;
        return m_connection.connect(PortalFolderPicker::serviceName, m_path, requestInterface,
                                    QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }

    void finish(const PortalFolderPicker::Answer &answer)
    {
        // An empty m_done marks a question already answered. A deadline, a late Response or an
        // error reply that arrives afterwards stops here.
        if (!m_done)
            return;
        // The callback is moved to a local and the member set to null explicitly, because a
        // moved-from std::function is not guaranteed to be empty.
        auto done = std::move(m_done);
        m_done = nullptr;
        m_deadline.stop();
        if (!m_path.isEmpty())
            m_connection.disconnect(PortalFolderPicker::serviceName, m_path, requestInterface,
                                    QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        // Deletion waits for the event loop, since finish() often runs inside a slot of this
        // object or a signal of its own timer or watcher.
        deleteLater();
        // Called last, when the timer and the subscription are already gone, so the callback may
        // open another question at once.
        done(answer);
    }

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results)
    {
        PortalFolderPicker::Answer answer;
        answer.outcome = PortalFolderPicker::Answer::Outcome::cancelled;
        // 0: the user chose; 1: cancelled; 2: ended some other way.
        if (response == 0) {
            // A successful response whose addresses are all remote or unreadable yields no folder
            // and stays cancelled, with `failure` empty.
            const QString folder = PortalFolderPicker::firstLocalFolder(results.value(QStringLiteral("uris")).toStringList());
            if (!folder.isEmpty()) {
                answer.outcome = PortalFolderPicker::Answer::Outcome::chosen;
                answer.folder = folder;
            }
        }
        finish(answer);
    }

    // Close is sent without waiting for its reply, as a portal that hangs would otherwise block
    // this thread. finish() then ends the subscription, so a Response that follows the closing is
    // not taken as a second answer.
    void onDeadline()
    {
        // The dialog, if it is still up, would answer nobody: close it.
        if (!m_path.isEmpty())
            m_connection.call(QDBusMessage::createMethodCall(PortalFolderPicker::serviceName, m_path, requestInterface,
                                                             QStringLiteral("Close")),
                              QDBus::NoBlock);
        giveUp(QStringLiteral("the desktop portal gave no answer before the deadline"));
    }

private:
    void giveUp(const QString &why)
    {
        PortalFolderPicker::Answer answer;
        // Cancelled and not unavailable: the call was not refused, so the notice about a missing
        // chooser must not appear. `failure` tells this apart from a user's own cancelling.
        answer.outcome = PortalFolderPicker::Answer::Outcome::cancelled;
        answer.failure = why;
        finish(answer);
    }

    QDBusConnection m_connection;
    std::function<void(const PortalFolderPicker::Answer &)> m_done;
    QString m_path;
    QTimer m_deadline;
};

}

PortalFolderPicker::PortalFolderPicker(QDBusConnection connection, QObject *parent,
                                       std::chrono::milliseconds answerDeadline)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_answerDeadline(answerDeadline)
{
}

QString PortalFolderPicker::requestPathFor(const QString &token) const
{
    // ":1.42" becomes "1_42", as the portal's Request documentation describes.
    QString sender = m_connection.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // For the bus name ":1.42" and the token "kovi_ab" the path is
    // "/org/freedesktop/portal/desktop/request/1_42/kovi_ab". The portal derives the same path on
    // its side, so any difference here would lose the early listening.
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

void PortalFolderPicker::chooseFolder(const QString &startFolder, const QString &acceptLabel,
                                      std::function<void(std::optional<QString>)> chosen)
{
    Request request;
    request.acceptLabel = acceptLabel;
    request.startFolder = startFolder;
    // Cancelled and unavailable both become nullopt, and the failure text is dropped. The title
    // and the parent window stay empty in this form.
    chooseFolder(request, [chosen = std::move(chosen)](const Answer &answer) {
        if (answer.outcome == Answer::Outcome::chosen)
            chosen(answer.folder);
        else
            chosen(std::nullopt);
    });
}

namespace {

std::function<void(const QString &)> &unavailableNoticeSink()
{
    // One sink for the whole process, shared by every picker. Being local to the function, it is
    // built on first use and does not depend on the order of static initialisation.
    static std::function<void(const QString &)> sink;
    return sink;
}

}

QString PortalFolderPicker::unavailableNotice(const QString &folderUsed)
{
    const QString service = QStringLiteral(
        "Para escolher uma pasta, o computador precisa do serviço de seleção de arquivos da área de trabalho "
        "(xdg-desktop-portal).");
    if (folderUsed.isEmpty())
        return QStringLiteral("Nenhum seletor de pastas respondeu. ") + service;
    return QStringLiteral("Nenhum seletor de pastas respondeu: os downloads vão para %1. ")
               .arg(QDir::toNativeSeparators(folderUsed))
        + service;
}

void PortalFolderPicker::setUnavailableNoticeSink(std::function<void(const QString &)> sink)
{
    // Passing an empty function turns the notice off again.
    unavailableNoticeSink() = std::move(sink);
}

void PortalFolderPicker::chooseFolder(const Request &request, std::function<void(const Answer &)> done)
{
    // Nobody could be asked: the user hears it here, whichever screen asked.
    done = [done = std::move(done), folder = request.startFolder](const Answer &answer) {
        // The start folder was copied into the wrapper because `request` is only a reference and
        // may be gone when the answer comes.
        if (answer.outcome == Answer::Outcome::unavailable && unavailableNoticeSink())
            unavailableNoticeSink()(unavailableNotice(folder));
        done(answer);
    };
    auto *pending = new PendingChoice(m_connection, std::move(done), this);
    if (!m_connection.isConnected()) {
        // With no bus the callback runs right here, before chooseFolder() returns; callers must be
        // ready for that.
        pending->finish({Answer::Outcome::unavailable, {}, QStringLiteral("no session bus")});
        return;
    }
    // Id128 writes the UUID as 32 hexadecimal digits without braces or hyphens, which an object
    // path would not accept. A fresh token keeps two questions on one connection from sharing a
    // request path.
    const QString token = QStringLiteral("kovi_") + QUuid::createUuid().toString(QUuid::Id128);
    pending->listenAt(requestPathFor(token));
    pending->watchThePortal();
    pending->startDeadline(m_answerDeadline);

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
        // The NUL that QByteArray keeps behind its data is not part of its size and would not be
        // sent. "/tmp" goes out as five bytes.
        folder.append('\0');
        options.insert(QStringLiteral("current_folder"), folder);
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, fileChooserInterface, QStringLiteral("OpenFile"));
    call << request.parentWindow << request.title << options;

    // The question may end and be deleted before the reply to the call is handled; the guard is
    // then null and the reply is ignored.
    QPointer<PendingChoice> guard(pending);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, guard] {
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        watcher->deleteLater();
        if (!guard)
            return;
        // An error reply means that no dialog will answer, so the question ends now and does not
        // wait for the deadline.
        if (reply.isError()) {
            guard->finish({Answer::Outcome::unavailable, {}, reply.error().name() + QStringLiteral(": ")
                                                                  + reply.error().message()});
            return;
        }
        guard->listenAt(reply.value().path());
    });
}

#include "PortalFolderPicker.moc"

#include "moc_PortalFolderPicker.cpp"
