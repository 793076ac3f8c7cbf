#include "shell/startup/BundledMediaTools.h"

#include "social/BundledToolsManager.h"

void BundledMediaTools::provisionToolsIfNeeded()
{
    m_manager.provisionToolsIfNeeded();
}

MediaTools::YtDlpUpdateResult BundledMediaTools::updateYtDlp(bool force)
{
    switch (m_manager.updateYtDlp(force).kind) {
    case ::YtDlpUpdateResult::Kind::upToDate:
        return YtDlpUpdateResult::upToDate;
    case ::YtDlpUpdateResult::Kind::updated:
        return YtDlpUpdateResult::updated;
    case ::YtDlpUpdateResult::Kind::failed:
        return YtDlpUpdateResult::failed;
    case ::YtDlpUpdateResult::Kind::skipped:
        break;
    }
    return YtDlpUpdateResult::skipped;
}

void BundledMediaTools::verifyToolsInBackground()
{
    m_manager.verifyToolsInBackground();
}

void BundledMediaTools::stopChildProcesses()
{
    m_manager.stopChildProcesses();
}
