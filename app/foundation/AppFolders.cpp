#include "foundation/AppFolders.h"

#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace AppFolders {
namespace {

// The XDG base folder named by `variable`, by the XDG rules: a relative value
// is ignored. (QStandardPaths would take it relative to the current folder,
// where kovi-mcp, started elsewhere, would never find the files.)
QString xdgBaseFolder(const char *variable, const QString &fallbackInHome)
{
    const QString fromEnvironment = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(fromEnvironment))
        return fromEnvironment;
    return QDir(QDir::homePath()).filePath(fallbackInHome);
}

QString inside(const QString &base, const QString &name)
{
    return QDir(base).filePath(name);
}

// The system's own folders hold tokens' neighbours (history, pending transfers
// with resumable-session addresses): only the owner may enter them.
QString ensurePrivateDirectory(const QString &path)
{
    if (!QFileInfo(path).isDir() && QDir().mkpath(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// kovi-mcp finds the control socket and the data files by the same rule, so
// "~/x" must name one folder for both programs.
QString withHomeExpanded(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString userDownloadFolder()
{
    // The same order as xdg-user-dir: the environment, then user-dirs.dirs
    // (which Qt reads), then the home folder.
    const QString fromEnvironment = qEnvironmentVariable("XDG_DOWNLOAD_DIR");
    if (QDir::isAbsolutePath(fromEnvironment))
        return fromEnvironment;
    const QString fromSystem = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return fromSystem.isEmpty() ? QDir::homePath() : fromSystem;
}

bool isCharacterToSplitAt(QChar character)
{
    return character == QLatin1Char('/') || character == QLatin1Char('\\') || character == QLatin1Char(':')
        || character.category() == QChar::Other_Control;
}

}

QString applicationSupportDirectory()
{
    const QString overridden = qEnvironmentVariable("KOVI_APP_SUPPORT");
    if (!overridden.isEmpty())
        return ensurePrivateDirectory(QDir::cleanPath(withHomeExpanded(overridden)));
    return ensurePrivateDirectory(QDir::cleanPath(
        inside(xdgBaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share")), QLatin1String(folderName))));
}

QString cachesDirectory()
{
    return ensurePrivateDirectory(QDir::cleanPath(
        inside(xdgBaseFolder("XDG_CACHE_HOME", QStringLiteral(".cache")), QLatin1String(folderName))));
}

QString ensureDirectory(const QString &path)
{
    if (!QFileInfo(path).isDir())
        QDir().mkpath(path);
    return path;
}

QString downloadsRoot(const QString &base)
{
    return ensureDirectory(downloadsRootPath(base));
}

QString downloadsRootPath(const QString &base)
{
    return inside(base.isEmpty() ? userDownloadFolder() : base, QLatin1String(folderName));
}

std::optional<QString> storedDownloadFolder(const UserDefaults &defaults)
{
    // Not trimmed: a path of blanks is no absolute path, and so no folder.
    std::optional<QString> stored = defaults.string(SettingKeys::downloadFolder);
    // A relative path would name a folder of whatever the working folder happens to be.
    if (!stored || !QDir::isAbsolutePath(*stored))
        return std::nullopt;
    return stored;
}

std::optional<QString> configuredDownloadFolder(const UserDefaults &defaults)
{
    const std::optional<QString> stored = storedDownloadFolder(defaults);
    if (!stored || !QFileInfo(*stored).isDir())
        return std::nullopt;
    return stored;
}

std::optional<QString> configuredDownloadFolder()
{
    return configuredDownloadFolder(UserDefaults::shared());
}

std::optional<QString> missingConfiguredDownloadFolder(const UserDefaults &defaults)
{
    const std::optional<QString> stored = storedDownloadFolder(defaults);
    if (!stored || QFileInfo(*stored).isDir())
        return std::nullopt;
    return stored;
}

std::optional<QString> missingConfiguredDownloadFolder()
{
    return missingConfiguredDownloadFolder(UserDefaults::shared());
}

QString downloadDirectory()
{
    if (std::optional<QString> configured = configuredDownloadFolder())
        return *configured;
    return downloadsRoot();
}

void ensureSocialFolders()
{
    ensureDirectory(socialDownloadFolder(downloadsRoot(), SocialPlatform::youtube, true));
    ensureDirectory(socialDownloadFolder(downloadsRoot(), SocialPlatform::youtube, false));
}

QString socialDownloadFolder(const QString &downloadsRoot, SocialPlatform platform, bool audioOnly)
{
    const QString platformFolder = inside(downloadsRoot, sanitizedFolderName(SocialPlatforms::folderName(platform)));
    return inside(platformFolder, sanitizedFolderName(audioOnly ? QStringLiteral("MP3") : QStringLiteral("Video")));
}

QString sanitizedFolderName(const QString &text)
{
    QStringList segments;
    QString segment;
    for (const QChar character : text) {
        if (!isCharacterToSplitAt(character)) {
            segment += character;
            continue;
        }
        if (!segment.isEmpty())
            segments << segment;
        segment.clear();
    }
    if (!segment.isEmpty())
        segments << segment;

    const QString joined = segments.join(QLatin1Char('-'));
    const bool onlyDots = std::all_of(joined.cbegin(), joined.cend(),
                                      [](QChar character) { return character == QLatin1Char('.'); });
    if (joined.isEmpty() || onlyDots)
        return QLatin1String(fallbackFolderName);
    return joined;
}

}
