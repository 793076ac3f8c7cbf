// The starred items of DriveService: the sidebar favourites, opening a favourite
// folder, and the favourites view of the browser.
#include "drive/DriveService.h"

#include "accounts/AccessTokenProvider.h"
#include "drive/DriveMessages.h"
#include "drive/DriveNameOrder.h"
#include "drive/DrivePageDecoding.h"
#include "drive/DrivePaging.h"
#include "drive/DriveQueryText.h"
#include "drive/DriveRequests.h"
#include "foundation/concurrency/LinkedStopSource.h"

#include <QSet>

QCoro::Task<void> DriveService::loadSidebarFavorites(std::stop_token stop)
{
    QPointer<DriveService> self(this);
    const qint64 generation = ++m_sidebarFavoritesGeneration;
    const qint64 account = m_accountGeneration;
    // A newer favourites listing or an account change stops this one's requests.
    m_favoritesStop.request_stop();
    m_favoritesStop = std::stop_source();
    Async::LinkedStopSource requests(m_favoritesStop.get_token());
    std::stop_callback<std::function<void()>> callerLink(stop, std::function<void()>([&requests] {
                                                             requests.request_stop();
                                                         }));
    const auto fresh = [&] {
        return self && m_sidebarFavoritesGeneration == generation && m_accountGeneration == account;
    };
    const auto freshAndRunning = [&] { return fresh() && !stop.stop_requested(); };

    setIsLoadingSidebarFavorites(true);
    setSidebarFavoritesError(std::nullopt);

    const std::optional<QString> token = co_await m_services.tokens.validAccessToken(false, stop);
    if (!token) {
        if (freshAndRunning())
            setSidebarFavoritesError(DriveMessages::favoritesNeedSignIn);
    } else {
        QList<DriveFile> gathered;
        QSet<QString> gatheredIds;
        DrivePaging::PageSequence pages;
        std::optional<QString> pageToken;
        while (freshAndRunning()) {
            const QUrl url = DriveRequests::address(m_services.base, {QStringLiteral("files")},
                                                    DriveRequests::favorites(pageToken, m_services.pageSize));
            HttpRequest request = DriveRequests::authorized("GET", url, *token);
            DrivePaging::limitPageRequest(request);
            const HttpResult result = co_await m_services.listingData(std::move(request), requests.token());
            if (!freshAndRunning())
                break;
            if (!result.ok() || !DriveRequests::isSuccessStatus(result.response.status)) {
                setSidebarFavoritesError(DriveMessages::favoritesFailed);
                break;
            }
            std::optional<DriveFileList> page = co_await DrivePageDecoding::decode<DriveFileList>(result.response.body);
            if (!freshAndRunning())
                break;
            if (!page) {
                setSidebarFavoritesError(DriveMessages::favoritesFailed);
                break;
            }
            const qsizetype pageItems = page->files.size();
            // An item the server lists twice is shown once.
            for (DriveFile &item : page->files) {
                if (gatheredIds.contains(item.id))
                    continue;
                gatheredIds.insert(item.id);
                gathered.append(std::move(item));
            }
            if (!page->nextPageToken) {
                DriveNameOrder::sort(gathered);
                setSidebarFavorites(std::move(gathered));
                break;
            }
            // A repeated token or a listing that never ends: nothing of it is shown.
            if (pages.afterPage(pageItems, result.response.body.size(), *page->nextPageToken)
                != DrivePaging::Next::follow) {
                setSidebarFavoritesError(DriveMessages::favoritesIncomplete);
                break;
            }
            pageToken = page->nextPageToken;
        }
    }
    if (fresh())
        setIsLoadingSidebarFavorites(false);
}

QCoro::Task<void> DriveService::openFavorite(DriveFile item, std::stop_token stop)
{
    if (!item.isFolder())
        co_return;
    if (m_searchTask)
        m_searchTask->request_stop();
    setSearchQuery(QString());
    setIsSearching(false);
    setActiveDriveId(item.driveId);

    QList<FolderEntry> stack;
    if (item.driveId) {
        QString title = DriveMessages::sharedDriveTitle;
        for (const SharedDrive &drive : std::as_const(m_sharedDrives)) {
            if (drive.id == *item.driveId) {
                title = drive.name;
                break;
            }
        }
        stack.append({*item.driveId, title});
    } else {
        stack.append({rootFolderId, DriveMessages::myDriveTitle});
    }
    if (stack.constLast().id != item.id)
        stack.append({item.id, item.name});
    setFolderStack(std::move(stack));
    co_await loadFolder(item.id, std::move(stop));
}

QCoro::Task<void> DriveService::openStarred(std::stop_token stop)
{
    ViewListing listing = startViewListing(std::move(stop));
    ListingFetch fetch = [this](QString token, qint64 generation, std::stop_token requests) {
        return listFiles(DriveQueryText::starred, token, generation, requests);
    };
    co_await finishViewListing(std::move(listing), std::move(fetch), true);
}
