/*
 * Passes the browser's transfer requests on to the download and upload managers with their
 * arguments unchanged.
 */
#include "browser/BrowserQueueDoors.h"

#include "downloads/manager/DownloadManager.h"
#include "uploads/manager/UploadManager.h"

void DownloadManagerDoor::enqueueFile(const DriveFile &file, const QString &destinationFolder)
{
    m_manager.enqueueFile(file, destinationFolder);
}

void DownloadManagerDoor::enqueueFolder(const DriveFile &folder, const QString &destinationFolder)
{
    m_manager.enqueueFolder(folder, destinationFolder);
}

void UploadManagerDoor::uploadHere(const QStringList &localPaths, const QString &folderId, const QString &folderName)
{
    // Runs before the enqueue so the new batch starts without the earlier answer. The check
    // matters because calling an empty std::function throws.
    if (m_clearConflictSessionDefault)
        m_clearConflictSessionDefault();
    m_manager.enqueue(localPaths, folderId, folderName);
}
