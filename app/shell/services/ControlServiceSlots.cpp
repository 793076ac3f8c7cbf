#include "shell/services/ControlServiceSlots.h"

#include "control/AppURLIntake.h"
#include "control/ClaudeControlServer.h"
#include "shell/lifecycle/ShellLog.h"

void ClaudeControlServerSlot::setEnabled(bool on, const QString &socketPath)
{
    m_server.setEnabled(on, socketPath);
}

QCoro::Task<> AppURLIntakeSlot::handleOpenURL(QUrl url)
{
    switch (m_intake.handleOpenURL(url)) {
    case AppURLIntake::Outcome::cloudLink:
        qCInfo(koviShellLog, "cloud link received for the link sheet");
        break;
    case AppURLIntake::Outcome::mediaQueued:
        qCInfo(koviShellLog, "media request queued");
        break;
    case AppURLIntake::Outcome::refused:
        // Scheme and host only: the query carries the requester's link.
        qCInfo(koviShellLog, "URL not handled: %s://%s", qUtf8Printable(url.scheme()), qUtf8Printable(url.host()));
        break;
    }
    co_return;
}
