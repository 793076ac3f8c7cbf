#include "platform/FileManagerReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

// The application's life log: a reveal that falls back to opening the folder is
// told there, as the shell's other desktop hand-overs are.
Q_LOGGING_CATEGORY(lcFileManagerReveal, "com.brenvald.KoviRadurevava.lifecycle", QtInfoMsg)

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
constexpr int fileManagerTimeoutMs = 3000;

}

FileManagerReveal &FileManagerReveal::shared()
{
    static FileManagerReveal *instance = new FileManagerReveal(QDBusConnection::sessionBus());
    return *instance;
}

FileManagerReveal::FileManagerReveal(QDBusConnection sessionBus, FolderOpener openFolder, QObject *parent)
    : QObject(parent), m_bus(std::move(sessionBus)), m_openFolder(std::move(openFolder))
{
    if (!m_openFolder)
        m_openFolder = &FileManagerReveal::openFolderWithXdgOpen;
}

bool FileManagerReveal::openFolderWithXdgOpen(const QUrl &folder)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {folder.toString(QUrl::FullyEncoded)});
}

bool FileManagerReveal::revealInFinder(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return false;
    return revealInFinder(*path);
}

bool FileManagerReveal::revealInFinder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo item(path);
    if (item.exists() || item.isSymLink()) {
        const QString absolute = item.absoluteFilePath();
        if (!m_bus.isConnected()) {
            openParent(absolute);
            return true;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerService,
                                                           QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, fileManagerTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, absolute](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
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
    openParent(item.absoluteFilePath());
    return true;
}

void FileManagerReveal::openParent(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        return;
    m_openFolder(QUrl::fromLocalFile(folder));
    Q_EMIT revealed(path, QStringLiteral("folderOpened"));
}

bool revealInFinder(const std::optional<QString> &path)
{
    return FileManagerReveal::shared().revealInFinder(path);
}

#include "moc_FileManagerReveal.cpp"
