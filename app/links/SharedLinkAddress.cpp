#include "links/SharedLinkAddress.h"

#include "accounts/GoogleAPIKey.h"
#include "foundation/KeychainStore.h"
#include "links/DriveLink.h"
#include "links/LinkMessages.h"
#include "links/OneDriveLink.h"
#include "links/OneDriveShareAPI.h"

#include <QUrl>

namespace SharedLinkAddress {

Services Services::standard()
{
    Services services;
    services.oneDriveDownloadURL = [](QUrl link, std::stop_token stop) {
        return OneDriveShareAPI::shared().downloadURL(std::move(link), std::move(stop));
    };
    services.googleAPIKey = [] { return GoogleAPIKey::effective(KeychainStore::shared()); };
    return services;
}

QCoro::Task<std::optional<LinkOutcome<QString>>> resolve(QString address, Services services, std::stop_token stop)
{
    using Outcome = LinkOutcome<QString>;
    if (const std::optional<QUrl> shareLink = resolveOneDriveLink(address)) {
        auto asking = services.oneDriveDownloadURL(*shareLink, stop);
        const LinkOutcome<QUrl> fresh = co_await asking;
        if (!fresh.ok())
            co_return Outcome::failure(*fresh.error);
        co_return Outcome::success(fresh.value->toString(QUrl::FullyEncoded));
    }
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && isPublicDriveDownloadURL(url)) {
        GoogleAPIKey::InForce key;
        if (services.googleAPIKey) {
            auto reading = services.googleAPIKey();
            key = co_await reading;
        }
        if (!key.value)
            co_return Outcome::failure(PlatformError::typed(QStringLiteral("KoviRadurevava.LinkRadurevava"),
                                                            QStringLiteral("apiKeyMissing"), 0,
                                                            LinkMessages::publicDriveKeyAbsent(key.keyringAnswered)));
        co_return Outcome::success(withPublicAPIKey(url, *key.value).toString(QUrl::FullyEncoded));
    }
    co_return std::nullopt;
}

}
