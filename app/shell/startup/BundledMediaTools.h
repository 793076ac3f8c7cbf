#pragma once

#include "shell/services/SocialQueue.h"

class BundledToolsManager;

// The shell's media tools: launch provisioning, the daily yt-dlp update check
// (at launch and after each wake) with the background verification, and the
// stop at quit, all served by the one BundledToolsManager.
class BundledMediaTools final : public MediaTools {
public:
    explicit BundledMediaTools(BundledToolsManager &manager) : m_manager(manager) {}

    void provisionToolsIfNeeded() override;
    YtDlpUpdateResult updateYtDlp(bool force) override;
    void verifyToolsInBackground() override;
    void stopChildProcesses() override;

private:
    BundledToolsManager &m_manager;
};
