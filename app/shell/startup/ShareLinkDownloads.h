#pragma once

#include "downloads/engine/DownloadResult.h"
#include "links/LinkDownloadQueue.h"
#include "links/SharedLinkAddress.h"

#include <QCoro/QCoroTask>

#include <memory>

#include <optional>
#include <stop_token>

class DownloadManager;
class LinkRadurevava;
class LinkSheetModel;
class PortalFolderPicker;

// The share-link resolver's hand-off and the download queue, joined where the
// application is assembled: the resolver sits below the queue and reaches it
// only through LinkDownloadQueue. Main thread, except prepareFolders (a worker).
class DownloadQueueForLinks final : public LinkDownloadQueue {
public:
    explicit DownloadQueueForLinks(DownloadManager &manager);

    void enqueueFile(const DriveFile &file, const QString &destinationFolder) override;
    void enqueueFolder(const DriveFile &folder, const QString &destinationFolder) override;
    LinkOutcome<QStringList> prepareFolders(const QStringList &relativePaths, const QString &destination) override;

private:
    DownloadManager &m_manager;
};

// The queue's hook for direct addresses (DownloadManagerServices::resolveOneDriveLink):
// a OneDrive share link's fresh download address, a public Drive file's address
// with the API key, nothing for any other address.
QCoro::Task<std::optional<DownloadResult<QString>>> resolveShareLinkAddress(
    QString address, std::stop_token stop, SharedLinkAddress::Services services = SharedLinkAddress::Services::standard());

// Everything of share links that the assembled application joins: the resolver's
// queue, the download queue's address hook, and the link sheet's view-model.
class ShareLinksAssembly {
public:
    ShareLinksAssembly(LinkRadurevava &radurevava, DownloadManager &downloads);
    ~ShareLinksAssembly();
    ShareLinksAssembly(const ShareLinksAssembly &) = delete;
    ShareLinksAssembly &operator=(const ShareLinksAssembly &) = delete;

    LinkSheetModel &sheet() { return *m_sheet; }
    // The desktop's folder chooser, shared with the home screen's checklist.
    PortalFolderPicker &folderPicker() { return *m_folderPicker; }

private:
    LinkRadurevava &m_radurevava;
    DownloadQueueForLinks m_queue;
    std::unique_ptr<LinkSheetModel> m_sheet;
    // "Alterar" of the sheet asks the desktop's folder chooser.
    std::unique_ptr<PortalFolderPicker> m_folderPicker;
};
