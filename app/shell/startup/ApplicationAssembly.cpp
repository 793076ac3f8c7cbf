#include "shell/startup/ApplicationAssembly.h"

#include "accounts/AuthManager.h"
#include "browser/PreviewManager.h"
#include "browser/ToastState.h"
#include "shell/startup/BrowserAssembly.h"
#include "conflicts/ConflictCoordinator.h"
#include "control/AppURLIntake.h"
#include "control/ClaudeControlServer.h"
#include "control/SocialQueueControl.h"
#include "shell/mainwindow/McpExecutable.h"
#include "downloads/folder/ExistingFolderPrompt.h"
#include "downloads/manager/DownloadManager.h"
#include "downloads/manager/DownloadService.h"
#include "drive/DriveAboutService.h"
#include "drive/DriveService.h"
#include "foundation/ExternalLinks.h"
#include "foundation/HistoryStore.h"
#include "foundation/NetworkMonitor.h"
#include "foundation/PendingTransferQueue.h"
#include "links/ExternalLinkRequests.h"
#include "links/LinkRadurevava.h"
#include "platform/FileManagerReveal.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"
#include "settings/ProblemReportDraft.h"
#include "settings/SettingsAssembly.h"
#include "settings/reports/ProblemReport.h"
#include "shell/windows/ReportProblemForm.h"
#include "shell/lifecycle/AppDelegate.h"
#include "shell/lifecycle/RunningWork.h"
#include "shell/lifecycle/TransferResumeCoordinator.h"
#include "platform/PortalFolderPicker.h"
#include "shell/mainwindow/MainWindowAssembly.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/QmlEngineSetup.h"
#include "shell/releasenotes/WhatsNewCenter.h"
#include "shell/services/ShellServices.h"
#include "shell/startup/BrowserAssembly.h"
#include "shell/startup/ControlAssembly.h"
#include "shell/startup/ShareLinkDownloads.h"
#include "shell/startup/SocialScreens.h"
#include "shell/windows/AppCommands.h"
#include "shell/windows/ContentViewModel.h"
#include "shell/windows/MainWindowController.h"
#include "shell/windows/ShellContext.h"
#include "control/UploadConfirmationPrompt.h"
#include "social/SocialDownloadManager.h"
#include "social/SocialDownloadStatusGroups.h"
#include "uploads/manager/FolderConflictPrompt.h"
#include "social/SocialPauseCounts.h"
#include "transfers/TransfersAssembly.h"
#include "uploads/manager/UploadService.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <algorithm>
#include <optional>

