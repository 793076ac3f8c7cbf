#pragma once

#include "links/LinkOutcome.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>

// One item behind a OneDrive consumer share link.
struct OneDriveShareItem {
    QString name; // never empty
    std::optional<qint64> size;
    std::optional<QString> mimeType;
    bool isFolder = false;
    std::optional<QUrl> downloadURL; // always https; short-lived
    bool operator==(const OneDriveShareItem &) const = default;
};

// Reads a OneDrive consumer share link without any account, as OneDrive's own web
// page does: an anonymous share token from the share-token endpoint (kept until
// ten minutes before it expires, twelve hours at most), then the shared item from
// the shares endpoint. The link resolver builds its preview from the item; the
// download queue asks for a fresh download address just before it downloads.
// Failures are OneDriveShareError values (their texts are the user's) or the
// transport's own errors. Main thread; every request waits 12 s of silence and
// 24 s in all at most.
class OneDriveShareAPI {
public:
    // Sends one request and gives its answer (any status), or the transport failure.
    using Fetch = std::function<QCoro::Task<LinkOutcome<HttpResponse>>(HttpRequest, std::stop_token)>;

    struct Services {
        Fetch fetch;
        std::function<QDateTime()> now;
        // Told about answers of a shape the client does not understand and about
        // outages, with the HTTP status behind them.
        std::function<void(const PlatformError &error, int status)> report;
        // The public client id that the token request names (a configuration
        // value); nothing when this installation has none.
        std::function<std::optional<QString>()> appID;

        static Services standard();
    };

    static OneDriveShareAPI &shared();
    explicit OneDriveShareAPI(Services services);

    // The shared item. Outages and unreadable answers are reported first.
    QCoro::Task<LinkOutcome<OneDriveShareItem>> resolve(QUrl link, std::stop_token stop = {});
    // The item's download address: a folder and a file without one fail.
    QCoro::Task<LinkOutcome<QUrl>> downloadURL(QUrl link, std::stop_token stop = {});

    // The shares-endpoint address of a link: "u!" and the link's URL-safe Base64
    // without padding.
    static QUrl sharesURL(const QUrl &link);

private:
    QCoro::Task<LinkOutcome<OneDriveShareItem>> fetchItem(QUrl link, bool allowTokenRetry, std::stop_token stop);
    QCoro::Task<LinkOutcome<QString>> accessToken(std::stop_token stop);
    QCoro::Task<LinkOutcome<HttpResponse>> perform(HttpRequest request, std::stop_token stop);

    struct CachedToken {
        QString text;
        QDateTime usableUntil;
    };

    Services m_services;
    std::optional<CachedToken> m_token;
};

// The item of a 2xx shares reply, or the apiChanged failure it amounts to.
LinkOutcome<OneDriveShareItem> parseOneDriveShareItem(const QByteArray &body);

// The token and until when to use it, from a 2xx token reply read at `now`.
struct OneDriveShareToken {
    QString text;
    QDateTime usableUntil;
};
LinkOutcome<OneDriveShareToken> parseOneDriveShareToken(const QByteArray &body, const QDateTime &now);

// The default fetch: the process-wide session, redirects followed (https only,
// "Authorization" never sent to another host), 12 s of silence, 24 s in all.
QCoro::Task<LinkOutcome<HttpResponse>> fetchShareResponse(HttpRequest request, std::stop_token stop);

// The default report: outages and unreadable answers, each reason once per run.
void reportOneDriveShareFailure(const PlatformError &error, int status);
