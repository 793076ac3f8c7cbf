#include "uploads/protocol/DriveRequestRetry.h"

#include "foundation/concurrency/Sleeper.h"
#include "platform/http/RetryAfter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace DriveRequestRetry {

namespace {

bool isRetriedStatus(int status)
{
    return status == 403 || status == 408 || status == 429 || (status >= 500 && status <= 599);
}

std::chrono::nanoseconds toDuration(double seconds)
{
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

}

double statusBackoffSeconds(int attempt)
{
    return std::pow(2.0, std::min(std::max(attempt, 1) - 1, 4));
}

double connectionBackoffSeconds(int attempt)
{
    return std::min(30.0, std::pow(2.0, std::min(std::max(attempt, 1), 6) - 1));
}

QCoro::Task<UploadOutcome<HttpResponse>> performDriveRequestWithRetry(HttpSession &session, HttpRequest request,
                                                                      int attempts, std::stop_token stop)
{
    const int limit = std::max(1, attempts);
    if (request.maxMemoryBodyBytes > replyBodyLimit)
        request.maxMemoryBodyBytes = replyBodyLimit;
    std::optional<UploadFailure> lastConnectionFailure;
    for (int attempt = 1;; ++attempt) {
        if (stop.stop_requested())
            co_return UploadFailure::cancellation();
        HttpResult result = co_await session.send(request, stop);
        double wait = 0;
        if (result.error) {
            if (result.error->isCancellation() || stop.stop_requested())
                co_return UploadFailure::cancellation();
            lastConnectionFailure = UploadFailure::fromHttp(*result.error);
            if (attempt >= limit)
                co_return *lastConnectionFailure;
            wait = connectionBackoffSeconds(attempt);
        } else if (result.response.status == 0) {
            lastConnectionFailure = UploadFailure::badServerResponse();
            if (attempt >= limit)
                co_return *lastConnectionFailure;
            wait = connectionBackoffSeconds(attempt);
        } else {
            const int status = result.response.status;
            if (status >= 200 && status <= 299)
                co_return std::move(result.response);
            if (!isRetriedStatus(status) || attempt >= limit)
                co_return UploadError::httpErrorOfReply(status, result.response.body);
            wait = RetryAfter::retryAfterDelay(result.response.headers.value("Retry-After"))
                       .value_or(statusBackoffSeconds(attempt));
        }
        const bool slept = co_await Async::sleepFor(toDuration(wait), stop);
        if (!slept)
            co_return UploadFailure::cancellation();
    }
}

}
