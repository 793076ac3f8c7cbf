#pragma once

#include "platform/http/ContentRange.h"
#include "platform/http/HttpBodySink.h"
#include "platform/http/HttpHeadRejection.h"
#include "platform/http/HttpHeaders.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

struct HttpResponseHead;

// The body of a request: nothing, bytes in memory, or a byte range of a file that
// is read while sending (so a 160 MiB upload chunk never sits in memory).
struct HttpFileRange
{
    QString path;
    std::int64_t offset = 0;
    std::int64_t length = 0;
};
using HttpBody = std::variant<std::monostate, QByteArray, HttpFileRange>;

// One HTTP request. Everything a transfer needs travels in here; the session adds
// nothing but its own limits and time-outs.
struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    HttpBody body;

    // Longest silence (nothing sent or received) before the request fails with
    // timedOut; replaces the session's idle time-out when set.
    std::optional<std::chrono::seconds> idleTimeout;
    // Longest duration of the whole request; replaces the session's total.
    std::optional<std::chrono::milliseconds> totalTimeout;

    // Redirects are answered to the caller unless this is set. When followed,
    // "Authorization" is never sent to another host, port or scheme.
    bool followRedirects = false;
    // Ask for and decode compressed bodies (API calls); transfers leave it off.
    bool decodeContent = false;

    // Where a 2xx body goes; without a sink it is kept in memory.
    std::shared_ptr<HttpBodySink> sink;
    // A 2xx body kept in memory larger than this fails with dataLengthExceedsMaximum.
    std::int64_t maxMemoryBodyBytes = 64 * 1024 * 1024;
    // How much of a non-2xx body is kept in memory; the rest is not read and the
    // response says bodyTruncated. API calls that read a JSON error raise it.
    std::int64_t maxErrorBodyBytes = 8 * 1024;

    // When set, the answer must be 206 with exactly this "Content-Range"; a 200, a
    // 206 with another or no range, or another success status is refused at the
    // head with a typed HttpHeadRejection (HttpError::headRejection). Failure
    // statuses (4xx, 5xx) pass, with their body in memory, for the caller to read.
    std::optional<ContentRange> expectedRange;

    // Called once on the network thread when the final response head is in
    // (redirects that are followed and 1xx are skipped), after the expected range
    // was checked. It may go on, stop without an error (the result has no error and
    // HttpResponse::stoppedAtHead set) or reject with a typed reason.
    std::function<HttpHeadVerdict(const HttpResponseHead &)> onResponseHead;
    // Body bytes received so far and the announced length (-1 when unknown); on the
    // network thread, after each piece is stored.
    std::function<void(std::int64_t received, std::int64_t expected)> onReceiveProgress;
    // Request body bytes sent so far and their total; on the network thread.
    std::function<void(std::int64_t sent, std::int64_t total)> onSendProgress;
    // For a file range body: called once on the network thread just before its
    // first byte is read. False ends the request before any byte of the range
    // goes (a cancelled error), so a check that the file is still the one the
    // transfer began with runs as late as it can, with no hop to another thread
    // between two requests. It must be short (a few small reads).
    std::function<bool()> beforeFileBody;
};
