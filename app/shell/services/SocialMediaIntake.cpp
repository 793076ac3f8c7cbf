#include "shell/services/SocialMediaIntake.h"

#include "control/AppURLIntake.h"
#include "social/ChromeBridgeStatusStore.h"
#include "social/SocialDownloadManager.h"

SocialMediaIntake::SocialMediaIntake(std::function<SocialDownloadManager &()> manager,
                                     std::function<ChromeBridgeStatusStore &()> statuses)
    : m_manager(std::move(manager)), m_statuses(std::move(statuses))
{
}

void SocialMediaIntake::enqueueExternal(SocialDownloadItem item)
{
    m_manager().enqueue(std::move(item));
}

void SocialMediaIntake::recordRefused(const RefusedRequest &request)
{
    // A refused request never reached a site or a format: its record says so
    // with the neutral values the requesters know ("Web", MP4, the best quality).
    ChromeBridgeDownloadStatus entry;
    entry.id = request.requestID;
    entry.batchId = request.batchID;
    entry.source = request.source;
    entry.url = request.url;
    entry.title = request.title;
    entry.platform = QStringLiteral("Web");
    entry.format = QStringLiteral("MP4");
    entry.quality = MediaQualities::rawValue(MediaQuality::best);
    entry.status = QStringLiteral("failed");
    entry.progress = 0;
    entry.error = AppURLIntake::refusalText;
    m_statuses().upsertEntry(std::move(entry));
}
