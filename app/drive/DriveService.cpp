#include "drive/DriveService.h"

#include "accounts/AccessTokenProvider.h"
#include "drive/DriveMessages.h"
#include "drive/StorageQuota.h"
#include "foundation/concurrency/LinkedStopSource.h"
#include "foundation/concurrency/TaskGroup.h"

#include <QVariantMap>

// Stops the requests of one listing when a newer listing or an account change makes
// it stale (its parent token) or when its caller stops.
struct DriveService::ListingStop
{
    ListingStop(std::stop_token superseded, std::stop_token caller)
        : source(std::move(superseded))
        , callerLink(std::move(caller), std::function<void()>([this] { source.request_stop(); }))
    {
    }

    Async::LinkedStopSource source;
    std::stop_callback<std::function<void()>> callerLink;
};

DriveService::DriveService(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_files(new DriveFileListModel(this))
    , m_sidebarFavorites(new DriveFileListModel(this))
    , m_folderStack({{rootFolderId, DriveMessages::myDriveTitle}})
{
}

DriveService::~DriveService()
{
    if (m_searchTask)
        m_searchTask->request_stop();
    m_accountStop.request_stop();
    m_listingStop.request_stop();
    m_favoritesStop.request_stop();
    m_lifetime.request_stop();
}

// ---- Account changes ------------------------------------------------------------

void DriveService::resetForAccountChange()
{
    ++m_accountGeneration;
    m_accountStop.request_stop();
    m_accountStop = std::stop_source();

    ++m_sidebarFavoritesGeneration;
    m_favoritesStop.request_stop();
    m_favoritesStop = std::stop_source();
    setSidebarFavorites({});
    setSidebarFavoritesError(std::nullopt);
    setIsLoadingSidebarFavorites(false);

    bumpListingGeneration();

    if (m_searchTask) {
        m_searchTask->request_stop();
        m_searchTask.reset();
    }

    setActiveDriveId(std::nullopt);
    setFolderStack({{rootFolderId, DriveMessages::myDriveTitle}});

    setFiles({});
    setSharedDrives({});
    setSearchQuery(QString());
    setIsSearching(false);
    setIsLoading(false);
    setError(std::nullopt);
}

void DriveService::clearStorageQuota()
{
    if (m_services.about)
        m_services.about->clear();
}

QCoro::Task<void> DriveService::reloadDrive()
{
    return refresh();
}

QCoro::Task<void> DriveService::reloadStorageQuota()
{
    if (!m_services.about)
        return []() -> QCoro::Task<void> { co_return; }();
    return m_services.about->refresh();
}

QCoro::Task<void> DriveService::refresh()
{
    std::vector<Async::TaskGroup<void>::Factory> children;
    children.push_back([this](std::stop_token) { return loadFolder(rootFolderId); });
    children.push_back([this](std::stop_token) { return loadSharedDrives(); });
    co_await Async::whenAll<void>(std::move(children));
}

// ---- The listing rule -------------------------------------------------------------

void DriveService::bumpListingGeneration()
{
    ++m_listingGeneration;
    m_listingStop.request_stop();
    m_listingStop = std::stop_source();
}

DriveService::ViewListing DriveService::startViewListing(std::stop_token caller)
{
    bumpListingGeneration();
    ViewListing listing;
    listing.account = m_accountGeneration;
    listing.listing = m_listingGeneration;
    listing.requests = std::make_shared<ListingStop>(m_listingStop.get_token(), caller);
    listing.caller = std::move(caller);
    setIsLoading(true);
    setError(std::nullopt);
    return listing;
}

QCoro::Task<void> DriveService::finishViewListing(ViewListing listing, ListingFetch fetch, bool missingTokenMessage)
{
    QPointer<DriveService> self(this);
    const auto current = [&] {
        return self && m_accountGeneration == listing.account && m_listingGeneration == listing.listing;
    };
    // Only the caller's stop ends the token wait: a listing overtaken meanwhile must
    // not mistake its own stop for a missing token.
    const std::optional<QString> token = co_await m_services.tokens.validAccessToken(false, listing.caller);
    if (!self)
        co_return;
    if (!token) {
        if (missingTokenMessage && m_accountGeneration == listing.account && !listing.caller.stop_requested())
            setError(DriveMessages::sessionExpired);
        if (current())
            setIsLoading(false);
        co_return;
    }
    if (current() && !listing.caller.stop_requested()) {
        QList<DriveFile> items = co_await fetch(*token, listing.listing, listing.requests->source.token());
        if (!self)
            co_return;
        if (current() && !listing.caller.stop_requested())
            setFiles(std::move(items));
    }
    if (current())
        setIsLoading(false);
}

QString DriveService::currentFolderId() const
{
    return m_folderStack.isEmpty() ? rootFolderId : m_folderStack.constLast().id;
}

// ---- Navigation -------------------------------------------------------------------

QCoro::Task<void> DriveService::openMyDrive(std::stop_token stop)
{
    setActiveDriveId(std::nullopt);
    setFolderStack({{rootFolderId, DriveMessages::myDriveTitle}});
    co_await loadFolder(rootFolderId, std::move(stop));
}

QCoro::Task<void> DriveService::loadFolder(QString folderId, std::stop_token stop)
{
    ViewListing listing = startViewListing(std::move(stop));
    // Named, never a temporary inside co_await (see ListingFetch).
    ListingFetch fetch = [this, folderId](QString token, qint64 generation, std::stop_token requests) {
        return fetchFolderListing(folderId, token, generation, requests);
    };
    co_await finishViewListing(std::move(listing), std::move(fetch), true);
}

QCoro::Task<void> DriveService::openFolder(DriveFile folder, std::stop_token stop)
{
    if (m_searchTask)
        m_searchTask->request_stop();
    setSearchQuery(QString());
    setIsSearching(false);
    if (!m_activeDriveId && folder.driveId)
        setActiveDriveId(folder.driveId);
    QList<FolderEntry> stack = m_folderStack;
    stack.append({folder.id, folder.name});
    setFolderStack(std::move(stack));
    co_await loadFolder(folder.id, std::move(stop));
}

QCoro::Task<void> DriveService::goBack(std::stop_token stop)
{
    if (m_folderStack.size() < 2)
        co_return;
    QList<FolderEntry> stack = m_folderStack;
    stack.removeLast();
    const QString folderId = stack.constLast().id;
    setFolderStack(std::move(stack));
    if (folderId == sharedWithMeFolderId)
        setActiveDriveId(std::nullopt);
    co_await loadFolder(folderId, std::move(stop));
}

QCoro::Task<void> DriveService::navigateToBreadcrumb(int index, std::stop_token stop)
{
    if (index < 0 || index >= m_folderStack.size())
        co_return;
    QList<FolderEntry> stack = m_folderStack.mid(0, index + 1);
    const QString folderId = stack.constLast().id;
    setFolderStack(std::move(stack));
    if (folderId == sharedWithMeFolderId)
        setActiveDriveId(std::nullopt);
    co_await loadFolder(folderId, std::move(stop));
}

QCoro::Task<void> DriveService::reloadCurrentFolder(std::stop_token stop)
{
    if (m_isSearching)
        co_await performSearch(m_searchQuery, std::move(stop));
    else
        co_await loadFolder(currentFolderId(), std::move(stop));
}

// ---- Published setters -------------------------------------------------------------

void DriveService::setFiles(QList<DriveFile> files)
{
    m_files->replace(std::move(files));
    Q_EMIT filesChanged();
}

void DriveService::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void DriveService::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void DriveService::setSearchQuery(const QString &query)
{
    if (m_searchQuery == query)
        return;
    m_searchQuery = query;
    Q_EMIT searchQueryChanged();
}

void DriveService::setIsSearching(bool searching)
{
    if (m_isSearching == searching)
        return;
    m_isSearching = searching;
    Q_EMIT isSearchingChanged();
}

void DriveService::setSharedDrives(QList<SharedDrive> drives)
{
    m_sharedDrives = std::move(drives);
    Q_EMIT sharedDrivesChanged();
}

void DriveService::setSidebarFavorites(QList<DriveFile> favorites)
{
    m_sidebarFavorites->replace(std::move(favorites));
    Q_EMIT sidebarFavoritesChanged();
}

void DriveService::setIsLoadingSidebarFavorites(bool loading)
{
    if (m_isLoadingSidebarFavorites == loading)
        return;
    m_isLoadingSidebarFavorites = loading;
    Q_EMIT isLoadingSidebarFavoritesChanged();
}

void DriveService::setSidebarFavoritesError(std::optional<QString> error)
{
    if (m_sidebarFavoritesError == error)
        return;
    m_sidebarFavoritesError = std::move(error);
    Q_EMIT sidebarFavoritesErrorChanged();
}

void DriveService::setFolderStack(QList<FolderEntry> stack)
{
    if (m_folderStack == stack)
        return;
    m_folderStack = std::move(stack);
    Q_EMIT folderStackChanged();
}

void DriveService::setActiveDriveId(std::optional<QString> driveId)
{
    if (m_activeDriveId == driveId)
        return;
    m_activeDriveId = std::move(driveId);
    Q_EMIT activeDriveIdChanged();
}

QVariantList DriveService::sharedDrivesForViews() const
{
    QVariantList drives;
    drives.reserve(m_sharedDrives.size());
    for (const SharedDrive &drive : m_sharedDrives) {
        drives.append(QVariantMap{
            {QStringLiteral("id"), drive.id},
            {QStringLiteral("name"), drive.name},
            {QStringLiteral("colorRgb"), drive.colorRgb.value_or(QString())},
            {QStringLiteral("backgroundImageLink"), drive.backgroundImageLink.value_or(QString())},
        });
    }
    return drives;
}

QVariantList DriveService::folderStackForViews() const
{
    QVariantList entries;
    entries.reserve(m_folderStack.size());
    for (const FolderEntry &entry : m_folderStack)
        entries.append(QVariantMap{{QStringLiteral("id"), entry.id}, {QStringLiteral("name"), entry.name}});
    return entries;
}

#include "moc_DriveService.cpp"
