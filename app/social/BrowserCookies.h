#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class UserDefaults;

// For Instagram links yt-dlp may read the cookies of one installed browser when
// the user allows it in Settings (kovi.privacy.allowBrowserCookies). The browser
// is the first, in a fixed order, whose cookie store exists in its Linux profile
// folder; yt-dlp itself reads the store. Nothing is cached: each run looks again.
// Reads only files and settings; any thread.
namespace BrowserCookies {

// Where the stores are looked for: the home folder and the configuration folder
// ($XDG_CONFIG_HOME, else ~/.config).
struct Folders {
    QString home;
    QString config;

    static Folders ofThisUser();
};

// The browser words in the order they are tried, as yt-dlp names them.
const QStringList &browserOrder();

// The cookie store of `browser` that exists, or nothing (unknown browser, no
// store on disk). Chromium-based browsers keep it in "Default/Network/Cookies"
// (since Chromium 96) or "Default/Cookies"; Firefox in the first profile whose
// folder name ends with ".default-release" or ".default".
std::optional<QString> cookieStorePath(const QString &browser, const Folders &folders);

// Empty with the setting off or no store found; else "--cookies-from-browser"
// and the browser word.
QStringList browserCookieArguments(const UserDefaults &defaults, const Folders &folders = Folders::ofThisUser());

// `arguments` without "--cookies-from-browser" and the word after it (when the
// option is there and is not the last element).
QStringList withoutBrowserCookies(QStringList arguments);

}
