#pragma once

#include "control/ExternalMediaQueue.h"

#include <functional>

class ChromeBridgeStatusStore;
class SocialDownloadManager;

// The URL intake's door to the social queue and to the status records that
// outside requesters read: a media link it takes joins the queue by the queue's
// own add sequence (first in the list, its record "queued", then the queue
// runs), and a request it refuses leaves a failed record under the requester's
// id. Both services are taken on first use. Main thread only.
class SocialMediaIntake final : public ExternalMediaQueue {
public:
    SocialMediaIntake(std::function<SocialDownloadManager &()> manager,
                      std::function<ChromeBridgeStatusStore &()> statuses);

    void enqueueExternal(SocialDownloadItem item) override;
    void recordRefused(const RefusedRequest &request) override;

private:
    std::function<SocialDownloadManager &()> m_manager;
    std::function<ChromeBridgeStatusStore &()> m_statuses;
};
