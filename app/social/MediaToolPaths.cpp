/*
 * Supplies the fixed facts and the child environments for running yt-dlp and ffmpeg. The two
 * environment builders work from opposite ends: one copies all that this process has and overrides
 * PATH, the other starts empty and copies only listed names. The name and folder lists are built
 * once, on first use, and handed out by reference, while the bundled folder is looked up on disk
 * at each call.
 */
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

QStringList minimalToolEnvironment()
{
    static const char *const passedOn[] = {
        "HOME", "TMPDIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
        "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
        "http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY",
        "SSL_CERT_FILE", "SSL_CERT_DIR"};
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    QStringList environment;
    for (const char *name : passedOn) {
        const QString key = QString::fromLatin1(name);
        // A variable that is not set stays absent instead of reaching the tool as "NAME=", which a
        // program may read differently.
        if (inherited.contains(key))
            environment.append(key + QLatin1Char('=') + inherited.value(key));
    }
    // None of these names is in the list above, so no variable is given twice.
    environment << QStringLiteral("PATH=") + toolPATH << QStringLiteral("LC_ALL=C.UTF-8")
                << QStringLiteral("LANG=C.UTF-8") << QStringLiteral("PYTHONNOUSERSITE=1")
                << QStringLiteral("PYTHONIOENCODING=utf-8");
    return environment;
}

QString bundledToolsFolder(const QString &executableFolder)
{
    const QString relative = QString::fromUtf8(BuildConfig::bundledToolsFolder);
    // The installed layout is tried first: from "/usr/bin" the base "/usr/bin/.." is folded by
    // cleanPath to "/usr" before the lookup.
    for (const QString &base : {executableFolder + QStringLiteral("/.."), executableFolder}) {
        const QString folder = QDir::cleanPath(base + QLatin1Char('/') + relative);
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return {};
}

}
