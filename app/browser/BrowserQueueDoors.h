#pragma once

#include "browser/BrowserDoors.h"

#include <functional>

class DownloadManager;
class UploadManager;

// The browser's doors to the real transfer queues: downloads go to the download
// manager (for the signed-in account), uploads to the upload queue after the
// session's conflict answer is forgotten, as every fresh choice of the user does.

class DownloadManagerDoor final : public BrowserDownloadQueue
{
public:
    explicit DownloadManagerDoor(DownloadManager &manager) : m_manager(manager) {}
    void enqueueFile(const DriveFile &file, const QString &destinationFolder) override;
    void enqueueFolder(const DriveFile &folder, const QString &destinationFolder) override;

private:
    DownloadManager &m_manager;
};

class UploadManagerDoor final : public BrowserUploadQueue
{
public:
    UploadManagerDoor(UploadManager &manager, std::function<void()> clearConflictSessionDefault)
        : m_manager(manager)
        , m_clearConflictSessionDefault(std::move(clearConflictSessionDefault))
    {
    }
    void uploadHere(const QStringList &localPaths, const QString &folderId, const QString &folderName) override;

private:
    UploadManager &m_manager;
    std::function<void()> m_clearConflictSessionDefault;
};
