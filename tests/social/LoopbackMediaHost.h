#pragma once

#include "fakes/FakeHttpServer.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kovi::test {

// A loopback web server of media files as yt-dlp's generic extractor meets them
// on a site: each path with its bytes and content type (an MP4 file, an HLS
// playlist with its segments, a page that embeds a video). The fake server's
// latency and body faults (a throttled body) apply to every answer.
class LoopbackMediaHost {
public:
    LoopbackMediaHost()
    {
        server = std::make_unique<fakes::FakeHttpServer>();
        server->server().Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
            std::shared_ptr<const fakes::ByteSource> body;
            std::string type;
            {
                std::lock_guard lock(mutex);
                const auto found = files.find(request.path);
                if (found == files.end()) {
                    response.status = 404;
                    response.set_content("Not Found", "text/plain");
                    return;
                }
                body = found->second.first;
                type = found->second.second;
            }
            server->sendBody(response, body, 0, body->size(), type);
        });
        server->start();
    }

    // Requests still held by a latency end before the files go.
    ~LoopbackMediaHost() { server->stop(); }

    void add(const std::string &path, const QByteArray &bytes, const std::string &contentType)
    {
        std::lock_guard lock(mutex);
        files[path] = {fakes::bytesOf(bytes.toStdString()), contentType};
    }

    QString url(const std::string &path) const { return QString::fromStdString(server->baseUrl() + path); }

private:
    std::mutex mutex;
    std::map<std::string, std::pair<std::shared_ptr<const fakes::ByteSource>, std::string>> files;

public:
    std::unique_ptr<fakes::FakeHttpServer> server;
};

}
