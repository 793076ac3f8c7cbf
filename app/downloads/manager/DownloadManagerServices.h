#pragma once

#include "conflicts/ConflictInfo.h"
#include "downloads/engine/DownloadItemRules.h"
#include "downloads/engine/DownloadResult.h"
#include "drive/DriveFile.h"
#include "drive/DriveTransport.h"
#include "platform/PlatformError.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

class AccessTokenProvider;
class ConflictCoordinator;
class DirectRangeStreamSession;
class DownloadDestinationRegistry;
class DownloadManager;
class ExistingFolderPrompt;
class HistoryStore;
class SharedDownloadSession;
class TransferPersistenceStore;
class UserDefaults;

// Everything the download queue talks to, so that tests hand it real stores in a
// temporary folder, loopback sessions and recording sinks, and the application
// the shared services. Every pointer must outlive the queue.
struct DownloadManagerServices {
    UserDefaults *defaults = nullptr;
    TransferPersistenceStore *store = nullptr;
    HistoryStore *history = nullptr;
    AccessTokenProvider *tokens = nullptr;
    // E-mail addresses of the signed-in accounts, and the current one (empty: none).
    std::function<QStringList()> accountEmails;
    std::function<QString()> currentAccountEmail;

    std::function<void(const QString &name, const QString &detail)> notifyCompleted;
    std::function<void(const QString &name, const QString &message)> notifyFailed;
    // A handled failure for the error reporter, with its de-duplication key.
    std::function<void(const PlatformError &error, const QVariantMap &context, const QString &dedupeKey)> reportError;
    std::function<void(const QString &message)> breadcrumb;

    // Whether a Drive file would meet a file already in the folder.
    std::function<QCoro::Task<std::optional<ConflictInfo>>(DriveFile file, QString folder, QString name)>
        checkDownloadConflict;
    ConflictCoordinator *conflicts = nullptr;
    DownloadDestinationRegistry *destinations = nullptr;

    // Null: the shared sessions.
    SharedDownloadSession *session = nullptr;
    DirectRangeStreamSession *rangeSession = nullptr;
    DownloadOpener opener;

    // The address a share-link file is fetched from now: a OneDrive share link's
    // fresh download address, a public Drive file's address with the API key (no
    // record holds it); no value when the address needs nothing. Unset: addresses
    // are used as they are.
    std::function<QCoro::Task<std::optional<DownloadResult<QString>>>(QString link, std::stop_token stop)>
        resolveOneDriveLink;

    // Replaces the folder download (tests of the queue alone). Unset: the real one
    // (downloads/folder/FolderDownload.h).
    std::function<QCoro::Task<void>(DownloadManager &manager, QUuid id, DriveFile folder, QString destination,
                                    QString email, std::stop_token stop)>
        downloadFolder;

    // Sends the folder listings of folder downloads. Unset: the download session's
    // own connections.
    DriveTransport driveListing;
    // Asks what to do with an existing local folder. Null: the shared prompt the
    // window's dialog answers.
    ExistingFolderPrompt *folderPrompt = nullptr;

    // Told when an attempt has put a file at its destination, before the task is
    // settled (tests land a pause or cancel exactly there).
    std::function<void(const QUuid &id, const QString &path)> installed;

    // How long progress reports gather before the list is published.
    std::chrono::milliseconds progressFlushInterval{250};

    // The application's services.
    static DownloadManagerServices standard();
};
