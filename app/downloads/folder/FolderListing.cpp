/*
 * Walks a Drive folder tree and flattens it into a plan of files and subfolders. The walk keeps a
 * first-in, first-out queue: finished folders are merged in the order they were started, and the
 * subfolders found in them join the queue. One folder is read page by page; a page request waits
 * for a semaphore permit and is retried with growing waits. Failures travel up as result values,
 * and the first one to reach the walk stops the other listings.
 */
#include "downloads/folder/FolderListing.h"

#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/TransferPresets.h"
#include "drive/DrivePageDecoding.h"
#include "drive/DrivePaging.h"
#include "drive/DriveQueryText.h"
#include "drive/DriveRequests.h"
#include "foundation/concurrency/Sleeper.h"
#include "foundation/concurrency/TaskGroup.h"
#include "links/GoogleExportFormat.h"
#include "links/LocalNames.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpError.h"

#include <QUuid>

#include <QSet>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>

namespace FolderListing {

namespace {

// nextPageToken has to be in this list: Drive returns just the fields asked for, and without the
// token a folder of more than 1000 children would look complete after its first page.
inline const QString folderListingFields =
    QStringLiteral("nextPageToken,files(id,name,mimeType,size,modifiedTime,md5Checksum,resourceKey)");

// Drive answers 403 for rate limits as well as for missing rights, so 403 is worth a retry; the
// price is that a folder the user may not read uses up its attempts before it fails. A 404 fails
// on the first answer.
bool isRetryableFolderListingStatus(int status)
{
    return status == 403 || status == 429 || status >= 500;
}

// An empty pageToken asks for the first page. A bad id, address or header value ends as the same
// invalidPageURL error, before anything is sent.
DownloadResult<HttpRequest> folderPageRequest(const QString &folderID, const QString &token, const ResourceKeys &keys,
                                        const std::optional<QString> &pageToken)
{
    using Result = DownloadResult<HttpRequest>;
    // The id goes into the query text: only ids of Drive's own shape are used, and
    // the literal is escaped all the same.
    if (!DriveIds::isValid(folderID))
        return Result::failure(DriveFolderListingError::invalidPageURL());
    // Without the two all-drives items, children that live in a shared drive would be left out of
    // the answer.
    DriveRequests::QueryItems query = {
        {QStringLiteral("q"), DriveQueryText::inParents(folderID)},
        {QStringLiteral("fields"), folderListingFields},
        {QStringLiteral("pageSize"), QStringLiteral("1000")},
        {QStringLiteral("supportsAllDrives"), QStringLiteral("true")},
        {QStringLiteral("includeItemsFromAllDrives"), QStringLiteral("true")},
    };
    if (pageToken)
        query.append({QStringLiteral("pageToken"), *pageToken});
    const QUrl url = DriveRequests::address(GoogleEndpoints::current().driveApi, {QStringLiteral("files")}, query);
    if (!url.isValid())
        return Result::failure(DriveFolderListingError::invalidPageURL());
    HttpRequest request = DriveRequests::authorized("GET", url, token);
    if (const std::optional<QString> header = resourceKeysHeaderValue(keys); header && !header->isEmpty())
        request.headers.set("X-Goog-Drive-Resource-Keys", header->toUtf8());
    // A token or key with a line break would start another header: refused.
    if (request.headers.firstInvalidField())
        return Result::failure(DriveFolderListingError::invalidPageURL());
    request.idleTimeout = std::chrono::seconds(120);
    DrivePaging::limitPageRequest(request);
    request.maxErrorBodyBytes = 4096;
    return Result::success(std::move(request));
}

// The name wanted before siblings are compared. Folders are settled first because their own MIME
// type is also a Google one and they must not get an export extension. A document "Notes" exported
// as pdf becomes "Notes.pdf"; the extension is added after sanitizing, to the cleaned name.
QString folderEntryPreferredName(const DriveFile &file)
{
    if (file.isFolder())
        return sanitizedFileName(file.name, QStringLiteral("Pasta"));
    QString name = sanitizedFileName(file.name, QStringLiteral("Arquivo"));
    if (isGoogleNativeMimeType(file.mimeType))
        name += QLatin1Char('.') + googleExportFormat(file.mimeType).fileExtension;
    return name;
}

struct FolderListingWork {
    QString folderID;
    QString relPath;
    ResourceKeys keys;
};

struct FolderListingPage {
    FolderListingWork work;
    QList<DriveFile> files;
};

QCoro::Task<DownloadResult<FolderListingPage>> listOneFolder(FolderListingWork work, QString token, DriveTransport transport, std::stop_token stop)
{
    auto fetching = fetchFolderPage(work.folderID, token, work.keys, std::move(transport), stop);
    DownloadResult<QList<DriveFile>> files = co_await fetching;
    if (!files.ok())
        co_return DownloadResult<FolderListingPage>::failure(*files.error);
    co_return DownloadResult<FolderListingPage>::success(FolderListingPage{std::move(work), std::move(*files.value)});
}

}

QCoro::Task<DownloadResult<QByteArray>> performListingRequest(HttpRequest request, int attemptLimit,
                                                              DriveTransport transport, std::stop_token stop)
{
    using Result = DownloadResult<QByteArray>;
    attemptLimit = std::max(1, attemptLimit);
    for (int attempt = 1;; ++attempt) {
        if (stop.stop_requested())
            co_return Result::failure(PlatformError::cancellation());
        auto acquiring = listingSemaphore().acquire(QUuid::createUuid(), stop);
        AsyncSemaphore::Permit permit = co_await acquiring;
        if (!permit)
            co_return Result::failure(PlatformError::cancellation());
        auto sending = transport(request, stop);
        HttpResult result = co_await sending;
        // Never held during a back-off.
        permit.release();

        // This error stands when the transport reports no failure but the status is 0; such an
        // answer is retried like a transport failure.
        PlatformError error = PlatformError::url(UrlErrorCode::badServerResponse, urlErrorText(UrlErrorCode::badServerResponse));
        if (!result.ok()) {
            if (stop.stop_requested() || result.error->isCancellation())
                co_return Result::failure(PlatformError::cancellation());
            error = result.error->toPlatformError();
        } else if (result.response.status >= 200 && result.response.status <= 299) {
            co_return Result::success(std::move(result.response.body));
        } else if (result.response.status != 0) {
            const int status = result.response.status;
            error = DownloadHTTPStatusError::failed(status, textPrefix(result.response.body, 4096));
            if (!isRetryableFolderListingStatus(status))
                co_return Result::failure(std::move(error));
        }
        if (attempt >= attemptLimit)
            co_return Result::failure(std::move(error));
        // Attempt 1 waits 1 << 0 = 1 s, attempt 2 waits 2 s, attempt 5 waits 16 s; from attempt 6
        // the shift gives 32 and is cut to 30. Bounding the attempt at 6 also keeps the shift from
        // overflowing.
        const auto wait = std::chrono::seconds(std::min(30, 1 << (std::min(attempt, 6) - 1)));
        auto sleeping = Async::sleepFor(wait, stop);
        const bool slept = co_await sleeping;
        if (!slept || stop.stop_requested())
            co_return Result::failure(PlatformError::cancellation());
    }
}

QCoro::Task<DownloadResult<QList<DriveFile>>> fetchFolderPage(QString folderID, QString accessToken,
                                                              ResourceKeys keys, DriveTransport transport,
                                                              std::stop_token stop)
{
    using Result = DownloadResult<QList<DriveFile>>;
    QList<DriveFile> files;
    std::optional<QString> current;
    DrivePaging::PageSequence pages;
    for (;;) {
        DownloadResult<HttpRequest> request = folderPageRequest(folderID, accessToken, keys, current);
        if (!request.ok())
            co_return Result::failure(*request.error);
        auto sending = performListingRequest(std::move(*request.value), listingAttempts, transport, stop);
        DownloadResult<QByteArray> body = co_await sending;
        if (!body.ok())
            co_return Result::failure(*body.error);
        // Read before the body is moved into the decoder; pageItems below is taken before its list
        // is moved for the same reason.
        const qint64 pageBytes = body.value->size();
        auto decoding = DrivePageDecoding::decode<DriveFileList>(std::move(*body.value));
        std::optional<DriveFileList> page = co_await decoding;
        if (!page)
            co_return Result::failure(DriveFolderListingError::invalidResponse());
        const qsizetype pageItems = page->files.size();
        files.append(std::move(page->files));
        // A page without a token is the last one and the sole way out with success; an empty
        // folder gives an empty list, not an error.
        if (!page->nextPageToken)
            co_return Result::success(std::move(files));
        switch (pages.afterPage(pageItems, pageBytes, *page->nextPageToken)) {
        case DrivePaging::Next::follow:
            break;
        case DrivePaging::Next::repeatedToken:
            co_return Result::failure(DriveFolderListingError::repeatedPageToken());
        case DrivePaging::Next::endless:
            co_return Result::failure(DrivePaging::endlessListingError());
        }
        current = page->nextPageToken;
    }
}

QCoro::Task<DownloadResult<Plan>> listFolderRecursively(QString rootID, QString rootPath, QString accessToken,
                                                        ResourceKeys keys, DriveTransport transport,
                                                        std::stop_token stop)
{
    using Result = DownloadResult<Plan>;
    std::deque<FolderListingWork> queue;
    queue.push_back(FolderListingWork{rootID, rootPath, keys});
    // The root counts as met, so a folder that leads back to it does not start the walk over.
    QSet<QString> met{rootID};
    Plan plan;
    QSet<QString> folderPaths;

    // A sliding window: a folder's listing starts as soon as another ends, not
    // when a whole batch has. Pages are taken into the plan in the order their
    // folders were met (the group's add order), so the plan is the same whatever
    // order the answers come back in.
    Async::TaskGroup<DownloadResult<FolderListingPage>> group(stop);
    std::size_t inFlight = 0;
    std::size_t nextToTake = 0;
    std::map<std::size_t, FolderListingPage> arrived;
    auto startListings = [&] {
        while (!queue.empty() && inFlight < std::size_t(folderBatchSize)) {
            FolderListingWork work = std::move(queue.front());
            queue.pop_front();
            // listOneFolder takes its arguments by value, so the coroutine owns copies and does
            // not depend on this lambda staying alive.
            group.add([work = std::move(work), accessToken, transport](std::stop_token childStop) {
                return listOneFolder(work, accessToken, transport, std::move(childStop));
            });
            ++inFlight;
        }
    };
    // Names are shared out over all children at once, files and folders together, so a file and a
    // folder called alike get different names. Subfolders found here are queued in page order,
    // which keeps later merge indexes the same from run to run.
    auto takeIntoPlan = [&](const FolderListingPage &page) {
        std::vector<LocalNameCandidate> candidates;
        candidates.reserve(page.files.size());
        for (const DriveFile &file : page.files)
            candidates.push_back(LocalNameCandidate{file.id, folderEntryPreferredName(file), file.isFolder()});
        const QHash<QString, QString> names = assignUniqueLocalNames(std::move(candidates));
        for (const DriveFile &file : page.files) {
            const QString localName = names.value(file.id, folderEntryPreferredName(file));
            if (file.isFolder()) {
                // Tested when a folder is found, not when it is listed: a second sighting could
                // otherwise be queued while the first is still waiting.
                if (met.contains(file.id))
                    continue;
                met.insert(file.id);
                const QString path =
                    page.work.relPath.isEmpty() ? localName : page.work.relPath + QLatin1Char('/') + localName;
                folderPaths.insert(path);
                ResourceKeys childKeys = page.work.keys;
                if (file.resourceKey && !file.resourceKey->isEmpty())
                    childKeys.insert(file.id, *file.resourceKey);
                queue.push_back(FolderListingWork{file.id, path, std::move(childKeys)});
            } else {
                plan.entries.push_back(Entry{file, page.work.relPath, localName});
            }
        }
    };

    startListings();
    while (inFlight > 0) {
        // The running listings belong to this coroutine's group, so they are ended and waited for
        // before it returns.
        if (stop.stop_requested()) {
            auto stopping = group.stopAndWait();
            co_await stopping;
            co_return Result::failure(PlatformError::cancellation());
        }
        auto waiting = group.next();
        auto finished = co_await waiting;
        if (!finished)
            break;
        --inFlight;
        DownloadResult<FolderListingPage> &page = finished->value;
        if (!page.ok()) {
            const PlatformError failure = *page.error;
            auto stopping = group.stopAndWait();
            co_await stopping;
            // A stop can make a listing fail in some other way; the caller still sees a
            // cancellation.
            co_return Result::failure(stop.stop_requested() ? PlatformError::cancellation() : failure);
        }
        arrived.emplace(finished->index, std::move(*page.value));
        // Takes the unbroken run from nextToTake on. If listings 1 and 2 came first, they stay in
        // arrived; when 0 comes, all three are taken in order. Once nothing is in flight no index
        // is missing, so arrived is empty too.
        for (auto head = arrived.find(nextToTake); head != arrived.end(); head = arrived.find(nextToTake)) {
            takeIntoPlan(head->second);
            arrived.erase(head);
            ++nextToTake;
        }
        // Merging may have queued subfolders; without this call the loop would end with them
        // unlisted.
        startListings();
    }
    if (stop.stop_requested())
        co_return Result::failure(PlatformError::cancellation());
    plan.folders = QStringList(folderPaths.cbegin(), folderPaths.cend());
    // The order of a set is not fixed; sorted, a parent such as "a" also comes before "a/b".
    std::sort(plan.folders.begin(), plan.folders.end());
    co_return Result::success(std::move(plan));
}

}
