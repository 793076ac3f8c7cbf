#include "shell/startup/BrowserAssembly.h"

#include "browser/BrowserContext.h"
#include "browser/BrowserQueueDoors.h"
#include "browser/DriveBrowser.h"
#include "browser/PortalDownloadFolderPicker.h"
#include "browser/PreviewFolder.h"
#include "browser/PreviewManager.h"
#include "browser/PreviewViewer.h"
#include "drive/DriveService.h"
#include "shell/mainwindow/MainWindowState.h"

#include <QDesktopServices>

namespace {

BrowserActions::Section browserSection(const MainWindowState &window)
{
    switch (window.section()) {
    case SidebarNav::sharedWithMe:
        return BrowserActions::Section::sharedWithMe;
    case SidebarNav::favorites:
        return BrowserActions::Section::starred;
    case SidebarNav::drive:
        return window.fileTab() == QLatin1String("Favoritos") ? BrowserActions::Section::starred
                                                               : BrowserActions::Section::drive;
    default:
        return BrowserActions::Section::other;
    }
}

}

struct BrowserAssembly::Doors {
    std::unique_ptr<DownloadManagerDoor> downloads;
    std::unique_ptr<BrowserUploadQueue> uploads;
    PortalDownloadFolderPicker picker{QDBusConnection::sessionBus()};
};

BrowserAssembly::BrowserAssembly(Services services, MainWindowState &window)
    : m_doors(std::make_unique<Doors>())
    , m_viewer(std::make_unique<PreviewViewer>())
{
    m_doors->downloads = std::make_unique<DownloadManagerDoor>(services.downloads);
    RefusingUploadQueue *refusing = nullptr;
    if (services.uploads) {
        m_doors->uploads = std::make_unique<UploadManagerDoor>(*services.uploads, services.clearConflictSessionDefault);
    } else {
        auto none = std::make_unique<RefusingUploadQueue>();
        refusing = none.get();
        m_doors->uploads = std::move(none);
    }

    PreviewViewer *viewer = m_viewer.get();
    m_preview = std::make_unique<PreviewManager>(PreviewManager::Services{
        services.tokens,
        services.session,
        services.driveApi,
        PreviewFolder::ensure().value_or(QString()),
        [](const QUrl &url) { QDesktopServices::openUrl(url); },
        [viewer](const PreviewManager::Shown &shown) { viewer->show(shown); },
        services.revealInFolder,
    });

    PreviewManager *preview = m_preview.get();
    MainWindowState *state = &window;
    m_browser = std::make_unique<DriveBrowser>(DriveBrowser::Services{
        services.drive,
        services.defaults,
        *m_doors->downloads,
        *m_doors->uploads,
        m_doors->picker,
        services.accountCanWrite,
        [state] { state->setSearchText(QString()); },
        [preview](const DriveFile &file) { preview->preview(file); },
        {},
        {},
        window.toast(),
    });
    DriveBrowser *browser = m_browser.get();
    if (refusing) {
        refusing->refused = [browser] {
            browser->toast()->showToast(QStringLiteral("Os envios ao Drive ainda não estão disponíveis."));
        };
    }

    // Handed-over transfers bring the panel forward, whichever view handed them.
    QObject::connect(browser->actions(), &BrowserActions::showTransfersRequested, state,
                     [state] { state->openTransfers(); });
    const auto follow = [browser, state] { browser->setSection(browserSection(*state), state->fileTab()); };
    QObject::connect(state, &MainWindowState::sectionChanged, browser, follow);
    QObject::connect(state, &MainWindowState::fileTabChanged, browser, follow);
    follow();
    BrowserContext::install(browser, viewer);
}

BrowserAssembly::~BrowserAssembly()
{
    BrowserContext::install(nullptr, nullptr);
}