namespace {

MainWindowAssembly::Services windowServices(ShellServices &services, ShareLinksAssembly &links)
{
    MainWindowAssembly::Services window;
    window.signIn = services.signIn;
    window.defaults = services.defaults;
    window.conflicts = &ConflictCoordinator::shared();
    window.drive = &DriveService::shared();
    window.about = &DriveAboutService::shared();
    window.downloads = &DownloadManager::shared();
    window.externalLinks = &ExternalLinkRequests::shared();
    window.whatsNew = &WhatsNewCenter::shared();
    window.network = &NetworkMonitor::shared();
    window.linkSheet = &links.sheet();
    window.chromeWebStoreURL = ExternalLinks::chromeWebStoreURL(QString::fromUtf8(ExternalLinks::chromeExtensionID));
    window.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    window.chooseFolder = [picker = &links.folderPicker()](const QString &start, auto chosen) {
        PortalFolderPicker::Request request;
        request.title = QStringLiteral("Os downloads vão para esta pasta. Você pode trocar quando quiser.");
        request.acceptLabel = QStringLiteral("Usar esta pasta");
        request.startFolder = start;
        picker->chooseFolder(request, [chosen = std::move(chosen)](const PortalFolderPicker::Answer &answer) {
            if (answer.outcome == PortalFolderPicker::Answer::Outcome::chosen)
                chosen(answer.folder);
            else
                chosen(std::nullopt);
        });
    };
    return window;
}

// Everything that goes on without the window, read by the close and quit rule.
void watchRunningWork(RunningWork &work, ShellServices &services, UploadService &uploads, ControlAssembly &control)
{
    using Kind = RunningWork::Kind;
    // Share-link downloads run in the download queue, so they count here too.
    work.add(Kind::driveTransfers, [&services] {
        return services.downloads->hasActiveTransfers() || services.uploads->hasActiveTransfers();
    });
    work.watch(&DownloadManager::shared(), &DownloadManager::tasksChanged);
    work.watch(&uploads.manager(), &UploadManager::tasksChanged);
    work.watch(&uploads.manager(), &UploadManager::taskChanged);

    work.add(Kind::socialDownloads, [] {
        const QList<SocialDownloadItem> downloads = SocialDownloadManager::shared().downloads();
        return std::any_of(downloads.cbegin(), downloads.cend(),
                           [](const SocialDownloadItem &item) { return SocialStatusGroups::isActive(item.status.kind); });
    });
    work.watch(&SocialDownloadManager::shared(), &SocialDownloadManager::downloadsChanged);

    // A question keeps the process, so its answer can still be given when the
    // window comes back.
    ConflictCoordinator &conflicts = ConflictCoordinator::shared();
    ExistingFolderPrompt &existingFolder = ExistingFolderPrompt::shared();
    FolderConflictPrompt &driveFolder = *uploads.folderConflictPrompt();
    UploadConfirmationPrompt &confirmation = control.uploadConfirmation();
    work.add(Kind::questions, [&conflicts, &existingFolder, &driveFolder, &confirmation] {
        return conflicts.hasPendingConflict() || conflicts.waitingCount() > 0 || conflicts.hasPendingBulkConflicts()
            || existingFolder.pending() || driveFolder.shown() || confirmation.shown();
    });
    work.watch(&conflicts, &ConflictCoordinator::pendingConflictChanged);
    work.watch(&conflicts, &ConflictCoordinator::waitingConflictsChanged);
    work.watch(&conflicts, &ConflictCoordinator::pendingBulkConflictsChanged);
    work.watch(&existingFolder, &ExistingFolderPrompt::questionChanged);
    work.watch(&driveFolder, &FolderConflictPrompt::questionChanged);
    work.watch(&confirmation, &UploadConfirmationPrompt::questionChanged);
}

KoviRadurevavaApp &started(KoviRadurevavaApp &app)
{
    app.start();
    return app;
}

// The shell's views bind to the context installed while this lives.
struct CurrentShellContext {
    explicit CurrentShellContext(ShellContext &context) { ShellContext::setCurrent(&context); }
    ~CurrentShellContext() { ShellContext::setCurrent(nullptr); }
    CurrentShellContext(const CurrentShellContext &) = delete;
    CurrentShellContext &operator=(const CurrentShellContext &) = delete;
};

}

