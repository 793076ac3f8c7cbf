#include "platform/DesktopEntries.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

QStringList dataFolders()
{
    QStringList folders;
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    folders.append(QDir::isAbsolutePath(dataHome) ? dataHome : QDir::home().filePath(QStringLiteral(".local/share")));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &folder : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders.append(folder);
    }
    return folders;
}

}

namespace DesktopEntries {

std::optional<QString> find(const QStringList &ids)
{
    for (const QString &folder : dataFolders()) {
        for (const QString &id : ids) {
            const QString path = QDir(folder).filePath(QStringLiteral("applications/") + id + QStringLiteral(".desktop"));
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    return std::nullopt;
}

bool launch(const QString &desktopFile)
{
    return QProcess::startDetached(QStringLiteral("gio"), {QStringLiteral("launch"), desktopFile});
}

}
