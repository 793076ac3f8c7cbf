#pragma once

#include "platform/http/HttpError.h"
#include "platform/http/HttpHeaders.h"

#include <QByteArray>
#include <QUrl>

#include <cstdint>
#include <optional>

// Status and header fields of the final response, as the head callback sees them.
struct HttpResponseHead
{
    int status = 0;
    HttpHeaders headers;
};

struct HttpResponse
{
    int status = 0;             // 0 when no response head arrived
    HttpHeaders headers;
    QByteArray body;            // memory body (all non-2xx bodies, and 2xx without a sink)
    std::int64_t bodyBytes = 0; // body bytes received, wherever they went
    QUrl url;                   // the address that answered (after followed redirects)
    bool stoppedAtHead = false; // the head callback ended the request
};

// What a request ends with. A response may be present together with an error: a
// transfer that broke after its head keeps its status, headers and byte count.
struct HttpResult
{
    HttpResponse response;
    std::optional<HttpError> error;

    bool ok() const { return !error.has_value(); }
    bool isSuccessStatus() const { return ok() && response.status >= 200 && response.status < 300; }
};
