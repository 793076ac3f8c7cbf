#pragma once

#include "fakes/FakeHttpServer.h"
#include "fakes/RangedBody.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace fakes {

// A plain file host, as a CDN or a share link's storage answers: every GET or HEAD
// path serves one deterministic body (or the body given for that path) with single
// byte ranges when they are on, ETag and Last-Modified validators, If-Match and
// If-Unmodified-Since. Errors have short plain-text bodies. Body faults and latency
// of the server apply.
class FakeByteHost
{
public:
    enum class Validators { strong, weak, lastModifiedOnly, none };

    FakeByteHost(FakeHttpServer &server, std::shared_ptr<const ByteSource> content);

    // A new version of the body of every path without one of its own: the validators
    // change with it.
    void setContent(std::shared_ptr<const ByteSource> content);
    void addFile(const std::string &path, std::shared_ptr<const ByteSource> content);
    // The file changes while it is downloaded, on a server that ignores the
    // conditional headers: ranges of the paths without a body of their own that
    // start at `fromByte` or later are answered from `next` (of the same size),
    // with its validators, whatever If-Match or If-Unmodified-Since ask for. The
    // probe and the ranges before keep the current version.
    void changeContentFrom(std::int64_t fromByte, std::shared_ptr<const ByteSource> next);
    void setRangeSupport(bool supported);
    void setValidators(Validators validators);

    std::shared_ptr<const ByteSource> content(const std::string &path = {}) const;
    // The validators the host sends now for `path` (empty when it sends none).
    std::string entityTag(const std::string &path = {}) const;
    std::string lastModified(const std::string &path = {}) const;
    int requests() const;

private:
    struct File
    {
        std::shared_ptr<const ByteSource> content;
        int version = 1;
        std::shared_ptr<const ByteSource> next; // served from nextFrom on, see changeContentFrom
        std::int64_t nextFrom = 0;
    };
    void serve(const httplib::Request &request, httplib::Response &response);
    const File &fileFor(const std::string &path) const;
    RangedBodyOptions optionsFor(const std::string &path, const File &file) const;

    FakeHttpServer &m_server;
    mutable std::mutex m_mutex;
    File m_default;
    std::map<std::string, File> m_files;
    bool m_rangeSupport = true;
    Validators m_validators = Validators::strong;
    int m_requests = 0;
};

// Sends every request on to the same path and query on another server, as a share
// link or a CDN hands a download to a storage host. Start its server on another
// loopback address (127.0.0.2) to be another host, not only another port.
class FakeRedirectHost
{
public:
    FakeRedirectHost(FakeHttpServer &server, std::string targetBaseUrl, int status = 302);

private:
    std::string m_target;
    int m_status;
};

}
