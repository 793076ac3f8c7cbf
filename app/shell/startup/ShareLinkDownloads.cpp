#include "shell/startup/ShareLinkDownloads.h"

#include "downloads/engine/FilePlacement.h"
#include "downloads/manager/DownloadManager.h"
#include "foundation/AppFolders.h"
#include "foundation/UserDefaults.h"
#include "links/LinkRadurevava.h"
#include "links/LinkSheetModel.h"
#include "platform/PortalFolderPicker.h"

DownloadQueueForLinks::DownloadQueueForLinks(DownloadManager &manager) : m_manager(manager) {}

void DownloadQueueForLinks::enqueueFile(const DriveFile &file, const QString &destinationFolder)
{
    m_manager.enqueueFile(file, destinationFolder);
}

void DownloadQueueForLinks::enqueueFolder(const DriveFile &folder, const QString &destinationFolder)
{
    m_manager.enqueueFolder(folder, destinationFolder);
}

LinkOutcome<QStringList> DownloadQueueForLinks::prepareFolders(const QStringList &relativePaths,
                                                               const QString &destination)
{
    using Outcome = LinkOutcome<QStringList>;
    QStringList folders;
    folders.reserve(relativePaths.size());
    for (const QString &relative : relativePaths) {
        DownloadResult<QString> child = safeChildURL(relative, destination);
        if (!child.ok())
            return Outcome::failure(*child.error);
        folders.append(*child.value);
    }
    if (const std::optional<PlatformError> failed = createDirectoriesSafely(relativePaths, destination))
        return Outcome::failure(*failed);
    return Outcome::success(std::move(folders));
}

QCoro::Task<std::optional<DownloadResult<QString>>> resolveShareLinkAddress(QString address, std::stop_token stop,
                                                                            SharedLinkAddress::Services services)
{
    auto resolving = SharedLinkAddress::resolve(std::move(address), std::move(services), stop);
    const std::optional<LinkOutcome<QString>> resolved = co_await resolving;
    if (!resolved)
        co_return std::nullopt;
    if (!resolved->ok())
        co_return DownloadResult<QString>::failure(*resolved->error);
    co_return DownloadResult<QString>::success(*resolved->value);
}

ShareLinksAssembly::ShareLinksAssembly(LinkRadurevava &radurevava, DownloadManager &downloads)
    : m_radurevava(radurevava)
    , m_queue(downloads)
    , m_sheet(std::make_unique<LinkSheetModel>(radurevava, [] { return AppFolders::downloadDirectory(); },
                                               UserDefaults::shared()))
    , m_folderPicker(std::make_unique<PortalFolderPicker>(QDBusConnection::sessionBus()))
{
    m_sheet->setFolderChooser([picker = m_folderPicker.get()](const QString &startFolder, auto chosen) {
        picker->chooseFolder(startFolder, QStringLiteral("Selecionar"), std::move(chosen));
    });

    m_radurevava.setQueue(&m_queue);
    downloads.setResolveOneDriveLink([](QString address, std::stop_token stop) {
        return resolveShareLinkAddress(std::move(address), std::move(stop));
    });
}

ShareLinksAssembly::~ShareLinksAssembly()
{
    m_radurevava.setQueue(nullptr);
}
