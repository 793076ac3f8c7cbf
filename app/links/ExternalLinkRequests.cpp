#include "links/ExternalLinkRequests.h"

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
