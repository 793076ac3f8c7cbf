#include "shell/services/ControlServiceSlots.h"

#include "control/AppURLIntake.h"
#include "control/ClaudeControlServer.h"

void ClaudeControlServerSlot::setEnabled(bool on, const QString &socketPath)
{
    m_server.setEnabled(on, socketPath);
}

QCoro::Task<> AppURLIntakeSlot::handleOpenURL(QUrl url)
{
    m_intake.handleOpenURL(url);
    co_return;
}
