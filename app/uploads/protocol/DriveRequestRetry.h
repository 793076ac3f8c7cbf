#pragma once

#include "platform/http/HttpSession.h"
#include "uploads/protocol/UploadError.h"

#include <QCoro/QCoroTask>

#include <stop_token>

// The one routine through which the upload side sends a prepared Drive JSON request
// (listings, lookups, folder creation, identifier generation, read-backs) with a
// bounded number of attempts. It adds no header of its own: the caller sets the
// bearer token. Statuses 403, 408, 429 and 5xx are tried again after the server's
// Retry-After or 1, 2, 4, 8, 16 s; connection failures after 1, 2, 4, 8, 16, 30 s;
// every other status fails at once with httpError. Waits go through the process's
// sleeper and end at once on a stop, which fails the call as a cancellation.
namespace DriveRequestRetry {

// The longest a JSON reply of these requests may be held in memory.
inline constexpr qint64 replyBodyLimit = 4 * 1024 * 1024;

// A 2xx response, or the failure. An attempt count below 1 means one attempt.
QCoro::Task<UploadOutcome<HttpResponse>> performDriveRequestWithRetry(HttpSession &session, HttpRequest request,
                                                                      int attempts, std::stop_token stop = {});

// The wait after failed attempt n (from 1) for a status the routine retries and for
// a connection failure.
double statusBackoffSeconds(int attempt);
double connectionBackoffSeconds(int attempt);

}
