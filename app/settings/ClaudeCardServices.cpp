#include "settings/ClaudeCardServices.h"

#include "control/ClaudeControlServer.h"
#include "control/ClaudeDesktopLocator.h"
#include "foundation/UserDefaults.h"
#include "foundation/concurrency/WorkerPool.h"
#include "platform/FileManagerReveal.h"

#include <QDesktopServices>
#include <QDir>

namespace {

// The maker's page for Claude Desktop.
constexpr const char *desktopDownloadAddress = "https://claude.ai/download";

}

const QUrl &claudeDesktopDownloadURL()
{
    static const QUrl url = [] {
        const QUrl parsed(QString::fromLatin1(desktopDownloadAddress), QUrl::StrictMode);
        Q_ASSERT(parsed.isValid() && !parsed.host().isEmpty());
        return parsed;
    }();
    return url;
}

ClaudeCardServices ClaudeCardServices::standard(std::optional<QString> helperPath, QString socketPath)
{
    const auto connector = [helperPath] { return ClaudeConnector(QDir::homePath(), helperPath); };
    ClaudeCardServices services;
    services.statuses = [connector] { return connector().statuses(); };
    services.connect = [connector] { return connector().connect(); };
    services.disconnect = [connector] { return connector().disconnect(); };
    services.setControlServerEnabled = [socketPath](bool on) { ClaudeControlServer::shared().setEnabled(on, socketPath); };
    services.persistPreferences = [] {
        WorkerPool::shared().post([] { UserDefaults::shared().flushSynchronously(); });
    };
    services.runningDesktop = [] { return ClaudeDesktopLocator::running(); };
    services.desktopIsRunning = [](pid_t pid) { return ClaudeDesktopLocator::isRunning(pid); };
    services.terminateDesktop = [](pid_t pid) { ClaudeDesktopLocator::terminate(pid); };
    services.launchDesktop = [] { ClaudeDesktopLocator::launch(); };
    services.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    services.reveal = [](const QString &path) { FileManagerReveal::shared().revealInFinder(path); };
    services.desktopConfigFolder = ClaudeConnector::desktopConfigFolder(QDir::homePath());
    return services;
}
