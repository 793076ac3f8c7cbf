#pragma once

#include "fakes/FakeHttpServer.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

// One shared link of the fake Dropbox.
struct FakeDropboxShare
{
    std::string path;        // "/scl/fi/<id>/<name>" (file), "/scl/fo/<id>/<name>" (folder), "/s/<id>/<name>"
    std::string fileName;    // of "Content-Disposition"; a folder comes as "<name>.zip"
    std::string contentType = "application/octet-stream"; // empty: the answer names no type
    std::shared_ptr<const ByteSource> content;
    int status = 200;        // another status: the link was removed (404, 410) or blocked (403)
    bool sendsDisposition = true;
};

// Dropbox's share links as its public behaviour shows them, for both hosts that
// a download meets (the server takes them by the Host header, reached through
// connect-to): on www.dropbox.com a link with "dl=1" (or "raw=1") answers 302 to
// the file on dl.dropboxusercontent.com, any other form its HTML preview page,
// an unknown link 404; the user-content host serves the file with ranges,
// "Content-Disposition: attachment" (plain and RFC 5987 names) and its type. HEAD
// is answered like GET without the body.
class FakeDropbox
{
public:
    explicit FakeDropbox(FakeHttpServer &server);

    void addShare(FakeDropboxShare share);
    // Requests the fake answered, by method and path, in order.
    std::vector<std::string> requestLog() const;

    static constexpr const char *wwwHost = "www.dropbox.com";
    static constexpr const char *contentHost = "dl.dropboxusercontent.com";

private:
    void serve(const httplib::Request &request, httplib::Response &response);
    void serveFile(const httplib::Request &request, httplib::Response &response, const FakeDropboxShare &share,
                   bool inlineDisposition);

    FakeHttpServer &m_server;
    mutable std::mutex m_mutex;
    std::vector<FakeDropboxShare> m_shares;
    std::vector<std::string> m_log;
};

}
