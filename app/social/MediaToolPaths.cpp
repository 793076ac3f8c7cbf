#include "social/MediaToolPaths.h"

#include "BuildConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace MediaToolPaths {

const QStringList &managedToolNames()
{
    static const QStringList names{ytDlp, ffmpeg};
    return names;
}

QString versionArgument(const QString &tool)
{
    return tool == ffmpeg ? QStringLiteral("-version") : QStringLiteral("--version");
}

const QStringList &systemCandidateFolders()
{
    static const QStringList folders{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")};
    return folders;
}

QStringList toolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), toolPATH);
    return environment.toStringList();
}

QString bundledToolsFolder(const QString &executableFolder)
{
    const QString relative = QString::fromUtf8(BuildConfig::bundledToolsFolder);
    for (const QString &base : {executableFolder + QStringLiteral("/.."), executableFolder}) {
        const QString folder = QDir::cleanPath(base + QLatin1Char('/') + relative);
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return {};
}

}
