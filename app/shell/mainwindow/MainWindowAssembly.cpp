#include "shell/mainwindow/MainWindowAssembly.h"

#include "conflicts/ConflictCoordinator.h"
#include "drive/DriveAboutService.h"
#include "drive/DriveService.h"
#include "foundation/NetworkMonitor.h"
#include "shell/conflictsheets/BulkConflictSheetModel.h"
#include "shell/conflictsheets/ConflictSheetModel.h"
#include "shell/home/HomeScreenModel.h"
#include "shell/lifecycle/ShellLog.h"
#include "shell/mainwindow/MainWindowDrive.h"
#include "shell/mainwindow/MainWindowReleaseNotes.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/mainwindow/QueueTransferActivity.h"
#include "shell/services/SignInState.h"
#include "shell/windows/ShellContext.h"
#include "transfers/HistoryViewModel.h"
#include "transfers/TransfersPanelModel.h"
#include "uploads/manager/UploadManager.h"

#include <QPointer>

#include <optional>

struct MainWindowAssembly::Parts {
    QPointer<UploadManager> uploadQueue;
    std::unique_ptr<DownloadQueueActivity> downloadActivity;
    std::unique_ptr<UploadQueueActivity> uploadActivity;
    std::unique_ptr<MainWindowDrive> drive;
    std::unique_ptr<MainWindowState> state;
    std::unique_ptr<ConflictSheetModel> conflictSheet;
    std::unique_ptr<BulkConflictSheetModel> bulkSheet;
    std::unique_ptr<MainWindowReleaseNotes> releaseNotes;
    std::unique_ptr<HomeScreenModel> home;
    QMetaObject::Connection visits;
    QMetaObject::Connection socialRequests;
};

MainWindowAssembly::MainWindowAssembly(const Services &services, ShellContext &context)
    : m_parts(std::make_unique<Parts>())
    , m_context(context)
{
    Parts *parts = m_parts.get();
    MainWindowServices windowServices;
    windowServices.signIn = services.signIn;
    windowServices.conflicts = services.conflicts;
    windowServices.defaults = services.defaults;
    windowServices.externalLinks = services.externalLinks;
    windowServices.linkSheet = services.linkSheet;
    windowServices.chromeWebStoreURL = services.chromeWebStoreURL;
    if (services.openUrl)
        windowServices.openUrl = services.openUrl;
    if (services.downloads) {
        parts->downloadActivity = std::make_unique<DownloadQueueActivity>(*services.downloads);
        windowServices.downloads = parts->downloadActivity.get();
    }
    parts->uploadActivity = std::make_unique<UploadQueueActivity>();
    windowServices.uploads = parts->uploadActivity.get();
    windowServices.enqueueUploads = [parts](const QStringList &paths, const QString &folderId,
                                            const QString &folderName) {
        if (!parts->uploadQueue) {
            qCWarning(koviShellLog, "upload queue not connected: %lld item(s) not queued",
                      static_cast<long long>(paths.size()));
            return;
        }
        parts->uploadQueue->enqueue(paths, folderId, folderName);
    };
    if (services.drive && services.about) {
        parts->drive = std::make_unique<MainWindowDrive>(*services.drive, *services.about);
        parts->drive->setLoadsFavorites(services.loadsDriveOnAppear);
        parts->drive->fillServices(windowServices);
    }
    parts->state = std::make_unique<MainWindowState>(std::move(windowServices));
    if (parts->drive) {
        parts->drive->follow(*parts->state);
        MainWindowDrive *drive = parts->drive.get();
        SignInState *signIn = services.signIn;
        const bool load = services.loadsDriveOnAppear;
        auto reload = [drive, signIn, load, signedIn = std::make_shared<std::optional<bool>>()] {
            const bool now = signIn && signIn->isSignedIn();
            if (*signedIn == now)
                return;
            *signedIn = now;
            drive->loadDriveOnAppear(load, now);
        };
        if (signIn)
            QObject::connect(signIn, &SignInState::stateChanged, drive, reload);
        reload();
    }
    HomeScreenServices homeServices;
    homeServices.defaults = services.defaults;
    homeServices.signIn = services.signIn;
    homeServices.chromeWebStoreURL = services.chromeWebStoreURL;
    if (services.openUrl)
        homeServices.openUrl = services.openUrl;
    homeServices.chooseFolder = services.chooseFolder;
    parts->home = std::make_unique<HomeScreenModel>(*parts->state, std::move(homeServices));
    if (services.conflicts) {
        parts->conflictSheet = std::make_unique<ConflictSheetModel>(*services.conflicts);
        parts->bulkSheet = std::make_unique<BulkConflictSheetModel>(*services.conflicts);
    }
    if (services.whatsNew && services.defaults) {
        std::function<bool()> detect = services.detectClaudeConnection
            ? services.detectClaudeConnection
            : std::function<bool()>(&MainWindowReleaseNotes::detectClaudeConnection);
        parts->releaseNotes = std::make_unique<MainWindowReleaseNotes>(*services.whatsNew, *parts->state,
                                                                       *services.defaults, std::move(detect));
    }
    ShellContext::MainWindowParts shown;
    shown.state = parts->state.get();
    shown.drive = parts->drive.get();
    shown.conflictSheet = parts->conflictSheet.get();
    shown.bulkConflictSheet = parts->bulkSheet.get();
    shown.driveService = services.drive;
    shown.driveAbout = services.about;
    shown.releaseNotes = parts->releaseNotes.get();
    shown.network = services.network;
    shown.home = parts->home.get();
    context.setMainWindow(shown);
}

MainWindowAssembly::~MainWindowAssembly()
{
    QObject::disconnect(m_parts->visits);
    QObject::disconnect(m_parts->socialRequests);
    m_context.setMainWindow({});
}

void MainWindowAssembly::connectUploadQueue(UploadManager &uploads)
{
    m_parts->uploadQueue = &uploads;
    m_parts->uploadActivity->connectQueue(uploads);
}

void MainWindowAssembly::connectTransfers(TransfersPanelModel &panel, HistoryViewModel &history)
{
    QObject::disconnect(m_parts->visits);
    QObject::disconnect(m_parts->socialRequests);
    MainWindowState *state = m_parts->state.get();
    // The panel's social line leads to the screen that lists those items.
    m_parts->socialRequests = QObject::connect(&panel, &TransfersPanelModel::socialDownloadsRequested, state,
                                               &MainWindowState::showSocial);
    QPointer<TransfersPanelModel> visitedPanel(&panel);
    QPointer<HistoryViewModel> visitedHistory(&history);
    // Only a change of section is a visit: asking for the transfers while they
    // are shown (another "Baixar") keeps the filter the user is looking at.
    m_parts->visits = QObject::connect(state, &MainWindowState::sectionChanged, state,
                                       [state, visitedPanel, visitedHistory] {
                                           if (state->section() == SidebarNav::transfers && visitedPanel)
                                               visitedPanel->startVisit();
                                           else if (state->section() == SidebarNav::history && visitedHistory)
                                               visitedHistory->startVisit();
                                       });
}

void MainWindowAssembly::connectPreview(std::function<void(const DriveFile &)> preview)
{
    if (m_parts->drive)
        m_parts->drive->setPreview(std::move(preview));
}

MainWindowState &MainWindowAssembly::state() { return *m_parts->state; }

void MainWindowAssembly::windowShown()
{
    if (m_parts->releaseNotes)
        m_parts->releaseNotes->windowShown(); // not awaited: it ends on its own, or with the window
}