// Members in the order they are built; they go in the reverse order.
struct ApplicationAssembly::Parts {
    explicit Parts(Options options)
        : services(ShellServices::shared())
        , kovi(services, std::move(options.app))
        , commands(started(kovi).updater(), *services.releaseNotes,
                   QString::fromUtf8(ExternalLinks::chromeExtensionID))
        , content(*services.signIn)
        , context(commands, content, *services.signIn, kovi.updater(), services.auth)
        , current(context)
        // Share links: the resolver hands over to the download queue, and the
        // queue asks it for fresh addresses of link files.
        , links(LinkRadurevava::shared(), DownloadManager::shared())
        , mainWindow(windowServices(services, links), context)
        // The settings views: the window's and the main window's section.
        , settingsViews({*services.defaults, AuthManager::shared(), DriveAboutService::shared(), HttpSession::shared(),
                         [this](const ProblemReportDraft &draft) { commands.openReportProblemWith(draft); },
                         ClaudeCardServices::standard(mcpExecutablePath(), ClaudeControlServer::defaultSocketPath())})
        // The two queues in the shell's slots: records restored when the window
        // shows and checkpointed at quit; their folder questions get dialogs once
        // the window exists.
        , downloads(DownloadManager::shared(), ExistingFolderPrompt::shared(), services.downloads)
        , uploads(services.uploads)
    {
        mainWindow.connectUploadQueue(uploads.manager());
        // The control socket's commands over both queues.
        control.emplace(ClaudeControlServer::shared(), DownloadManager::shared(), uploads.manager());
        // Social items are listed and steered through the same commands; the queue
        // lives as long as the process, so its adapter does too.
        static SocialQueueControl socialControl({
            [] { return SocialDownloadManager::shared().downloads(); },
            [](const QUuid &id) { SocialDownloadManager::shared().pause(id); },
            [](const QUuid &id) { SocialDownloadManager::shared().resume(id); },
            [](const QUuid &id) { SocialDownloadManager::shared().cancel(id); },
        });
        control->setSocialQueue(&socialControl);
        watchRunningWork(work, services, uploads, *control);

        // The Drive browser in the window's Drive sections.
        if (auto *state = qobject_cast<MainWindowState *>(context.mainWindow())) {
            AuthManager &auth = AuthManager::shared();
            browser.emplace(
                BrowserAssembly::Services{
                    DriveService::shared(), *services.defaults, auth, HttpSession::shared(),
                    GoogleEndpoints::current().driveApi, DownloadManager::shared(), &uploads.manager(),
                    services.clearConflictSessionDefault,
                    [&auth, signIn = services.signIn] {
                        return signIn->isSignedIn() && !auth.needsDriveAuthorizationUpgrade();
                    },
                    [](const QString &path) { FileManagerReveal::shared().revealInFinder(path); }},
                *state);
            // Starred files clicked in the Drive sidebar open in the browser's preview.
            mainWindow.connectPreview([preview = QPointer<PreviewManager>(&browser->preview())](const DriveFile &file) {
                if (preview)
                    preview->preview(file);
            });
        }
        // The transfers panel over both queues, and the history view.
        transfers.emplace(TransfersAssembly::Services{
            DownloadManager::shared(), uploads.manager(), HistoryStore::shared(), *mainWindow.state().toast(),
            &kovi.resumeCoordinator(),
            [] { return AuthManager::shared().needsDriveAuthorizationUpgrade(); },
            [](std::function<void()> changed) {
                return QObject::connect(&AuthManager::shared(), &AuthManager::requiresDriveAuthorizationUpgradeChanged,
                                        &AuthManager::shared(), std::move(changed));
            },
            [this](const ProblemReportDraft &draft) { commands.openReportProblemWith(draft); },
            &SocialDownloadManager::shared(), &SocialPauseCounts::shared()});
        mainWindow.connectTransfers(transfers->panel(), transfers->history());

        // The problem-report form: the three queues as they stand when the user
        // looks or sends, the reporter (whose outbox keeps the report), whether
        // the computer is online for the thanks, and the file manager for the
        // outbox. The reporter sends nothing in this build, so no report leaves
        // the computer and the form says so.
        UploadManager *uploadManager = &uploads.manager();
        ReportProblemForm::Services reportForm{
            [uploadManager] {
                return ProblemReport::recentTransfers(SocialDownloadManager::shared().downloads(),
                                                      DownloadManager::shared().tasks(), uploadManager->tasks());
            },
            services.crashReporter, [] { return NetworkMonitor::shared().isConnected(); },
            [] { return ProblemReport::Environment::current(); }, [] { return QDateTime::currentDateTimeUtc(); }};
        reportForm.openFolder = [](const QString &folder) {
            return FileManagerReveal::openFolderWithXdgOpen(QUrl::fromLocalFile(folder));
        };
        // Every "Mostrar no gerenciador de arquivos" of the window (social rows,
        // transfers, history, browser, settings) that shows nothing says so here.
        QObject::connect(&FileManagerReveal::shared(), &FileManagerReveal::couldNotReveal, mainWindow.state().toast(),
                         [toast = mainWindow.state().toast()](const QString &, const QString &message) {
                             toast->showToast(message);
                         });
        ReportProblemForm::install(std::move(reportForm));

        // A folder question that no desktop chooser answers is told in the window,
        // whichever screen asked.
        PortalFolderPicker::setUnavailableNoticeSink([toast = QPointer<ToastState>(mainWindow.state().toast())](
                                                          const QString &notice) {
            if (toast)
                toast->showToast(notice);
        });

        // The window's social downloads screens.
        socialScreens.emplace(SocialScreens::Hooks{
            [toast = mainWindow.state().toast()](const QString &message) { toast->showToast(message); },
            [this](const QString &errorMessage, const QString &source) {
                commands.openReportProblemWith({ProblemReportOrigin::socialRow, ProblemReportTransferKind::social,
                                                errorMessage, source});
            },
            [this] { commands.openSettings(); }});
    }

