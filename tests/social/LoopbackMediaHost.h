#pragma once

#include "fakes/FakeHttpServer.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kovi::test {

// A three-second MP4 (a test picture and a tone, H.264 and AAC) that `ffmpeg`
// writes into `folder`; its bytes, or nothing when ffmpeg failed.
inline QByteArray makeTestClip(const QString &ffmpeg, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(ffmpeg, {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=duration=3:size=160x120:rate=15"), QStringLiteral("-f"),
                           QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=3"),
                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"),
                           QStringLiteral("aac"), QStringLiteral("-shortest"), QStringLiteral("clip.mp4")});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    QFile file(folder + QStringLiteral("/clip.mp4"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
