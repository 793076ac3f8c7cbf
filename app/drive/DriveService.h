#pragma once

#include "accounts/DriveAccountReset.h"
#include "drive/DriveFile.h"
#include "drive/DriveFileListModel.h"
#include "drive/DriveRequests.h"
#include "drive/DriveTransport.h"
#include "drive/SharedDrive.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class AccessTokenProvider;
class StorageQuota;

// The one Drive client behind the browser: the items of the current view, the
// folder stack of the breadcrumbs, the shared drive the user is in, the search,
// the shared drives and the sidebar favourites, and every Drive request the
// browser makes. Views bind its properties and call its operations; they keep no
// Drive state of their own. Main thread only: operations are coroutines that
// suspend only while they wait for a token or a reply.
//
// What callers may rely on:
// - A listing gathers every page before it publishes, so `files` changes once per
//   listing. A listing overtaken by a newer one, by an account change or by its
//   caller's stop publishes nothing, sets no message, and its request in flight is
//   dropped at once (generation counters decide; the stop only saves the wait).
// - No operation throws. Listing failures end as one Portuguese text in `error`
//   (DriveMessages), writes answer a plain success flag, the favourites have a text
//   of their own. Texts carry no request address; Google's own message may appear
//   in them, so views show them as plain text.
// - Outside ids never change a request: ids that cannot be Drive ids are refused
//   before anything is sent, and every query value and path segment is encoded.
// - A move sends at most `moveConcurrency` requests at a time, sends an item that
//   Drive throttled (429, 403 rate limit, 5xx) again after the pause Drive asks
//   for (a few times), and reports every item that did not move.
class DriveService : public QObject, public DriveAccountReset
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application has one Drive client.")
    Q_PROPERTY(DriveFileListModel *files READ filesModel CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(QVariantList sharedDrives READ sharedDrivesForViews NOTIFY sharedDrivesChanged)
    Q_PROPERTY(DriveFileListModel *sidebarFavorites READ sidebarFavoritesModel CONSTANT)
    Q_PROPERTY(bool isLoadingSidebarFavorites READ isLoadingSidebarFavorites NOTIFY isLoadingSidebarFavoritesChanged)
    Q_PROPERTY(QString sidebarFavoritesError READ sidebarFavoritesErrorText NOTIFY sidebarFavoritesErrorChanged)
    // [{"id": ..., "name": ...}], the root of the view first
    Q_PROPERTY(QVariantList folderStack READ folderStackForViews NOTIFY folderStackChanged)
    Q_PROPERTY(QString activeDriveId READ activeDriveIdText NOTIFY activeDriveIdChanged)

public:
    struct FolderEntry
    {
        QString id;
        QString name;
        bool operator==(const FolderEntry &) const = default;
    };

    struct Services
    {
        QUrl base; // the Drive API v3 root: requests go to base + "/files", "/drives"
        AccessTokenProvider &tokens;
        // Asked by every write before it sends anything (false: the account needs
        // the Drive authorisation upgrade).
        std::function<bool()> canWrite;
        DriveTransport listingData;  // listings, shared drives, favourites
        DriveTransport mutationData; // create, star, rename, trash, move
        // The quota that account changes clear and reload; none in tools and most tests.
        StorageQuota *about = nullptr;
        // Items per page of files listings; only tools that probe other servers
        // change it.
        int pageSize = DriveRequests::defaultPageSize;
    };

    // The virtual folder of the shared-with-me view; no Drive folder has this id.
    static inline const QString sharedWithMeFolderId = QStringLiteral("kovi_shared_with_me");
    static inline const QString rootFolderId = QStringLiteral("root");
    static constexpr std::chrono::milliseconds searchPause{400};
    static constexpr int moveConcurrency = 4;

    // Built on first use with the account manager's tokens and the process's API
    // session, and registered with the account manager for account changes
    // (DriveServiceInstance.cpp).
    static DriveService &shared();

    explicit DriveService(Services services, QObject *parent = nullptr);
    ~DriveService() override;

    // Published state.
    const QList<DriveFile> &files() const { return m_files->files(); }
    DriveFileListModel *filesModel() const { return m_files; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &error() const { return m_error; }
    const QString &searchQuery() const { return m_searchQuery; }
    bool isSearching() const { return m_isSearching; }
    const QList<SharedDrive> &sharedDrives() const { return m_sharedDrives; }
    const QList<DriveFile> &sidebarFavorites() const { return m_sidebarFavorites->files(); }
    DriveFileListModel *sidebarFavoritesModel() const { return m_sidebarFavorites; }
    bool isLoadingSidebarFavorites() const { return m_isLoadingSidebarFavorites; }
    const std::optional<QString> &sidebarFavoritesError() const { return m_sidebarFavoritesError; }
    const QList<FolderEntry> &folderStack() const { return m_folderStack; }
    const std::optional<QString> &activeDriveId() const { return m_activeDriveId; }
    qint64 accountGeneration() const { return m_accountGeneration; }
    qint64 listingGeneration() const { return m_listingGeneration; }
    qint64 sidebarFavoritesGeneration() const { return m_sidebarFavoritesGeneration; }
    const QUrl &base() const { return m_services.base; }

    // Account changes (DriveAccountReset).
    void resetForAccountChange() override;
    void clearStorageQuota() override;
    QCoro::Task<void> reloadDrive() override;
    QCoro::Task<void> reloadStorageQuota() override;

    // My Drive's top level and the shared drives, side by side.
    QCoro::Task<void> refresh();

    // Navigation. A stop from the caller ends the operation without publishing.
    QCoro::Task<void> openSharedWithMe(std::stop_token stop = {});
    QCoro::Task<void> loadSharedDrives(std::stop_token stop = {});
    QCoro::Task<void> openSharedDrive(SharedDrive drive, std::stop_token stop = {});
    QCoro::Task<void> openMyDrive(std::stop_token stop = {});
    QCoro::Task<void> loadFolder(QString folderId, std::stop_token stop = {});
    QCoro::Task<void> openFolder(DriveFile folder, std::stop_token stop = {});
    QCoro::Task<void> goBack(std::stop_token stop = {});
    QCoro::Task<void> navigateToBreadcrumb(int index, std::stop_token stop = {});
    QCoro::Task<void> reloadCurrentFolder(std::stop_token stop = {});

    // Writes: true when Drive accepted the change.
    QCoro::Task<bool> createFolder(QString name, QString parentId);
    QCoro::Task<bool> setStarred(DriveFile item);
    QCoro::Task<bool> rename(DriveFile item, QString newName);
    QCoro::Task<bool> trash(DriveFile item);
    // Moves the items into `destinationId`; the outcome is in `files` and `error`,
    // and the result counts the items Drive moved, so callers never claim the
    // ones that failed.
    QCoro::Task<int> move(QList<DriveFile> items, QString destinationId);

    // Favourites.
    QCoro::Task<void> loadSidebarFavorites(std::stop_token stop = {});
    QCoro::Task<void> openFavorite(DriveFile item, std::stop_token stop = {});
    QCoro::Task<void> openStarred(std::stop_token stop = {});

    // Search: every change of the search field; the search runs once the text has
    // stayed the same for `searchPause`.
    Q_INVOKABLE void search(const QString &text);
    QCoro::Task<void> performSearch(QString text, std::stop_token stop = {});

    // The listing engine. Each returns what it gathered (empty when the listing went
    // stale) and sets `error` on failure; the caller publishes.
    QCoro::Task<QList<DriveFile>> fetchFolderListing(QString folderId, QString token,
                                                     std::optional<qint64> generation = std::nullopt,
                                                     std::stop_token stop = {});
    QCoro::Task<QList<DriveFile>> listFiles(QString query, QString token, qint64 generation,
                                            std::stop_token stop = {});
    // `nameFilter` is already prepared for a quoted query literal
    // (DriveQueryText::preparedSearchText).
    QCoro::Task<QList<DriveFile>> loadSharedWithMeFiles(QString token, qint64 generation,
                                                        std::optional<QString> nameFilter = std::nullopt,
                                                        std::stop_token stop = {});

Q_SIGNALS:
    void filesChanged();
    void isLoadingChanged();
    void errorChanged();
    void searchQueryChanged();
    void isSearchingChanged();
    void sharedDrivesChanged();
    void sidebarFavoritesChanged();
    void isLoadingSidebarFavoritesChanged();
    void sidebarFavoritesErrorChanged();
    void folderStackChanged();
    void activeDriveIdChanged();

private:
    struct ListingStop;
    // One listing of the current view: its generations and what stops its requests.
    struct ViewListing
    {
        qint64 account = 0;
        qint64 listing = 0;
        std::stop_token caller;
        std::shared_ptr<ListingStop> requests;
    };
    // Always built in a named variable and moved into finishViewListing: g++ 12
    // destroys a lambda temporary inside a co_await expression twice, and with it
    // the lambda's captures.
    using ListingFetch = std::function<QCoro::Task<QList<DriveFile>>(QString token, qint64 generation,
                                                                    std::stop_token stop)>;
    // The paged request sequence of one files listing.
    struct PagedListing
    {
        std::function<QList<QPair<QString, QString>>(const std::optional<QString> &pageToken)> query;
        QString errorPrefix;
        bool reportFailures = false; // transport and decoding failures reach the reporter
    };
    struct MoveOutcome
    {
        QString id;
        bool moved = false;
        QString message;
    };

    // The listing rule shared by every listing of the current view.
    ViewListing startViewListing(std::stop_token caller);
    QCoro::Task<void> finishViewListing(ViewListing listing, ListingFetch fetch, bool missingTokenMessage);
    QCoro::Task<QList<DriveFile>> runPagedListing(PagedListing listing, QString token, qint64 generation,
                                                  std::stop_token stop);
    QCoro::Task<MoveOutcome> moveOne(DriveFile item, QString destinationId, QString token);
    QCoro::Task<HttpResult> sendWrite(QByteArray method, QUrl url, QString token, std::optional<QByteArray> jsonBody);
    static QCoro::Task<void> runSearchAfterPause(QPointer<DriveService> self, QString text, std::stop_token stop);
    QString currentFolderId() const;
    void bumpListingGeneration();

    // Published setters.
    void setFiles(QList<DriveFile> files);
    void setIsLoading(bool loading);
    void setError(std::optional<QString> error);
    void setSearchQuery(const QString &query);
    void setIsSearching(bool searching);
    void setSharedDrives(QList<SharedDrive> drives);
    void setSidebarFavorites(QList<DriveFile> favorites);
    void setIsLoadingSidebarFavorites(bool loading);
    void setSidebarFavoritesError(std::optional<QString> error);
    void setFolderStack(QList<FolderEntry> stack);
    void setActiveDriveId(std::optional<QString> driveId);

    // For views.
    QString errorText() const { return m_error.value_or(QString()); }
    QString sidebarFavoritesErrorText() const { return m_sidebarFavoritesError.value_or(QString()); }
    QString activeDriveIdText() const { return m_activeDriveId.value_or(QString()); }
    QVariantList sharedDrivesForViews() const;
    QVariantList folderStackForViews() const;

    Services m_services;
    DriveFileListModel *m_files;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    QString m_searchQuery;
    bool m_isSearching = false;
    QList<SharedDrive> m_sharedDrives;
    DriveFileListModel *m_sidebarFavorites;
    bool m_isLoadingSidebarFavorites = false;
    std::optional<QString> m_sidebarFavoritesError;
    qint64 m_sidebarFavoritesGeneration = 0;
    QList<FolderEntry> m_folderStack;
    std::optional<std::stop_source> m_searchTask; // the search waiting out the typing or running
    std::optional<QString> m_activeDriveId;
    qint64 m_accountGeneration = 0;
    qint64 m_listingGeneration = 0;

    // Stopped and replaced when what they guard goes stale, so that requests of a
    // stale listing end at once instead of running to a reply nobody uses.
    std::stop_source m_accountStop;   // the shared drives listing
    std::stop_source m_listingStop;   // listings of the current view
    std::stop_source m_favoritesStop; // the favourites listing
    std::stop_source m_lifetime;      // everything, when the client goes
};
