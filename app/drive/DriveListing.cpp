// The listing engine of DriveService: paged files listings, the shared-with-me view
// and the shared drives.
#include "drive/DriveService.h"

#include "accounts/AccessTokenProvider.h"
#include "drive/DriveFileListReader.h"
#include "drive/DriveMessages.h"
#include "drive/DrivePageDecoding.h"
#include "drive/DrivePaging.h"
#include "drive/DriveQueryText.h"
#include "drive/DriveRequests.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/JsonArrayFile.h"
#include "foundation/concurrency/LinkedStopSource.h"



namespace {

const QString kEndpointKey = QStringLiteral("endpoint");

PlatformError undecodableReplyError()
{
    return JsonArrayFile::decodeFailure(DriveMessages::unreadableReply);
}

// A listing's next page, read on a worker straight onto the end of its items, which
// come back with the page's items after them, or as they were when the reply is
// not a page. The records of all pages are written once, where they stay: a record
// is relocatable, so the list grows by reallocating its block.
struct PageRead
{
    QList<DriveFile> items;
    bool read = false;
    std::optional<QString> nextPageToken;
};

QCoro::Task<PageRead> readPageOnto(QList<DriveFile> items, QByteArray body)
{
    // Named: g++ 12 destroys a lambda temporary inside a co_await expression twice.
    auto readOnWorker = [items = std::move(items), body = std::move(body)]() mutable {
        PageRead page;
        try {
            page.nextPageToken = DriveFileListReader::readOnto(body, items);
            page.read = true;
        } catch (const RecordJson::DecodeError &) {
        }
        page.items = std::move(items);
        return page;
    };
    std::optional<PageRead> page = co_await Async::runOnWorker(std::move(readOnWorker));
    co_return std::move(*page);
}

// The request for the page after the one being read, sent before that page was read.
struct RequestAhead
{
    std::optional<QString> pageToken;
    Async::LinkedStopSource stop;
    QCoro::Task<HttpResult> reply;
};

// Stops a request ahead that turned out not to be needed and waits until it has
// let go of its transfer; its reply is dropped.
QCoro::Task<void> dropRequest(RequestAhead ahead)
{
    ahead.stop.request_stop();
    co_await std::move(ahead.reply);
}

}

QCoro::Task<QList<DriveFile>> DriveService::fetchFolderListing(QString folderId, QString token,
                                                               std::optional<qint64> generation, std::stop_token stop)
{
    const qint64 listing = generation.value_or(m_listingGeneration);
    if (folderId == sharedWithMeFolderId) {
        QList<DriveFile> items = co_await loadSharedWithMeFiles(token, listing, std::nullopt, stop);
        co_return items;
    }
    if (!DriveIds::isValid(folderId)) {
        // Refused before any request: such an id could change the query.
        if (listing == m_listingGeneration && !stop.stop_requested())
            setError(DriveMessages::invalidDriveId);
        co_return QList<DriveFile>();
    }
    QList<DriveFile> items = co_await listFiles(DriveQueryText::inParents(folderId), token, listing, stop);
    co_return items;
}

QCoro::Task<QList<DriveFile>> DriveService::listFiles(QString query, QString token, qint64 generation,
                                                      std::stop_token stop)
{
    // The scope is the one the listing began in, for every page.
    const std::optional<QString> driveId = m_activeDriveId;
    PagedListing listing;
    listing.query = [query, driveId, pageSize = m_services.pageSize](const std::optional<QString> &pageToken) {
        return DriveRequests::filesList(query, driveId, pageToken, pageSize);
    };
    listing.errorPrefix = DriveMessages::listFilesPrefix;
    QList<DriveFile> items = co_await runPagedListing(std::move(listing), token, generation, stop);
    co_return items;
}

