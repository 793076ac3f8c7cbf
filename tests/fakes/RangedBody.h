#pragma once

#include "fakes/ByteSource.h"

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fakes {

class FakeHttpServer;

// How a file host answers GET with validators and single byte ranges: the Drive
// media route and the plain byte host share it, so both answer Range, If-Match and
// If-Unmodified-Since (and If-Range) alike and differ only in the shape of their error bodies.

// The part of a body a "Range" header asks for.
struct RangeSelection
{
    enum class Outcome { whole, partial, malformed, unsatisfiable };
    Outcome outcome = Outcome::whole;
    std::int64_t start = 0;
    std::int64_t length = 0;
};

// Single ranges ("bytes=S-E", "bytes=S-", "bytes=-N") of a body of `size` bytes.
// Without range support, and for several ranges at once, the whole body.
RangeSelection selectRange(const std::string &rangeHeader, std::int64_t size, bool rangesSupported);

// The first byte a "Range: bytes=S-..." header asks for; nothing for any other form.
std::optional<std::int64_t> rangeStart(const std::string &rangeHeader);

struct RangedBodyOptions
{
    bool rangesSupported = true;
    std::string entityTag;    // "ETag" when not empty; a "W/" tag never matches If-Match
    std::string lastModified; // "Last-Modified" when not empty
    std::string contentType = "application/octet-stream";
    // Answers as if If-Match, If-Unmodified-Since and If-Range were not sent, as a
    // server that serves another version of the file without checking them does.
    bool ignoresPreconditions = false;
};

enum class RangedBodyError { preconditionFailed, malformedRange, unsatisfiableRange };

// Answers `request` with `source` (through FakeHttpServer::sendBody, so body faults
// apply), or calls `sendError` with the status to give (412, 400 or 416; the 416
// already carries "Content-Range: bytes */size").
void serveRangedBody(FakeHttpServer &server, const httplib::Request &request, httplib::Response &response,
                     std::shared_ptr<const ByteSource> source, const RangedBodyOptions &options,
                     const std::function<void(httplib::Response &, RangedBodyError)> &sendError);

}
