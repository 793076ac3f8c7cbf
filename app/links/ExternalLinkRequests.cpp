#include "links/ExternalLinkRequests.h"

#include "links/DriveLink.h"
#include "links/DropboxLink.h"
#include "links/LinkQueryItems.h"
#include "links/OneDriveLink.h"

ExternalLinkRequests &ExternalLinkRequests::shared()
{
    static ExternalLinkRequests *inbox = new ExternalLinkRequests;
    return *inbox;
}

void ExternalLinkRequests::setPendingLink(std::optional<QString> link)
{
    // Every arrival is announced, also the same text again: a link sent twice
    // opens the sheet twice, as the sender asked.
    if (!link && !m_pendingLink)
        return;
    m_pendingLink = std::move(link);
    Q_EMIT pendingLinkChanged();
}

std::optional<QString> ExternalLinkRequests::cloudLinkOf(const QUrl &schemeURL)
{
    if (schemeURL.scheme().toLower() != QLatin1String("kovidownloader") || schemeURL.host().toLower() != QLatin1String("link"))
        return std::nullopt;
    for (const LinkQueryItems::Item &item : LinkQueryItems::of(schemeURL)) {
        if (item.name != QLatin1String("url"))
            continue;
        const QString link = item.value.value_or(QString());
        if (!isSupportedCloudLink(link))
            return std::nullopt;
        return link;
    }
    return std::nullopt;
}

bool ExternalLinkRequests::receive(const QUrl &schemeURL)
{
    const std::optional<QString> link = cloudLinkOf(schemeURL);
    if (!link)
        return false;
    setPendingLink(*link);
    return true;
}

bool isSupportedCloudLink(const QString &text)
{
    if (DriveLink::parse(text).kind != DriveLink::Kind::unknown)
        return true;
    if (DropboxLink::normalizeDropboxURL(text))
        return true;
    return normalizeOneDriveURL(text).has_value();
}

#include "moc_ExternalLinkRequests.cpp"