QCoro::Task<QList<DriveFile>> DriveService::loadSharedWithMeFiles(QString token, qint64 generation,
                                                                  std::optional<QString> nameFilter,
                                                                  std::stop_token stop)
{
    QString query = DriveQueryText::sharedWithMe;
    if (nameFilter)
        query += QStringLiteral(" and name contains '") + *nameFilter + QLatin1Char('\'');
    PagedListing listing;
    listing.query = [query, pageSize = m_services.pageSize](const std::optional<QString> &pageToken) {
        return DriveRequests::sharedWithMe(query, pageToken, pageSize);
    };
    listing.errorPrefix = DriveMessages::sharedWithMePrefix;
    listing.reportFailures = true;
    QList<DriveFile> items = co_await runPagedListing(std::move(listing), token, generation, stop);
    co_return items;
}

QCoro::Task<QList<DriveFile>> DriveService::runPagedListing(PagedListing listing, QString token, qint64 generation,
                                                            std::stop_token stop)
{
    QPointer<DriveService> self(this);
    const qint64 account = m_accountGeneration;
    const auto stale = [&] {
        return !self || m_accountGeneration != account || m_listingGeneration != generation || stop.stop_requested();
    };
    const auto report = [&](const PlatformError &error) {
        if (listing.reportFailures)
            HandledErrorReporter::report(error, {{kEndpointKey, QStringLiteral("list_files")}}, ReportLevel::error);
    };

    const auto send = [&](const std::optional<QString> &forToken, std::stop_token requestStop) {
        const QUrl url = DriveRequests::address(m_services.base, {QStringLiteral("files")}, listing.query(forToken));
        HttpRequest request = DriveRequests::authorized("GET", url, token);
        DrivePaging::limitPageRequest(request);
        return m_services.listingData(std::move(request), std::move(requestStop));
    };

    QList<DriveFile> items;
    DrivePaging::PageSequence pages;
    std::optional<QString> pageToken;
    std::optional<RequestAhead> ahead;
    std::optional<QList<DriveFile>> outcome;
    for (;;) {
        if (stop.stop_requested()) {
            outcome = std::move(items);
            break;
        }
        HttpResult result;
        if (ahead && ahead->pageToken == pageToken) {
            result = co_await std::move(ahead->reply);
            ahead.reset();
        } else {
            result = co_await send(pageToken, stop);
        }
        if (stale()) {
            outcome = QList<DriveFile>();
            break;
        }
        if (!result.ok()) {
            setError(DriveMessages::networkErrorPrefix + result.error->message);
            report(result.error->toPlatformError());
            outcome = std::move(items);
            break;
        }
        const int status = result.response.status;
        if (!DriveRequests::isSuccessStatus(status)) {
            setError(DriveMessages::apiErrorMessage(result.response.body, status, listing.errorPrefix));
            outcome = std::move(items);
            break;
        }
        // The next page is asked for now, while this one is read, when its token can
        // be seen at a glance; the page as read decides whether that request is the
        // one to follow.
        if (std::optional<QString> hint = DriveFileListReader::nextPageTokenHint(result.response.body);
            hint && !pages.wasFollowed(*hint)) {
            Async::LinkedStopSource requestStop(stop);
            QCoro::Task<HttpResult> reply = send(hint, requestStop.token());
            ahead.emplace(RequestAhead{std::move(*hint), std::move(requestStop), std::move(reply)});
        }
        const qsizetype itemsBefore = items.size();
        const qint64 pageBytes = result.response.body.size();
        PageRead page = co_await readPageOnto(std::move(items), std::move(result.response.body));
        items = std::move(page.items);
        if (stale()) {
            outcome = QList<DriveFile>();
            break;
        }
        if (!page.read) {
            setError(DriveMessages::networkErrorPrefix + DriveMessages::unreadableReply);
            report(undecodableReplyError());
            outcome = std::move(items);
            break;
        }
        if (!page.nextPageToken) {
            outcome = std::move(items);
            break;
        }
        const DrivePaging::Next next = pages.afterPage(items.size() - itemsBefore, pageBytes, *page.nextPageToken);
        if (next == DrivePaging::Next::repeatedToken) {
            setError(DriveMessages::repeatedPageToken);
            outcome = std::move(items);
            break;
        }
        if (next == DrivePaging::Next::endless) {
            setError(DriveMessages::endlessListing);
            outcome = std::move(items);
            break;
        }
        pageToken = page.nextPageToken;
        if (ahead && ahead->pageToken != pageToken) {
            co_await dropRequest(std::move(*ahead));
            ahead.reset();
        }
    }
    // A request asked for ahead of a page that ended the listing goes unanswered.
    if (ahead)
        co_await dropRequest(std::move(*ahead));
    co_return std::move(*outcome);
}

