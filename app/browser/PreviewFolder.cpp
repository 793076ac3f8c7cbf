/*
 * Sets up the private preview directory, names new files in it and clears them out. ensure comes
 * first: newFilePath and sweep take a folder path and do not check it again. Those two are tied by
 * filePrefix, since sweep matches on the prefix that newFilePath puts on each name.
 */
#include "browser/PreviewFolder.h"

#include "foundation/AppFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace PreviewFolder {

namespace {

QString defaultParent()
{
    // A relative value, or one that names no existing directory, counts as unset.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(runtime))
        && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QString::fromLocal8Bit(runtime);
    return AppFolders::cachesDirectory();
}

}

std::optional<QString> ensure(const QString &parentOverride)
{
    const QString parent = parentOverride.isEmpty() ? defaultParent() : parentOverride;
    const QString folder = QDir(parent).filePath(QStringLiteral("kovi-preview"));
    const QByteArray path = QFile::encodeName(folder);
    // EEXIST is let through because the folder may remain from an earlier run; the checks below
    // decide whether it is usable.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat info {};
    // lstat looks at the entry itself, so a link to a directory fails S_ISDIR.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    // A folder found with mode 0755, for example, is tightened to 0700 here.
    if ((info.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return std::nullopt;
    return folder;
}

QString newFilePath(const QString &folder, const QString &extension)
{
    QString name = QString::fromLatin1(filePrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    return QDir(folder).filePath(name);
}

void sweep(const QString &folder)
{
    QDirIterator it(folder, {QString::fromLatin1(filePrefix) + QLatin1Char('*')},
                    QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext())
        QFile::remove(it.next());
}

}
