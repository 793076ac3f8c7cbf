#include "shell/services/CloudLinkUrlIntake.h"

#include "links/ExternalLinkRequests.h"
#include "shell/lifecycle/ShellLog.h"

QCoro::Task<> CloudLinkUrlIntake::handleOpenURL(QUrl url)
{
    if (m_inbox.receive(url)) {
        qCInfo(koviShellLog, "cloud link received for the link sheet");
        co_return;
    }
    qCInfo(koviShellLog, "URL not handled: %s://%s", qUtf8Printable(url.scheme()), qUtf8Printable(url.host()));
    co_return;
}
