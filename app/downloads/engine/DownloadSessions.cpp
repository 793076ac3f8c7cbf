#include "downloads/engine/DownloadSessions.h"

#include "downloads/engine/ShareLinkResponseCheck.h"

HttpSessionConfig downloadSessionConfiguration(const QString &name)
{
    HttpSessionConfig config;
    config.name = name;
    config.maxConnectionsPerHost = 24;
    config.idleTimeout = std::chrono::seconds(300);
    config.totalTimeout = std::chrono::hours(48);
    config.waitsForConnectivity = true;
    config.responseHeadCheck = shareLinkResponseJudgement;
    return config;
}
