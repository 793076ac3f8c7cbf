#pragma once

#include <cstddef>

// Receives the body of a successful (2xx) response as it arrives, on the session's
// network thread. Bodies of other statuses stay in memory (HttpResponse::body), so
// an error page never lands in a download's file.
class HttpBodySink
{
public:
    virtual ~HttpBodySink() = default;
    // Writes one piece. Returns 0, or the errno of the failure; a failure ends the
    // request with UrlErrorCode::cannotWriteToFile carrying that errno.
    virtual int write(const char *data, std::size_t size) = 0;
};
