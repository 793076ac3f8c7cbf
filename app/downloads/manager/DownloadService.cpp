/*
 * Connects the shell's pending-transfer interface to the download manager and hosts the folder
 * question's dialog. Construction puts the object in the shell's slot and destruction restores the
 * earlier holder, while the queue calls in between are answered from the manager's own task list.
 */
#include "downloads/manager/DownloadService.h"

#include "downloads/folder/ExistingFolderPrompt.h"
#include "downloads/manager/DownloadManager.h"

#include <algorithm>

DownloadService::DownloadService(DownloadManager &manager, ExistingFolderPrompt &prompt,
                                 PendingTransferQueue *&shellSlot)
    : m_manager(manager),
      m_dialogHost(QStringLiteral("ExistingFolderDialog.qml"), &prompt, "pending"),
      m_shellSlot(shellSlot),
      m_previousInSlot(shellSlot)
{
    m_shellSlot = this;
}

DownloadService::~DownloadService()
{
    // If something else has taken the slot since, it is left there; restoring the earlier holder
    // would push out the newer one.
    if (m_shellSlot == this)
        m_shellSlot = m_previousInSlot;
}

void DownloadService::hostDialogIn(QQmlEngine &engine, QQuickWindow &window)
{
    m_dialogHost.hostIn(engine, window);
}

void DownloadService::checkpointActiveTransfers()
{
    m_manager.checkpointActiveTransfers();
}

bool DownloadService::restorePending(const PendingTransfer &record)
{
    // The shell offers every record to both queues; an upload is not ours.
    if (record.type != PendingTransfer::TransferType::download)
        return false;
    return m_manager.restorePending(record);
}

bool DownloadService::holdsTransfer(const QUuid &id) const
{
    return m_manager.task(id).has_value();
}

bool DownloadService::hasActiveTransfers() const
{
    const QList<DownloadTask> &tasks = m_manager.tasks();
    return std::any_of(tasks.cbegin(), tasks.cend(), [](const DownloadTask &task) { return task.status.isActive(); });
}
