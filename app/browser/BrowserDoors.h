#pragma once

#include "drive/DriveFile.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the browser needs of its neighbours, and nothing more: the download queue
// takes Drive items into a local folder, the upload queue takes local files into
// a Drive folder, and a folder picker asks the user where downloads go. The
// application wires the real queues and the dialog; tests hand in recorders.

class BrowserDownloadQueue
{
public:
    virtual ~BrowserDownloadQueue() = default;
    // One download per call, into `destinationFolder` (an absolute local path),
    // for the signed-in account.
    virtual void enqueueFile(const DriveFile &file, const QString &destinationFolder) = 0;
    virtual void enqueueFolder(const DriveFile &folder, const QString &destinationFolder) = 0;
};

class BrowserUploadQueue
{
public:
    virtual ~BrowserUploadQueue() = default;
    // Local files (absolute paths of existing files or folders) into the Drive
    // folder `folderId`, shown as `folderName`. Each call is a fresh choice of the
    // user: the queue forgets the session's conflict answer before it starts.
    virtual void uploadHere(const QStringList &localPaths, const QString &folderId, const QString &folderName) = 0;
};

// Uploads while the application has no upload queue: refused, and said so by
// `refused` when it is set. Tests and benchmarks that drive no uploads use it too.
class RefusingUploadQueue final : public BrowserUploadQueue
{
public:
    std::function<void()> refused;
    void uploadHere(const QStringList &, const QString &, const QString &) override
    {
        if (refused)
            refused();
    }
};

class BrowserFolderPicker
{
public:
    virtual ~BrowserFolderPicker() = default;
    // Asks for one local folder for downloads (new folders allowed, confirm button
    // "Baixar aqui"), opened at `startFolder`. `chosen` runs once, on the main
    // thread, with the folder or with nothing when the user cancels; it may run
    // before this call returns. `pickedByUser` is false when nobody could be
    // asked and the folder is the one the question would have opened at: the
    // user has been told so, and such a folder is not remembered.
    virtual void chooseDownloadFolder(const QString &startFolder,
                                      std::function<void(std::optional<QString> folder, bool pickedByUser)> chosen) = 0;
};
