#pragma once

#include "shell/services/ExternalControl.h"

class ExternalLinkRequests;

// The application's own URLs as far as they are built: "kovidownloader://link"
// with a Google Drive, Dropbox or OneDrive link goes into the inbox that opens the
// link sheet. Every other URL (media links, malformed requests) is logged by
// scheme and host only, never its query, which carries the requester's link.
class CloudLinkUrlIntake final : public UrlIntake {
public:
    explicit CloudLinkUrlIntake(ExternalLinkRequests &inbox) : m_inbox(inbox) {}
    QCoro::Task<> handleOpenURL(QUrl url) override;

private:
    ExternalLinkRequests &m_inbox;
};
