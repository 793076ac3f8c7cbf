#pragma once

#include "accounts/GoogleAPIKey.h"
#include "links/LinkOutcome.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>

// The address a queued share-link file is fetched from, worked out just before
// each attempt: a OneDrive share link becomes a fresh download address from the
// anonymous share lookup (the one a preview saw expires), and a public Drive
// file gets the API key, which no record ever holds. Every other address needs
// nothing (no value). Main thread.
namespace SharedLinkAddress {

struct Services {
    std::function<QCoro::Task<LinkOutcome<QUrl>>(QUrl shareLink, std::stop_token stop)> oneDriveDownloadURL;
    std::function<QCoro::Task<GoogleAPIKey::InForce>()> googleAPIKey;

    // The shared OneDrive client and the key in force (GoogleAPIKey::effective).
    static Services standard();
};

QCoro::Task<std::optional<LinkOutcome<QString>>> resolve(QString address, Services services, std::stop_token stop);

}