QCoro::Task<void> DriveService::openSharedWithMe(std::stop_token stop)
{
    ViewListing listing = startViewListing(std::move(stop));
    setActiveDriveId(std::nullopt);
    setFolderStack({{sharedWithMeFolderId, DriveMessages::sharedWithMeTitle}});
    ListingFetch fetch = [this](QString token, qint64 generation, std::stop_token requests) {
        return loadSharedWithMeFiles(token, generation, std::nullopt, requests);
    };
    co_await finishViewListing(std::move(listing), std::move(fetch), true);
}

QCoro::Task<void> DriveService::openSharedDrive(SharedDrive drive, std::stop_token stop)
{
    setActiveDriveId(drive.id);
    setFolderStack({{drive.id, drive.name}});
    co_await loadFolder(drive.id, std::move(stop));
}

QCoro::Task<void> DriveService::loadSharedDrives(std::stop_token stop)
{
    QPointer<DriveService> self(this);
    const qint64 account = m_accountGeneration;
    const std::stop_token accountStop = m_accountStop.get_token();
    const std::optional<QString> token = co_await m_services.tokens.validAccessToken(false, stop);
    if (!self || !token)
        co_return;

    // A request ends early when the account changes or the caller stops.
    Async::LinkedStopSource requests(accountStop);
    std::stop_callback<std::function<void()>> callerLink(stop, std::function<void()>([&requests] {
                                                             requests.request_stop();
                                                         }));

    QList<SharedDrive> drives;
    DrivePaging::PageSequence pages;
    std::optional<QString> pageToken;
    std::optional<PlatformError> failure;
    for (;;) {
        if (stop.stop_requested())
            co_return;
        const QUrl url = DriveRequests::address(m_services.base, {QStringLiteral("drives")},
                                                DriveRequests::sharedDrives(pageToken));
        HttpRequest request = DriveRequests::authorized("GET", url, *token);
        DrivePaging::limitPageRequest(request);
        const HttpResult result = co_await m_services.listingData(std::move(request), requests.token());
        if (!self)
            co_return;
        if (!result.ok()) {
            failure = result.error->toPlatformError();
            break;
        }
        if (!DriveRequests::isSuccessStatus(result.response.status)) {
            failure = PlatformError::url(UrlErrorCode::badServerResponse, urlErrorText(UrlErrorCode::badServerResponse));
            break;
        }
        std::optional<SharedDriveList> page = co_await DrivePageDecoding::decode<SharedDriveList>(result.response.body);
        if (!self)
            co_return;
        if (!page) {
            failure = undecodableReplyError();
            break;
        }
        const qsizetype pageItems = page->drives.size();
        drives.append(std::move(page->drives));
        if (!page->nextPageToken) {
            if (m_accountGeneration == account)
                setSharedDrives(std::move(drives));
            co_return;
        }
        const DrivePaging::Next next = pages.afterPage(pageItems, result.response.body.size(), *page->nextPageToken);
        if (next == DrivePaging::Next::repeatedToken) {
            failure = PlatformError::url(UrlErrorCode::cannotParseResponse,
                                         urlErrorText(UrlErrorCode::cannotParseResponse));
            break;
        }
        if (next == DrivePaging::Next::endless) {
            failure = DrivePaging::endlessListingError();
            break;
        }
        pageToken = page->nextPageToken;
    }
    HandledErrorReporter::report(*failure, {{kEndpointKey, QStringLiteral("shared_drives")}}, ReportLevel::warning);
    if (m_accountGeneration == account)
        setSharedDrives(std::move(drives));
}
