#pragma once

#include "social/SocialMediaEngine.h"
#include "social/YtDlpService.h"

#include <QSet>

#include <memory>
#include <mutex>

class BundledToolsManager;

// The social queue's engine over the managed tools: the process's yt-dlp
// runner settings with every started process group remembered, so that the
// quit can end whatever is still running.
class YtDlpSocialEngine final : public SocialMediaEngine {
public:
    static YtDlpSocialEngine &shared();

    // `setup.onStarted` is kept and also called.
    YtDlpSocialEngine(BundledToolsManager &tools, YtDlpService::Setup setup);

    QCoro::Task<void> updateYtDlp() override;
    QCoro::Task<YtDlpResult<MediaInfo>> fetchInfo(QString text, std::stop_token stop) override;
    QCoro::Task<std::optional<QString>> probeFileName(SocialDownloadItem item, std::stop_token stop) override;
    QCoro::Task<YtDlpResult<QString>> download(SocialDownloadItem item,
                                               std::function<void(const YtDlpProgress &)> onProgress,
                                               std::stop_token stop) override;
    bool isToolAvailable(const QString &tool) const override;
    QCoro::Task<void> diagnoseAndRepair() override;
    void stopChildProcesses() override;

private:
    struct StartedGroups {
        std::mutex mutex;
        QSet<pid_t> groups;
    };

    BundledToolsManager &m_tools;
    std::shared_ptr<StartedGroups> m_started = std::make_shared<StartedGroups>();
    std::unique_ptr<YtDlpService> m_runner;
};
