#include "shell/startup/KoviRadurevavaApp.h"

#include "downloads/engine/DownloadWorkingFiles.h"
#include "foundation/AppConfig.h"
#include "foundation/AtomicFile.h"
#include "control/ClaudeControlServer.h"
#include "foundation/AppFolders.h"
#include "foundation/KeychainStore.h"
#include "foundation/PerformanceMetrics.h"
#include "foundation/Preferences.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/concurrency/DetachedWorkGate.h"
#include "foundation/concurrency/WorkerPool.h"
#include "platform/DiskWriteSpeed.h"
#include "platform/RegularFile.h"
#include "shell/desktop/SleepWakeWatcher.h"
#include "shell/lifecycle/AppDelegate.h"
#include "shell/lifecycle/ShellLog.h"
#include "shell/lifecycle/TransferResumeCoordinator.h"
#include "shell/services/ExternalControl.h"
#include "shell/services/ShellServices.h"
#include "shell/services/SocialQueue.h"
#include "shell/update/UpdaterService.h"

#include <QDir>
#include <QPointer>
#include <QQuickWindow>

KoviRadurevavaApp::KoviRadurevavaApp(ShellServices &services, Options options, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_options(std::move(options))
    , m_detachedWork(std::make_shared<DetachedWorkGate>())
{
    if (!m_options.detach)
        m_options.detach = [](std::function<void()> work) { WorkerPool::shared().post(std::move(work)); };
    if (!m_options.makeUpdater)
        m_options.makeUpdater = [](CrashReporter &reporter) {
            return std::make_unique<UpdaterService>(UpdaterService::defaultConfig(), reporter);
        };
}

KoviRadurevavaApp::~KoviRadurevavaApp()
{
    // The maintenance reads this object on a worker: a quit right after the first
    // frame must not free it under a step still running. The step in progress
    // finishes (a tool run is stopped by the quit itself); the next ones do not start.
    m_detachedWork->closeAndWait();
}

void KoviRadurevavaApp::announce(const QString &step)
{
    qCDebug(koviShellLog, "start-up: %s", qUtf8Printable(step));
    if (m_options.onStep)
        m_options.onStep(step);
}

void KoviRadurevavaApp::start()
{
    if (m_started)
        return;
    m_started = true;
    ShellServices &s = m_services;

    m_resume = std::make_unique<TransferResumeCoordinator>(s);
    m_delegate = std::make_unique<AppDelegate>(s, *m_resume);
    announce(QStringLiteral("delegate"));

    m_updater = m_options.makeUpdater(*s.crashReporter);
    announce(QStringLiteral("updater"));

    CrashReporterOptions reporterOptions;
    configureCrashReporter(reporterOptions);
    s.crashReporter->start(std::move(reporterOptions));
    announce(QStringLiteral("crashReporter"));

    s.crashReporter->pauseAppHangTracking();
    announce(QStringLiteral("hangTrackingPaused"));

    PerformanceMetrics::beginLaunchTransaction();
    announce(QStringLiteral("launchTransaction"));

    // No process-wide HTTP response cache is installed: nothing here would read
    // it. The grid's thumbnails have their own cache (decoded images in memory,
    // JPEG copies on disk) that answers every link seen before without a request,
    // so a second cache of the same replies would only hold them twice; and a
    // preview downloads its file again every time, with the account's token, so
    // a user's private files are never kept in a shared cache on disk.

    const QSet<QString> activeRequests = s.social->activeExternalRequestIDs();
    s.externalStatuses->markInterrupted(activeRequests);
    announce(QStringLiteral("socialQueue"));

    if (Preferences::claudeControlEnabled(*s.defaults)) {
        s.controlServer->setEnabled(true, ClaudeControlServer::defaultSocketPath());
        announce(QStringLiteral("controlServer"));
    }

    if (m_options.maintenanceAfterFirstFrame) {
        m_maintenanceWaitsForFirstFrame = true;
        announce(QStringLiteral("maintenanceWaitsForFirstFrame"));
    } else {
        startMaintenance();
    }

    m_wakeWatcher = std::make_unique<SleepWakeWatcher>(m_options.systemBus.value_or(QDBusConnection::systemBus()));
    connect(m_wakeWatcher.get(), &SleepWakeWatcher::woke, this, &KoviRadurevavaApp::observeWake);
    announce(QStringLiteral("wakeObserver"));
}

void KoviRadurevavaApp::configureCrashReporter(CrashReporterOptions &options)
{
    // No address by default: events stay in the local outbox.
    options.endpoint = AppConfig::string(QStringLiteral("CrashReporterDSN")).value_or(QString()).trimmed();
    options.environment = QStringLiteral("production");
    options.sendDefaultPii = false;
    options.appHangTimeoutSeconds = 5;
    options.tracesSampleRate = 0.2;
    options.beforeSend = &KoviRadurevavaApp::filterCrashEvent;
}

void KoviRadurevavaApp::runDetached(std::function<void()> work)
{
    m_options.detach(DetachedWorkGate::guarded(m_detachedWork, std::move(work)));
}

void KoviRadurevavaApp::startMaintenance()
{
    runDetached([this] { startupMaintenance(); });
    announce(QStringLiteral("maintenanceStarted"));
}

void KoviRadurevavaApp::startupMaintenance()
{
    // Runs on a worker: every service called here guards its own state. A quit
    // ends the list between two steps.
    const std::pair<const char *, std::function<void()>> steps[] = {
        {"socialFolders", [] { AppFolders::ensureSocialFolders(); }},
        {"keychainCachePurged", [this] { m_services.keychain->purgeLegacyDefaultsCache(); }},
        {"keychainMigrated", [this] { m_services.keychain->migrateLegacyItemsIfNeeded(); }},
        {"toolsProvisioned", [this] { m_services.mediaTools->provisionToolsIfNeeded(); }},
        // The result is the tools manager's business.
        {"ytDlpUpdateChecked", [this] { m_services.mediaTools->updateYtDlp(false); }},
        {"toolsVerificationStarted", [this] { m_services.mediaTools->verifyToolsInBackground(); }},
        {"downloadLeftoversSwept",
         [this] {
             sweepDownloadLeftoversAtLaunch(downloadFoldersToSweep());
             // The speed diagnostic writes its test file into the download folder,
             // and one killed meanwhile left it there.
             for (const QString &folder : downloadFolders())
                 DiskWriteSpeed::removeLeftoverTestFiles(folder);
         }},
        {"storeLeftoversSwept", [this] { sweepStoreLeftoversAtLaunch(); }},
    };
    for (const auto &[name, step] : steps) {
        if (m_detachedWork->isClosed())
            return;
        step();
        announce(QString::fromLatin1(name));
    }
}

void KoviRadurevavaApp::sweepStoreLeftoversAtLaunch()
{
    // A run killed while a store replaced its file left the hidden temporary
    // beside it. The preferences are replaced by other programs too, and a write
    // under way takes milliseconds: only temporaries untouched for a minute go.
    constexpr std::chrono::seconds abandonedAfter(60);
    const QDir support(AppFolders::applicationSupportDirectory());
    const QString stores[] = {
        RegularFile::followedPath(m_services.defaults->filePath()),
        support.filePath(QStringLiteral("pending_transfers.json")),
        support.filePath(QStringLiteral("history.json")),
        support.filePath(QStringLiteral("history.backup.json")),
        support.filePath(QStringLiteral("social_downloads.json")),
        support.filePath(QStringLiteral("chrome-bridge-status.json")),
    };
    for (const QString &store : stores)
        AtomicFile::removeAbandonedTemporaries(store, abandonedAfter);
}

QStringList KoviRadurevavaApp::downloadFolders() const
{
    QStringList folders{AppFolders::downloadsRoot()};
    if (const std::optional<QString> configured = AppFolders::configuredDownloadFolder(*m_services.defaults))
        folders.append(*configured);
    return folders;
}

QStringList KoviRadurevavaApp::downloadFoldersToSweep() const
{
    // Where this application's downloads land: the download folder and the
    // folder of every download still pending.
    QStringList folders = downloadFolders();
    const QList<PendingTransfer> pending =
        m_services.pendingTransfers ? m_services.pendingTransfers->allTransfers() : QList<PendingTransfer>{};
    for (const PendingTransfer &record : pending) {
        if (record.type == PendingTransfer::TransferType::download)
            folders.append(record.localPath);
    }
    return folders;
}

void KoviRadurevavaApp::observeWake()
{
    MediaTools *tools = m_services.mediaTools;
    announce(QStringLiteral("woke"));
    runDetached([tools] { tools->updateYtDlp(false); });
}

void KoviRadurevavaApp::mainWindowAppeared(QQuickWindow *window)
{
    QPointer<KoviRadurevavaApp> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            const QList<PendingTransfer> records = self->m_services.pendingTransfers->allTransfers();
            self->m_resume->restorePausedTransfers(records);
            self->m_resume->refreshPendingPrompt(); // not awaited: it publishes by itself
            self->announce(QStringLiteral("pausedTransfersRestored"));
        },
        Qt::QueuedConnection);
    if (window) {
        // The frame is swapped on the render thread; the mark is made on this one.
        auto connection = std::make_shared<QMetaObject::Connection>();
        auto fired = std::make_shared<bool>(false);
        *connection = connect(
            window, &QQuickWindow::frameSwapped, this,
            [self, connection, fired] {
                QObject::disconnect(*connection);
                if (self && !std::exchange(*fired, true))
                    self->firstFrameShown();
            },
            Qt::QueuedConnection);
        window->update();
    } else {
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->firstFrameShown();
            },
            Qt::QueuedConnection);
    }
}

void KoviRadurevavaApp::firstFrameShown()
{
    PerformanceMetrics::markFirstFrameRendered();
    m_services.crashReporter->resumeAppHangTracking();
    announce(QStringLiteral("firstFrame"));
    if (std::exchange(m_maintenanceWaitsForFirstFrame, false))
        startMaintenance();
}

void KoviRadurevavaApp::handleOpenURL(const QUrl &url)
{
    m_services.urlIntake->handleOpenURL(url); // one task per URL, not awaited here
}

#include "moc_KoviRadurevavaApp.cpp"
