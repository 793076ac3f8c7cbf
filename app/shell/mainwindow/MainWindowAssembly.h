#pragma once

#include <functional>
#include <memory>

class ConflictCoordinator;
class DownloadManager;
class DriveAboutService;
class DriveService;
class ExternalLinkRequests;
class LinkSheetModel;
class ShellContext;
class SignInState;
class UploadManager;
class UserDefaults;
class WhatsNewCenter;

// Builds the main window's state and its helpers over the application's shared
// services and hands them to the shell context, so that the window shows the
// sections. Lives as long as the window; the services outlive it.
class MainWindowAssembly {
public:
    struct Services {
        SignInState *signIn = nullptr;
        UserDefaults *defaults = nullptr;
        ConflictCoordinator *conflicts = nullptr;
        DriveService *drive = nullptr;
        DriveAboutService *about = nullptr;
        // Whether the window loads the Drive root, quota and shared drives when
        // someone is signed in (at once and at every sign-in).
        bool loadsDriveOnAppear = true;
        // The download queue whose activity the rail and the header show.
        DownloadManager *downloads = nullptr;
        // The inbox of links sent from outside, and the release notes.
        ExternalLinkRequests *externalLinks = nullptr;
        WhatsNewCenter *whatsNew = nullptr;
        // The link sheet's view-model (resolver and hand-off); null: none.
        LinkSheetModel *linkSheet = nullptr;
        // Whether Claude is connected to this copy; blocking, run off the main
        // thread. Null: the application's own detection.
        std::function<bool()> detectClaudeConnection;
    };

    MainWindowAssembly(const Services &services, ShellContext &context);
    ~MainWindowAssembly();
    MainWindowAssembly(const MainWindowAssembly &) = delete;
    MainWindowAssembly &operator=(const MainWindowAssembly &) = delete;

    // The upload queue, once its subsystem has built it: dropped and picked
    // files go to it and its activity shows. Until then nothing is queued.
    void connectUploadQueue(UploadManager &uploads);

    // The window came on screen (each time): the release notes may show.
    void windowShown();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    ShellContext &m_context;
};
