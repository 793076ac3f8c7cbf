#include "shell/services/SocialQueueServices.h"

#include "social/ChromeBridgeStatusStore.h"
#include "social/SocialDownloadManager.h"

SocialDownloadQueueService::SocialDownloadQueueService(std::function<SocialDownloadManager &()> manager)
    : m_manager(std::move(manager))
{
}

QSet<QString> SocialDownloadQueueService::activeExternalRequestIDs()
{
    return m_manager().activeExternalRequestIDs();
}

void SocialDownloadQueueService::flushDownloadList()
{
    m_manager().flushDownloadList();
}

void SocialDownloadQueueService::stopChildProcesses()
{
    m_manager().stopChildProcesses();
}

ChromeBridgeRequestStatuses::ChromeBridgeRequestStatuses(std::function<ChromeBridgeStatusStore &()> store)
    : m_store(std::move(store))
{
}

int ChromeBridgeRequestStatuses::markInterrupted(const QSet<QString> &except)
{
    return m_store().markInterrupted(except);
}

void ChromeBridgeRequestStatuses::flushStatuses()
{
    m_store().flush();
}
