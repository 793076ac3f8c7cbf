#include "links/DriveLinkRequests.h"

#include "drive/DriveErrorBody.h"
#include "drive/DriveMessages.h"
#include "drive/DrivePageDecoding.h"
#include "drive/DrivePaging.h"
#include "drive/DriveQueryText.h"
#include "drive/DriveRequests.h"
#include "foundation/concurrency/Sleeper.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/RetryAfter.h"


#include <algorithm>

namespace DriveLinkRequests {

namespace {

const QString listFields = QStringLiteral("nextPageToken,files(id,name,mimeType,size,modifiedTime,resourceKey)");

// Google's error bodies are short; the rate-limit reason must fit.
constexpr std::int64_t errorBodyBytes = 64 * 1024;

HttpRequest linkRequest(const QUrl &url, const DriveAccess &access)
{
    HttpRequest request;
    request.url = url;
    request.idleTimeout = timeout;
    request.decodeContent = true;
    request.maxErrorBodyBytes = errorBodyBytes;
    applyDriveCredential(request, access);
    return request;
}

bool isRetryableStatus(int status, const QByteArray &body)
{
    if (status == 429 || status >= 500)
        return true;
    // A 403 is only worth another try when Drive says it is a rate limit; "not
    // shared" and "no access" stay what they are.
    if (status == 403) {
        const std::optional<QString> reason = DriveErrorBody::driveErrorReason(body);
        return reason && DriveErrorBody::isRateLimitReason(*reason);
    }
    return false;
}

}

std::chrono::seconds backoffAfter(int attempt)
{
    const int exponent = std::min(std::max(attempt, 1), 6) - 1;
    return std::min(std::chrono::seconds(30), std::chrono::seconds(1LL << exponent));
}

QCoro::Task<std::optional<Reply>> fetchWithRetry(HttpRequest request, int maxAttempts, DriveTransport transport,
                                                  std::stop_token stop)
{
    std::optional<Reply> kept;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        if (stop.stop_requested())
            co_return std::nullopt;
        auto sending = transport(request, stop);
        const HttpResult result = co_await sending;
        std::chrono::nanoseconds wait = backoffAfter(attempt);
        if (!result.ok()) {
            if (stop.stop_requested() || result.error->isCancellation())
                co_return std::nullopt;
        } else {
            const int status = result.response.status;
            Reply reply{status, result.response.body};
            if (status >= 200 && status <= 299)
                co_return reply;
            if (!isRetryableStatus(status, reply.body))
                co_return reply;
            kept = std::move(reply);
            if (const std::optional<double> asked = RetryAfter::retryAfterDelay(result.response.headers.value("Retry-After")))
                wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(*asked));
        }
        if (attempt == maxAttempts)
            break;
        auto sleeping = Async::sleepFor(wait, stop);
        co_await sleeping;
    }
    if (stop.stop_requested())
        co_return std::nullopt;
    co_return kept;
}

HttpRequest itemRequest(const QString &id, const std::optional<QString> &resourceKey, const QString &fields,
                        const DriveAccess &access)
{
    DriveRequests::QueryItems query{{QStringLiteral("fields"), fields},
                                    {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}};
    if (resourceKey)
        query.append({QStringLiteral("resourcekey"), *resourceKey});
    HttpRequest request = linkRequest(
        DriveRequests::address(GoogleEndpoints::current().driveApi, {QStringLiteral("files"), id}, query), access);
    if (resourceKey) {
        const std::optional<QString> header = resourceKeysHeaderValue(DriveResourceKeys{{id, *resourceKey}});
        if (header && !header->isEmpty())
            request.headers.set("X-Goog-Drive-Resource-Keys", header->toUtf8());
    }
    return request;
}

QCoro::Task<Children> fetchFolderChildren(QString folderID, DriveAccess access, DriveResourceKeys resourceKeys,
                                          DriveTransport transport, std::stop_token stop)
{
    Children children;
    std::optional<QString> pageToken;
    DrivePaging::PageSequence pages;
    const std::optional<QString> keysHeader = resourceKeysHeaderValue(resourceKeys);
    for (;;) {
        DriveRequests::QueryItems query{
            {QStringLiteral("q"), DriveQueryText::inParents(folderID)},
            {QStringLiteral("fields"), listFields},
            {QStringLiteral("pageSize"), QString::number(pageSize)},
            {QStringLiteral("supportsAllDrives"), QStringLiteral("true")},
            {QStringLiteral("includeItemsFromAllDrives"), QStringLiteral("true")},
        };
        if (pageToken)
            query.append({QStringLiteral("pageToken"), *pageToken});
        HttpRequest request =
            linkRequest(DriveRequests::address(GoogleEndpoints::current().driveApi, {QStringLiteral("files")}, query),
                        access);
        if (keysHeader && !keysHeader->isEmpty())
            request.headers.set("X-Goog-Drive-Resource-Keys", keysHeader->toUtf8());
        DrivePaging::limitPageRequest(request);
        // A key or token with a line break would start another header.
        if (request.headers.firstInvalidField() || !request.url.isValid()) {
            children.incomplete = true;
            co_return children;
        }
        auto fetching = fetchWithRetry(std::move(request), attempts, transport, stop);
        std::optional<Reply> reply = co_await fetching;
        if (!reply || reply->status < 200 || reply->status > 299) {
            children.incomplete = true;
            if (reply && access.isPublic())
                children.failure = DriveMessages::apiKeyRejection(reply->body);
            co_return children;
        }
        const qint64 pageBytes = reply->body.size();
        auto decoding = DrivePageDecoding::decode<DriveFileList>(std::move(reply->body));
        std::optional<DriveFileList> page = co_await decoding;
        if (!page) {
            children.incomplete = true;
            co_return children;
        }
        const qsizetype pageItems = page->files.size();
        children.files.append(std::move(page->files));
        if (!page->nextPageToken)
            co_return children;
        // A token given before would list the same pages again, forever.
        const DrivePaging::Next next = pages.afterPage(pageItems, pageBytes, *page->nextPageToken);
        if (next == DrivePaging::Next::repeatedToken) {
            children.incomplete = true;
            co_return children;
        }
        // A server that never stops handing out new ones: nothing of it is kept.
        if (next == DrivePaging::Next::endless) {
            children = Children{{}, true, true};
            co_return children;
        }
        pageToken = page->nextPageToken;
    }
}

}
