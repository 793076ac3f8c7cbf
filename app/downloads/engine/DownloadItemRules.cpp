#include "downloads/engine/DownloadItemRules.h"

#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "links/GoogleExportFormat.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include <limits>
#include <sys/stat.h>

std::optional<qint64> int64FromDecimalText(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, which reaches the 64-bit minimum too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        return -value;
    }
    return value;
}

qint64 expectedDownloadBytes(const DriveFile &file)
{
    if (isGoogleNativeMimeType(file.mimeType))
        return 0;
    return int64FromDecimalText(file.size.value_or(QStringLiteral("0"))).value_or(0);
}

EntryType downloadEntryType(const DriveFile &file)
{
    const QString service = file.sourceService.value_or(QString()).toLower();
    if (service == QLatin1String("dropbox"))
        return EntryType::dropboxDownload();
    if (service == QLatin1String("onedrive"))
        return EntryType::oneDriveDownload();
    return EntryType::driveDownload();
}

DownloadOpener DownloadOpener::system()
{
    return {[](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); },
            [](const QString &path) {
                QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
            }};
}

bool isSafeToAutoOpen(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return false;
    const QMimeDatabase database;
    // By content and name together: a script named ".pdf" is still a script.
    const QMimeType byContent = database.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    const QMimeType byName = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    static const char *const launchable[] = {
        "application/x-executable", "application/x-sharedlib", "application/x-shellscript", "application/x-desktop",
        "application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi", "application/java-archive",
        "application/x-java-archive", "application/vnd.microsoft.portable-executable", "application/x-perl",
        "text/x-python", "text/x-python3", "application/x-ruby", "text/javascript", "application/javascript",
        "application/x-php", "application/vnd.debian.binary-package", "application/x-rpm",
        "application/vnd.appimage", "application/x-iso9660-appimage", "application/x-flatpak",
        "text/html", "application/xhtml+xml",
    };
    const auto launches = [&](const QMimeType &type) {
        for (const char *name : launchable) {
            if (type.inherits(QLatin1String(name)))
                return true;
        }
        return false;
    };
    const auto document = [](const QMimeType &type) {
        const QString name = type.name();
        return name.startsWith(QLatin1String("image/")) || name.startsWith(QLatin1String("audio/"))
            || name.startsWith(QLatin1String("video/")) || name == QLatin1String("application/pdf")
            || name == QLatin1String("text/plain") || name == QLatin1String("text/csv")
            || name == QLatin1String("text/markdown") || name == QLatin1String("application/rtf")
            || name == QLatin1String("application/epub+zip") || name == QLatin1String("application/msword")
            || name.startsWith(QLatin1String("application/vnd.openxmlformats-officedocument."))
            || name.startsWith(QLatin1String("application/vnd.oasis.opendocument."))
            || name.startsWith(QLatin1String("application/vnd.ms-"));
    };
    if (launches(byContent) || launches(byName))
        return false;
    // Office documents are zip files by content; their name says what they are.
    return document(byName) && (document(byContent) || byContent.name() == QLatin1String("application/zip")
                                || byContent.name() == QLatin1String("application/octet-stream")
                                || byContent.inherits(QStringLiteral("text/plain")) || byContent == byName);
}

AutoOpenAction autoOpenDownloadedFile(const QString &path, const UserDefaults &defaults, const DownloadOpener &opener)
{
    // Only a stored true counts; an absent key or any other value does nothing.
    if (defaults.boolean(SettingKeys::autoOpenFile) != std::optional<bool>(true))
        return AutoOpenAction::none;
    if (isSafeToAutoOpen(path)) {
        if (opener.open)
            opener.open(path);
        return AutoOpenAction::opened;
    }
    if (opener.reveal)
        opener.reveal(path);
    return AutoOpenAction::revealed;
}
