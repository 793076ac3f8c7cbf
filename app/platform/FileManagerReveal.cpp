/*
 * Asks the file manager over D-Bus to select an item and falls back to opening the folder that
 * holds it. revealInFinder chooses the way, and its result says only that an attempt was begun;
 * revealed and couldNotReveal carry the outcome. openParent serves as the fallback for a missing
 * bus connection, an error reply and an item that is gone. It works through the opener given to
 * the constructor, so xdg-open can be replaced without touching the rest.
 */
#include "platform/FileManagerReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>

// The application's life log: a reveal that falls back to opening the folder is
// told there, as the shell's other desktop hand-overs are.
Q_LOGGING_CATEGORY(lcFileManagerReveal, "com.brenvald.KoviRadurevava.lifecycle", QtInfoMsg)

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
// Past this limit the call ends as an error and the folder is opened instead; Qt's default would
// keep the user waiting far longer.
constexpr int fileManagerTimeoutMs = 3000;

}

FileManagerReveal &FileManagerReveal::shared()
{
    // Created on the first call and never deleted, so no destructor runs during static teardown.
    // The first caller's thread becomes the object's thread.
    static FileManagerReveal *instance = new FileManagerReveal(QDBusConnection::sessionBus());
    return *instance;
}

FileManagerReveal::FileManagerReveal(QDBusConnection sessionBus, FolderOpener openFolder, QObject *parent)
    : QObject(parent), m_bus(std::move(sessionBus)), m_openFolder(std::move(openFolder))
{
    // Calling an empty std::function throws, so openParent relies on an opener being set here.
    if (!m_openFolder) {
        m_openFolder = [](const QUrl &folder, std::function<void(bool opened)> finished) {
            openFolderWithXdgOpen(folder, std::move(finished));
        };
    }
}

bool FileManagerReveal::openFolderWithXdgOpen(const QUrl &folder, std::function<void(bool opened)> finished)
{
    // A child of no object: a file manager that xdg-open runs in its place may
    // outlive any window, and is never stopped when one goes.
    auto *process = new QProcess;
    process->setProgram(QStringLiteral("xdg-open"));
    // No shell is involved, so the URI needs no quoting; a folder named "a b" travels as a%20b.
    process->setArguments({folder.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Connected before the start, so that even a very short run is noticed.
    QObject::connect(process, &QProcess::finished, process,
                     [process, finished](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // Both conditions are needed, because the exit code means nothing after a
                         // crash.
                         if (finished)
                             finished(status == QProcess::NormalExit && exitCode == 0);
                     });
    process->start();
    // A process that never started emits no finished signal, so it is deleted and reported here.
    // The callback then runs before this function returns.
    if (!process->waitForStarted()) {
        delete process;
        if (finished)
            finished(false);
        return false;
    }
    return true;
}

QString FileManagerReveal::notShownText(const QString &folder)
{
    return QStringLiteral("Nenhum gerenciador de arquivos abriu a pasta %1.").arg(folder);
}

bool FileManagerReveal::revealInFinder(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return false;
    // Dereferencing selects the QString overload, so this does not call itself.
    return revealInFinder(*path);
}

bool FileManagerReveal::revealInFinder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo item(path);
    // exists follows links and is false for a dangling one; the second test lets the link itself
    // be selected.
    if (item.exists() || item.isSymLink()) {
        const QString absolute = item.absoluteFilePath();
        if (!m_bus.isConnected()) {
            openParent(absolute);
            return true;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerService,
                                                           QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
        // The watcher is a child of this object, so a reply arriving after its destruction is
        // dropped.
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, fileManagerTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, absolute](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            // Covers an absent service, a refused call and the timeout alike.
            if (finished->isError()) {
                qCInfo(lcFileManagerReveal, "no file manager answered (%s): opening the folder",
                       qUtf8Printable(finished->error().name()));
                openParent(absolute);
                return;
            }
            Q_EMIT revealed(absolute, QStringLiteral("selected"));
        });
        return true;
    }
    const QFileInfo parent(item.absolutePath());
    if (!parent.isDir())
        return false;
    // Takes the item's path, not the folder's, because openParent strips the last component
    // itself: a deleted /home/u/a.txt opens /home/u.
    openParent(item.absoluteFilePath());
    return true;
}

void FileManagerReveal::openParent(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        return;
    // The opener may finish after this object is gone; the QPointer then reads as null and nothing
    // is emitted.
    QPointer<FileManagerReveal> self(this);
    m_openFolder(QUrl::fromLocalFile(folder), [self, path, folder](bool opened) {
        if (!self)
            return;
        if (opened) {
            Q_EMIT self->revealed(path, QStringLiteral("folderOpened"));
            return;
        }
        qCInfo(lcFileManagerReveal, "no program opened the folder of a reveal");
        Q_EMIT self->couldNotReveal(path, notShownText(folder));
    });
}

// The outcome is signalled by the shared instance, so listeners must connect to that one.
bool revealInFinder(const std::optional<QString> &path)
{
    return FileManagerReveal::shared().revealInFinder(path);
}

#include "moc_FileManagerReveal.cpp"
