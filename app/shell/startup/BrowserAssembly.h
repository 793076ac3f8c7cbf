#pragma once

#include "browser/BrowserDoors.h"

#include <QUrl>

#include <functional>
#include <memory>

class AccessTokenProvider;
class DownloadManager;
class DriveBrowser;
class DriveService;
class HttpSession;
class MainWindowState;
class PreviewManager;
class PreviewViewer;
class UploadManager;
class UserDefaults;

// The main window's Drive browser put together over the application's services:
// the doors to the download and upload queues, the folder picker, the preview
// manager with its window, and the browser itself, which follows the window's
// section and opens the transfers panel through it. Installs the browser for the
// views (BrowserContext) while it lives. Main thread only.
class BrowserAssembly
{
public:
    struct Services {
        DriveService &drive;
        UserDefaults &defaults;
        AccessTokenProvider &tokens;
        HttpSession &session;
        QUrl driveApi;
        DownloadManager &downloads;
        // Null while the application has no upload queue: uploads are then
        // refused with a toast.
        UploadManager *uploads = nullptr;
        std::function<void()> clearConflictSessionDefault;
        // Signed in, and no Drive permission upgrade pending.
        std::function<bool()> accountCanWrite;
        std::function<void(const QString &path)> revealInFolder;
    };

    BrowserAssembly(Services services, MainWindowState &window);
    ~BrowserAssembly();
    BrowserAssembly(const BrowserAssembly &) = delete;
    BrowserAssembly &operator=(const BrowserAssembly &) = delete;

    DriveBrowser &browser() { return *m_browser; }
    // The preview of Drive files, which the window's sidebar also calls.
    PreviewManager &preview() { return *m_preview; }

private:
    struct Doors;
    std::unique_ptr<Doors> m_doors;
    std::unique_ptr<PreviewViewer> m_viewer;
    std::unique_ptr<PreviewManager> m_preview;
    std::unique_ptr<DriveBrowser> m_browser;
};