    ShellServices &services;
    KoviRadurevavaApp kovi;
    AppCommands commands;
    ContentViewModel content;
    ShellContext context;
    CurrentShellContext current;
    ShareLinksAssembly links;
    MainWindowAssembly mainWindow;
    SettingsAssembly settingsViews;
    DownloadService downloads;
    UploadService uploads;
    std::optional<ControlAssembly> control;
    RunningWork work;
    std::optional<BrowserAssembly> browser;
    std::optional<TransfersAssembly> transfers;
    std::optional<SocialScreens> socialScreens;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    std::unique_ptr<MainWindowController> controller;
};

ApplicationAssembly::ApplicationAssembly(Options options) : m_parts(std::make_unique<Parts>(std::move(options))) {}

ApplicationAssembly::~ApplicationAssembly()
{
    // The form's parts go with the queues they read.
    ReportProblemForm::install({});
    PortalFolderPicker::setUnavailableNoticeSink({});
    // The intake lives as long as the process; the window it raised does not.
    if (AppURLIntake *intake = m_parts->services.appURLIntake)
        intake->setWindowHooks([] {}, [](const QString &) {});
}

bool ApplicationAssembly::loadWindow()
{
    Parts &parts = *m_parts;
    if (parts.window)
        return true;
    parts.engine = std::make_unique<QQmlApplicationEngine>();
    QQmlApplicationEngine &engine = *parts.engine;
    QmlEngineSetup::prepare(engine);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &engine,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Main.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr
                                                  : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return false;
    parts.window = window;

    parts.downloads.hostDialogIn(engine, *window);
    parts.uploads.hostDialogIn(engine, *window);

    KoviRadurevavaApp &kovi = parts.kovi;
    MainWindowAssembly &mainWindow = parts.mainWindow;
    ShellServices &services = parts.services;
    parts.controller = std::make_unique<MainWindowController>(
        *window, parts.work,
        MainWindowController::Hooks{[&kovi, &mainWindow](QQuickWindow *shown) {
                                        kovi.mainWindowAppeared(shown);
                                        mainWindow.windowShown();
                                        kovi.appDelegate().mainWindowShown();
                                    },
                                    [] { QCoreApplication::quit(); },
                                    [&kovi] { kovi.appDelegate().mainWindowHiddenWhileTransfersRun(); }});
    MainWindowController *controller = parts.controller.get();
    kovi.appDelegate().setRaiseMainWindow([controller] { controller->raise(); });
    parts.control->hostDialogIn(engine, *window, [controller] { controller->raise(); });
    if (services.appURLIntake) {
        ToastState *toast = mainWindow.state().toast();
        // A URL handed over by another launch has raised the window already, with
        // that launch's activation token; the intake adds only its notice.
        services.appURLIntake->setWindowHooks([] {}, [toast](const QString &text) { toast->showToast(text); });
    }
    return true;
}

KoviRadurevavaApp &ApplicationAssembly::app()
{
    return m_parts->kovi;
}

AppCommands &ApplicationAssembly::commands()
{
    return m_parts->commands;
}

ShellServices &ApplicationAssembly::services()
{
    return m_parts->services;
}

QQuickWindow *ApplicationAssembly::window() const
{
    return m_parts->window;
}

MainWindowController *ApplicationAssembly::controller() const
{
    return m_parts->controller.get();
}

QQmlApplicationEngine *ApplicationAssembly::engine() const
{
    return m_parts->engine.get();
}

MainWindowState *ApplicationAssembly::windowState() const
{
    return qobject_cast<MainWindowState *>(m_parts->context.mainWindow());
}

UploadService &ApplicationAssembly::uploads()
{
    return m_parts->uploads;
}

TransfersAssembly &ApplicationAssembly::transfers()
{
    return *m_parts->transfers;
}
