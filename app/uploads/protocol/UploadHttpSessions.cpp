#include "uploads/protocol/UploadHttpSessions.h"

#include "platform/http/HttpSession.h"

#include <chrono>

namespace UploadHttpSessions {

namespace {

HttpSessionConfig configNamed(const char *name)
{
    HttpSessionConfig config;
    config.name = QString::fromLatin1(name);
    config.maxConnectionsPerHost = 8;
    config.idleTimeout = std::chrono::seconds(300);
    config.totalTimeout = std::chrono::seconds(14400);
    return config;
}

}

HttpSession &upload()
{
    static HttpSession session(configNamed("http-upload"));
    return session;
}

HttpSession &simple()
{
    static HttpSession session(configNamed("http-upload-s"));
    return session;
}

}
