#include "shell/startup/SocialScreens.h"

#include "foundation/AppFolders.h"
#include "foundation/UserDefaults.h"
#include "platform/FileManagerReveal.h"
#include "platform/PortalFolderPicker.h"
#include "social/BrowserCookies.h"
#include "social/BundledToolsManager.h"
#include "social/SocialDownloadManager.h"
#include "social/views/SocialScreenContext.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>

SocialScreenServices SocialScreens::applicationServices(Hooks hooks, PortalFolderPicker *picker)
{
    SocialScreenServices services;
    services.manager = &SocialDownloadManager::shared();
    services.defaults = &UserDefaults::shared();
    services.isToolAvailable = [](const QString &tool) { return BundledToolsManager::shared().isToolAvailable(tool); };
    services.diagnoseAndRepair = [] { return BundledToolsManager::shared().diagnoseAndRepair(); };
    services.downloadsRoot = [] { return AppFolders::downloadsRootPath(); };
    services.homeFolder = [] { return QDir::homePath(); };
    services.hasBrowserCookies = [] {
        const BrowserCookies::Folders folders = BrowserCookies::Folders::ofThisUser();
        for (const QString &browser : BrowserCookies::browserOrder()) {
            if (BrowserCookies::cookieStorePath(browser, folders))
                return true;
        }
        return false;
    };
    services.onToolsChanged = [](QObject *context, std::function<void()> changed) {
        QObject::connect(&BundledToolsManager::shared().availabilitySignal(), &ToolAvailabilitySignal::changed, context,
                         std::move(changed));
    };
    services.showToast = std::move(hooks.showToast);
    services.openSettings = std::move(hooks.openSettings);
    services.reportProblem = std::move(hooks.reportProblem);
    services.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    services.reveal = [](const QString &path) { return FileManagerReveal::shared().revealInFinder(path); };
    if (picker) {
        services.chooseFolder = [picker](const QString &start, const QString &acceptLabel, auto chosen) {
            picker->chooseFolder(start, acceptLabel, std::move(chosen));
        };
    }
    return services;
}

SocialScreens::SocialScreens(Hooks hooks)
    : m_folderPicker(std::make_unique<PortalFolderPicker>(QDBusConnection::sessionBus()))
{
    SocialScreenContext::install(applicationServices(std::move(hooks), m_folderPicker.get()));
}

SocialScreens::~SocialScreens()
{
    SocialScreenContext::install({});
}
