#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The desktop's folder chooser, asked over D-Bus through the XDG desktop portal
// (org.freedesktop.portal.FileChooser.OpenFile with "directory" set). A QML
// application has no folder panel of its own, and the portal's dialog is the one
// the user's desktop draws, sandboxed or not.
//
// The call only starts the dialog: the answer comes later as the Response signal
// of the portal's request object, which is listened to before the call so that a
// fast answer is not lost. Calls never block; `done` runs once, on this object's
// thread. Only the portal service's own signal is taken.
//
// A question never waits forever: when the portal leaves the bus (it crashed or
// was restarted, and its dialog with it) or gives no answer within the deadline
// (its dialog is then closed), the question ends as cancelled, with the reason in
// `failure`, so the caller can ask again.
class PortalFolderPicker : public QObject
{
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");

    struct Request {
        QString title;
        QString acceptLabel;
        // The folder the dialog opens in (absolute path); empty: the portal's choice.
        QString startFolder;
        // The parent window's handle as the portal names it ("x11:<hex id>"), or empty.
        QString parentWindow;
    };

    struct Answer {
        enum class Outcome {
            chosen,     // `folder` holds the chosen local folder
            cancelled,  // the user closed the dialog, or it ended without a folder
            unavailable // no portal answered the call: nobody was asked
        };
        Outcome outcome = Outcome::unavailable;
        QString folder;
        // For the log: why the portal was unavailable, or why a question ended as
        // cancelled without the user's answer.
        QString failure;
    };

    // Long enough for any user to pick a folder; only a portal that hangs meets it.
    static constexpr std::chrono::milliseconds defaultAnswerDeadline = std::chrono::minutes(30);

    explicit PortalFolderPicker(QDBusConnection connection, QObject *parent = nullptr,
                                std::chrono::milliseconds answerDeadline = defaultAnswerDeadline);

    void chooseFolder(const Request &request, std::function<void(const Answer &)> done);
    // The same question for screens that only need the folder: `chosen` gets it,
    // or nothing when the user cancelled or nobody could be asked.
    void chooseFolder(const QString &startFolder, const QString &acceptLabel,
                      std::function<void(std::optional<QString>)> chosen);

    // The local path of the first file:// address of a portal result, or empty.
    static QString firstLocalFolder(const QStringList &uris);

    // What the user is told when no chooser answers a question that opened at
    // `folderUsed`: every caller then keeps that folder (and stores nothing), and
    // choosing another needs the desktop's file chooser service.
    static QString unavailableNotice(const QString &folderUsed);
    // Where that notice goes (the main window's toast), once for each question
    // nobody could be asked; nowhere while unset. Main thread.
    static void setUnavailableNoticeSink(std::function<void(const QString &notice)> sink);

private:
    QString requestPathFor(const QString &token) const;

    QDBusConnection m_connection;
    std::chrono::milliseconds m_answerDeadline;
};
