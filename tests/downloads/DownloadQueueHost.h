/*
 * Serves in-memory files over HTTP and can stall responses at one shared gate, so a test decides
 * when downloads move on. A test adds content, picks a hold and starts downloads; serve() then
 * looks the name up, records the request, works out the byte range and sends the body at once or
 * in two parts. Handlers run on server threads while the test reads the records, so the lists and
 * maps are used under m_mutex and the hold mode is atomic. linkFile() builds the DriveFile that
 * points a download at this host.
 */
#pragma once

// A file host for queue tests: direct links "<base>/arquivo/<name>" that wait at
// a gate before their body, or halfway through it, so a test holds downloads in
// flight; it keeps the order in which requests arrived and the most requests of
// one file ever in flight at once (a second run of one task shows there).

#include "fakes/FakeHttpServer.h"

#include <QString>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kovi::test {

class DownloadQueueHost {
public:
    enum class Hold { none, beforeBody, midBody };

    DownloadQueueHost()
    {
        // The captured group stops at a slash, so a name that contains one never reaches serve().
        server.server().Get(R"(/arquivo/([^/]+))", [this](const httplib::Request &request, httplib::Response &response) {
            serve(request, response);
        });
    }
    // Stops the server first: its handler uses m_mutex and the maps, which are declared after
    // server and so are destroyed before it.
    ~DownloadQueueHost() { server.stop(); }

    bool start() { return server.start(); }
    void addFile(const std::string &name, std::string content)
    {
        std::lock_guard lock(m_mutex);
        m_files[name] = std::move(content);
    }
    void setHold(Hold hold) { m_hold = hold; }
    QString url(const std::string &name) const
    {
        return QString::fromStdString(server.baseUrl() + "/arquivo/" + name);
    }
    fakes::RequestGate &gate() { return server.gate("arquivos"); }

    std::vector<std::string> arrivals() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }
    int mostInFlightOfOneFile() const
    {
        std::lock_guard lock(m_mutex);
        return m_mostInFlightOfOne;
    }
    std::vector<std::string> ranges(const std::string &name) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_ranges.find(name);
        return found == m_ranges.end() ? std::vector<std::string>{} : found->second;
    }

    fakes::FakeHttpServer server;

private:
    void serve(const httplib::Request &request, httplib::Response &response)
    {
        const std::string name = request.matches[1];
        std::string content;
        {
            // The content is copied and the lock dropped before the gate. Holding it there would
            // block addFile(), arrivals() and other requests for as long as a test keeps downloads
            // waiting.
            std::lock_guard lock(m_mutex);
            const auto found = m_files.find(name);
            // An unknown name leaves no trace in the records, so a file has to be added before its
            // link is queued.
            if (found == m_files.end()) {
                response.status = 404;
                return;
            }
            content = found->second;
            m_arrivals.push_back(name);
            // A request without a Range header adds an empty string, so the entries match the
            // requests for that name one to one.
            m_ranges[name].push_back(request.get_header_value("Range"));
            m_mostInFlightOfOne = std::max(m_mostInFlightOfOne, ++m_inFlight[name]);
        }
        struct Leave {
            DownloadQueueHost *host;
            std::string name;
            ~Leave()
            {
                std::lock_guard lock(host->m_mutex);
                --host->m_inFlight[name];
            }
        } leave{this, name};

        // A one-byte probe has nothing to split, so in midBody mode it also waits before its
        // answer and is then sent whole.
        const bool probe = request.get_header_value("Range") == "bytes=0-0";
        if (m_hold == Hold::beforeBody || (probe && m_hold != Hold::none))
            gate().pass();
        std::size_t start = 0;
        const std::string range = request.get_header_value("Range");
        std::size_t end = content.size() - 1;
        // For a 4096-byte file, "bytes=100-" gives start 100 and end 4095: 3996 bytes go out with
        // Content-Range "bytes 100-4095/4096". A requested end past the file is cut to its last
        // byte.
        if (range.rfind("bytes=", 0) == 0) {
            const std::string spec = range.substr(6);
            const std::size_t dash = spec.find('-');
            start = std::stoull(spec.substr(0, dash));
            if (dash + 1 < spec.size())
                end = std::min<std::size_t>(end, std::stoull(spec.substr(dash + 1)));
            response.status = 206;
            response.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/"
                                                     + std::to_string(content.size()));
        }
        // The tag depends on the name alone, so new content under the same name keeps the same
        // tag.
        response.set_header("ETag", "\"v1-" + name + "\"");
        response.set_header("Accept-Ranges", "bytes");
        const std::string body = content.substr(start, end - start + 1);
        if (m_hold != Hold::midBody || probe) {
            response.set_content(body, "application/octet-stream");
            return;
        }
        const std::size_t half = body.size() / 2;
        // The library calls the provider again with the offset reached so far: a 4096-byte body
        // sends 2048 bytes at offset 0, then waits at the gate at offset 2048 and sends the rest.
        // This happens after serve() has returned, so body is captured by value.
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [this, body, half](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                          if (offset == 0) {
                                              sink.write(body.data(), half);
                                              return true;
                                          }
                                          if (offset == half)
                                              gate().pass();
                                          sink.write(body.data() + offset, body.size() - offset);
                                          return true;
                                      });
    }

    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::vector<std::string> m_arrivals;
    std::map<std::string, std::vector<std::string>> m_ranges;
    std::map<std::string, int> m_inFlight;
    int m_mostInFlightOfOne = 0;
    std::atomic<Hold> m_hold{Hold::none};
};

// A shared-link file of the host: a direct link with a known size.
inline DriveFile linkFile(const DownloadQueueHost &host, const std::string &name, qint64 size,
                          const QString &service = QStringLiteral("dropbox"))
{
    DriveFile file;
    file.id = QString::fromStdString("link-" + name);
    file.name = QString::fromStdString(name);
    file.mimeType = QStringLiteral("application/octet-stream");
    // A size of zero or less leaves file.size unset, which gives a link whose size is not known in
    // advance.
    if (size > 0)
        file.size = QString::number(size);
    file.directDownloadURL = host.url(name);
    file.sourceService = service;
    return file;
}

}
