#pragma once

#include "control/ExternalMediaQueue.h"
#include "foundation/SocialPlatform.h"
#include "social/MediaFormat.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class ExternalLinkRequests;
class UserDefaults;

// The handler of the application's own URLs (kovidownloader://), sent by the
// browser extension and by kovi-mcp. "link" hands a Google Drive, Dropbox or
// OneDrive link to the link sheet's inbox, where the user confirms it;
// "download", "social" or the path "/download" queues a link of YouTube,
// Instagram, TikTok or X as a social download. Everything else is refused
// quietly: a requester that gave an id finds a failed status record, and a
// breadcrumb (never holding the link or a query value) goes to the reporter.
//
// Anyone can open such a URL, so it is taken with care: each query value is
// capped and must be one line, the link must be a web address of one of the
// four sites, and the user sees every request that was taken (the window comes
// to the front once and one short notice sums up a burst of requests).
// Main thread only.
class AppURLIntake : public QObject {
    Q_OBJECT
public:
    struct Services {
        ExternalLinkRequests &links;
        ExternalMediaQueue *media = nullptr; // none: media requests are refused
        const UserDefaults *defaults = nullptr;
        std::function<void()> bringToFront = [] {};
        // A short notice for the user (the window's toast).
        std::function<void(const QString &)> announce = [](const QString &) {};
    };

    // Longer query values count as absent.
    static constexpr qsizetype longestValue = 4096;
    // Requests closer together than this come to the user as one.
    static constexpr int noticeWindowMs = 1500;
    static inline const QString refusalText = QStringLiteral("URL externa não suportada");
    static inline const QString breadcrumbCategory = QStringLiteral("chrome-extension");

    explicit AppURLIntake(Services services, QObject *parent = nullptr);

    enum class Outcome { cloudLink, mediaQueued, refused };
    Outcome handleOpenURL(const QUrl &url);
    // The window's side, once there is a window: raising it and its notices.
    void setWindowHooks(std::function<void()> bringToFront, std::function<void(const QString &)> announce);

    // The first item named exactly `name`, trimmed; none when absent, without "=",
    // longer than longestValue or holding a line break or control character.
    static std::optional<QString> queryValue(const QUrl &url, const QString &name);
    static bool isMediaRequest(const QUrl &url);
    // The lower-case host of a web link of one of the four sites, or none.
    static std::optional<QString> supportedSocialHost(const QString &link);
    static bool isSupportedSocialHost(const QString &host);
    static bool isAudioFormat(const std::optional<QString> &value);
    static MediaQuality qualityFromQuery(const std::optional<QString> &value);
    // The configured download folder itself, else KoviRadurevava/<platform>/<MP3|Video>
    // in the user's download folder (created).
    static QString destinationSubfolder(SocialPlatform platform, bool audio, const UserDefaults *defaults);

Q_SIGNALS:
    void mediaRequestQueued();

private:
    bool forwardCloudLink(const QUrl &url);
    void enqueueMediaRequest(const QUrl &url, const QString &link);
    void recordUnsupportedRequest(const QUrl &url);
    void noticeTaken(bool media);
    void leaveBreadcrumb(const QString &message);

    Services m_services;
    QTimer m_noticeWindow;
    int m_mediaInWindow = 0;
    bool m_raisedInWindow = false;
};
