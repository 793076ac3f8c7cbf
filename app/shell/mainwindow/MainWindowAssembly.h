#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class ConflictCoordinator;
class DownloadManager;
class DriveAboutService;
class DriveService;
class ExternalLinkRequests;
class HistoryViewModel;
class LinkSheetModel;
class MainWindowState;
class NetworkMonitor;
class ShellContext;
class SignInState;
class TransfersPanelModel;
class UploadManager;
class UserDefaults;
class WhatsNewCenter;
struct DriveFile;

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
        // Whether the machine is online, for the offline banner at the top of
        // the window. Null: the banner never shows.
        NetworkMonitor *network = nullptr;
        // The browser extension's store page (none as shipped) and how outside
        // pages open.
        std::optional<QUrl> chromeWebStoreURL;
        std::function<bool(const QUrl &)> openUrl;
        // The desktop's folder chooser for the home screen's checklist; null: none.
        std::function<void(const QString &start, std::function<void(std::optional<QString>)> chosen)> chooseFolder;
    };

    MainWindowAssembly(const Services &services, ShellContext &context);
    ~MainWindowAssembly();
    MainWindowAssembly(const MainWindowAssembly &) = delete;
    MainWindowAssembly &operator=(const MainWindowAssembly &) = delete;

    // The upload queue, once its subsystem has built it: dropped and picked
    // files go to it and its activity shows. Until then nothing is queued.
    void connectUploadQueue(UploadManager &uploads);

    // The transfers panel and the history, once built: every visit of their
    // section starts them as new (filters, page, search), as the last visit
    // left nothing behind. Both must outlive the window or be disconnected by
    // going first.
    void connectTransfers(TransfersPanelModel &panel, HistoryViewModel &history);

    // The preview of Drive files, once the browser has built it: a starred file
    // clicked in the Drive sidebar is previewed, and the section stays.
    void connectPreview(std::function<void(const DriveFile &)> preview);

    // The window came on screen (each time): the release notes may show.
    void windowShown();

    // The window's state: its toast serves the parts built after the window.
    MainWindowState &state();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    ShellContext &m_context;
};
