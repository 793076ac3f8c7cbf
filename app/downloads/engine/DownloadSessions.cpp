#include "downloads/engine/DownloadSessions.h"

HttpSessionConfig downloadSessionConfiguration(const QString &name)
{
    HttpSessionConfig config;
    config.name = name;
    config.maxConnectionsPerHost = 24;
    config.idleTimeout = std::chrono::seconds(300);
    config.totalTimeout = std::chrono::hours(48);
    config.waitsForConnectivity = true;
    return config;
}
