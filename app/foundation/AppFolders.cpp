#include "foundation/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppFolders {
namespace {

QString firstOrTemporary(QStandardPaths::StandardLocation location)
{
    const QString base = QStandardPaths::writableLocation(location);
    return base.isEmpty() ? QDir::tempPath() : base;
}

}

QString applicationSupportDirectory()
{
    const QString overridden = qEnvironmentVariable("KOVI_APP_SUPPORT");
    if (!overridden.isEmpty())
        return ensureDirectory(QDir::cleanPath(overridden));
    return ensureDirectory(firstOrTemporary(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
                           + QLatin1String(folderName));
}

QString cachesDirectory()
{
    return ensureDirectory(firstOrTemporary(QStandardPaths::GenericCacheLocation) + QLatin1Char('/')
                           + QLatin1String(folderName));
}

QString ensureDirectory(const QString &path)
{
    if (!QFileInfo(path).isDir() && QDir().mkpath(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

}
