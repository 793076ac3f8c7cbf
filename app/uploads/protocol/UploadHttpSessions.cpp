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
    // Offline, a request waits for the network (within its total time) at the gate
    // the network monitor keeps, as downloads do, instead of failing at once and
    // spending an attempt of the upload on every try.
    config.waitsForConnectivity = true;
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
