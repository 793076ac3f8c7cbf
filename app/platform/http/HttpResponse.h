#pragma once

#include "platform/http/HttpError.h"
#include "platform/http/HttpHeaders.h"

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <optional>

// Status and header fields of the final response, as the head callback sees them.
struct HttpResponseHead
{
    int status = 0;
    HttpHeaders headers;
    QUrl url; // the address that answered (after followed redirects)
};

// How one request went, for the engine's logs and the benchmarks. Times count from
// the start of the request (after any wait for connectivity); a phase that did
// not happen is 0 (a reused connection has no connect or TLS time).
struct HttpMetrics
{
    using Duration = std::chrono::microseconds;
    Duration nameLookup{0};
    Duration connect{0};      // TCP connection established
    Duration tlsHandshake{0}; // TLS done (0 for plain http or a reused connection)
    Duration firstByte{0};    // first byte of the response
    Duration total{0};        // transfer ended (before the sink had stored it all)
    std::int64_t bytesReceived = 0; // body bytes, wherever they went
    std::int64_t bytesSent = 0;     // request body bytes
    bool connectionReused = false;
    int pauses = 0;           // times the sink paused the request
    Duration paused{0};       // time spent paused
    // From the end of the transfer until the sink had stored every byte.
    Duration waitForStore{0};
};

struct HttpResponse
{
    int status = 0;             // 0 when no response head arrived
    HttpHeaders headers;
    QByteArray body;            // memory body (all non-2xx bodies, and 2xx without a sink)
    std::int64_t bodyBytes = 0; // body bytes received, wherever they went
    QUrl url;                   // the address that answered (after followed redirects)
    bool stoppedAtHead = false; // the head callback ended the request
    // A non-2xx body longer than HttpRequest::maxErrorBodyBytes: `body` holds its
    // beginning and the rest was not read.
    bool bodyTruncated = false;
    HttpMetrics metrics;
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
