#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class SocialDownloadManager;
class UserDefaults;

// What a social downloads screen needs from the application: the queue, the
// media tools, the settings, and the window's and the desktop's services. The
// application installs one set (SocialScreenContext); tests hand their own.
// Any member may be empty: the screen then does without (no toast, no reveal).
struct SocialScreenServices {
    SocialDownloadManager *manager = nullptr;
    UserDefaults *defaults = nullptr;
    // Cheap: file attributes only ("yt-dlp" or "ffmpeg").
    std::function<bool(const QString &tool)> isToolAvailable;
    std::function<QCoro::Task<QString>()> diagnoseAndRepair;
    // The user's download folder, where KoviRadurevava/<platform>/<format> sit.
    std::function<QString()> downloadsRoot;
    std::function<QString()> homeFolder;
    // Whether a browser's cookie store exists that yt-dlp can read for Instagram.
    std::function<bool()> hasBrowserCookies;
    // Calls `changed` on the main thread after every change of the media tools'
    // availability, for as long as `context` lives.
    std::function<void(QObject *context, std::function<void()> changed)> onToolsChanged;
    std::function<void(const QString &message)> showToast;
    // The settings window, where "Usar sessão do navegador" is.
    std::function<void()> openSettings;
    std::function<void(const QUrl &url)> openUrl;
    // True when the file manager was asked to show the file or its folder.
    std::function<bool(const QString &path)> reveal;
    // The problem-report window, with the failure message and the platform name.
    std::function<void(const QString &errorMessage, const QString &source)> reportProblem;
    // The desktop's folder chooser: the start folder and the accept label; the
    // answer is the chosen folder, or nothing when the user cancelled.
    std::function<void(const QString &startFolder, const QString &acceptLabel,
                       std::function<void(std::optional<QString>)> chosen)>
        chooseFolder;
    QUrl instagramHomeURL = QUrl(QStringLiteral("https://www.instagram.com/"));
};
