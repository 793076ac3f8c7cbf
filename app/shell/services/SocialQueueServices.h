#pragma once

#include "shell/services/SocialQueue.h"

#include <functional>

class ChromeBridgeStatusStore;
class SocialDownloadManager;

// The shell's doors to the social queue and to the status entries of outside
// requests: the launch restore and the quit flush reach the real services
// through these. The manager is taken on first use (creating it loads the
// list and fails what a quit interrupted).
class SocialDownloadQueueService final : public SocialQueue {
public:
    explicit SocialDownloadQueueService(std::function<SocialDownloadManager &()> manager);

    QSet<QString> activeExternalRequestIDs() override;
    void flushDownloadList() override;
    void stopChildProcesses() override;

private:
    std::function<SocialDownloadManager &()> m_manager;
};

class ChromeBridgeRequestStatuses final : public ExternalRequestStatuses {
public:
    explicit ChromeBridgeRequestStatuses(std::function<ChromeBridgeStatusStore &()> store);

    int markInterrupted(const QSet<QString> &except) override;
    void flushStatuses() override;

private:
    std::function<ChromeBridgeStatusStore &()> m_store;
};
