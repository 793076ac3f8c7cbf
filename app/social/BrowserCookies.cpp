/*
 * Turns the user's permission into the yt-dlp option that names a browser.
 * browserCookieArguments() walks browserOrder() and stops at the first name for which
 * cookieStorePath() finds an existing path; the store itself is not opened here.
 * withoutBrowserCookies() takes that option and its value out of an argument list again.
 */
#include "social/BrowserCookies.h"

#include "foundation/Preferences.h"
#include "foundation/SettingKeys.h"

#include <QDir>
#include <QFileInfo>

namespace BrowserCookies {
namespace {

const QString cookiesOption = QStringLiteral("--cookies-from-browser");

// The profile folder of each Chromium-based browser, under the configuration folder.
std::optional<QString> chromiumProfileFolder(const QString &browser)
{
    if (browser == QLatin1String("chrome"))
        return QStringLiteral("google-chrome");
    if (browser == QLatin1String("chromium"))
        return QStringLiteral("chromium");
    if (browser == QLatin1String("brave"))
        return QStringLiteral("BraveSoftware/Brave-Browser");
    return std::nullopt;
}

std::optional<QString> existing(const QString &path)
{
    return QFileInfo::exists(path) ? std::optional<QString>(path) : std::nullopt;
}

std::optional<QString> firefoxStore(const QString &home)
{
    const QDir profiles(home + QStringLiteral("/.mozilla/firefox"));
    // In the order the folder lists them, as yt-dlp and the user's browser keep them.
    const QStringList entries = profiles.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    for (const QString &entry : entries) {
        // The first matching profile decides: if it has no cookies.sqlite the result is empty, and
        // later profiles are not tried.
        if (entry.endsWith(QLatin1String(".default-release")) || entry.endsWith(QLatin1String(".default")))
            return existing(profiles.filePath(entry) + QStringLiteral("/cookies.sqlite"));
    }
    return std::nullopt;
}

}

Folders Folders::ofThisUser()
{
    Folders folders;
    folders.home = QDir::homePath();
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset, empty or relative value is not an absolute path, so each of them falls back to
    // .config in the home folder.
    folders.config = QDir::isAbsolutePath(configured) ? configured : folders.home + QStringLiteral("/.config");
    return folders;
}

const QStringList &browserOrder()
{
    static const QStringList order{QStringLiteral("chrome"), QStringLiteral("chromium"), QStringLiteral("firefox"),
                                   QStringLiteral("brave")};
    return order;
}

std::optional<QString> cookieStorePath(const QString &browser, const Folders &folders)
{
    // Firefox is looked up from the home folder, so XDG_CONFIG_HOME has no effect on it.
    if (browser == QLatin1String("firefox"))
        return firefoxStore(folders.home);
    const std::optional<QString> profile = chromiumProfileFolder(browser);
    if (!profile)
        return std::nullopt;
    // With config "/home/u/.config", "brave" gives
    // "/home/u/.config/BraveSoftware/Brave-Browser/Default/". Network/Cookies is tried first and
    // wins when both files exist.
    const QString base = folders.config + QLatin1Char('/') + *profile + QStringLiteral("/Default/");
    if (const std::optional<QString> current = existing(base + QStringLiteral("Network/Cookies")))
        return current;
    return existing(base + QStringLiteral("Cookies"));
}

QStringList browserCookieArguments(const UserDefaults &defaults, const Folders &folders)
{
    if (!Preferences::boolean(SettingKeys::allowBrowserCookies, defaults))
        return {};
    for (const QString &browser : browserOrder()) {
        if (cookieStorePath(browser, folders))
            return {cookiesOption, browser};
    }
    return {};
}

QStringList withoutBrowserCookies(QStringList arguments)
{
    const qsizetype at = arguments.indexOf(cookiesOption);
    // For {"-f", "best", "--cookies-from-browser", "firefox"} the option is at 2 and 3 < 4, so
    // elements 2 and 3 go. Only the first occurrence is removed.
    if (at >= 0 && at + 1 < arguments.size())
        arguments.remove(at, 2);
    return arguments;
}

}
