// The program's entry: the single-instance hand-off, the start-up sequence, the
// main window, and the one ordered flush that every way out goes through.
#include "foundation/ExternalLinks.h"
#include "shell/QmlEngineSetup.h"
#include "shell/desktop/OpenUrlArgument.h"
#include "shell/desktop/SingleInstance.h"
#include "shell/desktop/TerminationSignals.h"
#include "shell/lifecycle/AppDelegate.h"
#include "shell/lifecycle/ShellLog.h"
#include "shell/mainwindow/MainWindowAssembly.h"
#include "shell/services/PendingTransferQueue.h"
#include "shell/services/ShellServices.h"
#include "shell/startup/KoviRadurevavaApp.h"
#include "shell/windows/AppCommands.h"
#include "shell/windows/ContentViewModel.h"
#include "shell/windows/MainWindowController.h"
#include "shell/windows/ShellContext.h"

#include "BuildConfig.h"
#include "accounts/AuthManager.h"
#include "browser/BrowserAssembly.h"
#include "conflicts/ConflictCoordinator.h"
#include "downloads/folder/ExistingFolderPrompt.h"
#include "downloads/manager/DownloadManager.h"
#include "downloads/manager/DownloadService.h"
#include "drive/DriveAboutService.h"
#include "drive/DriveService.h"
#include "foundation/HistoryStore.h"
#include "links/ExternalLinkRequests.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"
#include "shell/desktop/FileManagerReveal.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/releasenotes/WhatsNewCenter.h"
#include "transfers/TransfersAssembly.h"
#include "uploads/manager/UploadService.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSessionManager>
#include <QTextStream>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <optional>

Q_IMPORT_QML_PLUGIN(KoviPlugin)

namespace {

void printError(const QString &text)
{
    QTextStream(stderr) << text << '\n';
}

}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kovi Radurevava"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("brenvald.com"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brenvald.KoviRadurevavaV2"));
    QGuiApplication::setApplicationVersion(QString::fromUtf8(BuildConfig::version));

    // The desktop file starts the program with at most one URL (%u).
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 1 && arguments.first() == QLatin1String("--version")) {
        QTextStream(stdout) << "kovi-radurevava " << BuildConfig::version << '\n';
        return 0;
    }
    QStringList uris;
    for (const QString &argument : arguments) {
        const OpenUrlArgument::Checked checked = OpenUrlArgument::check(argument);
        if (!checked.url) {
            printError(checked.error);
            return 2;
        }
        uris.append(checked.url->toString(QUrl::FullyEncoded));
    }

    SingleInstance instance(QDBusConnection::sessionBus());
    switch (instance.claimOrHandOff(uris)) {
    case SingleInstance::Outcome::handedOff:
        return 0;
    case SingleInstance::Outcome::noAnswer:
        printError(QStringLiteral("O Kovi Radurevava já está aberto, mas não respondeu. Tente de novo em instantes."));
        return 1;
    case SingleInstance::Outcome::unavailable:
        qCWarning(koviShellLog, "no session bus: this instance runs alone and cannot receive links from other launches");
        break;
    case SingleInstance::Outcome::primary:
        break;
    }

    TerminationSignals signalBridge;
    QObject::connect(&signalBridge, &TerminationSignals::terminationRequested, &app, [] { QCoreApplication::quit(); });
    // The window decides when closing it quits (transfers may still run).
    QGuiApplication::setQuitOnLastWindowClosed(false);

    ShellServices &services = ShellServices::shared();
    KoviRadurevavaApp kovi(services, {});
    kovi.start();

    AppCommands commands(kovi.updater(), *services.releaseNotes, QString::fromUtf8(ExternalLinks::chromeExtensionID));
    ContentViewModel content(*services.signIn);
    ShellContext context(commands, content, *services.signIn, kovi.updater(), services.auth);
    ShellContext::setCurrent(&context);
    MainWindowAssembly::Services windowServices;
    windowServices.signIn = services.signIn;
    windowServices.defaults = services.defaults;
    windowServices.conflicts = &ConflictCoordinator::shared();
    windowServices.drive = &DriveService::shared();
    windowServices.about = &DriveAboutService::shared();
    windowServices.downloads = &DownloadManager::shared();
    windowServices.externalLinks = &ExternalLinkRequests::shared();
    windowServices.whatsNew = &WhatsNewCenter::shared();
    MainWindowAssembly mainWindow(windowServices, context);

    // The two queues in the shell's slots: records restored when the window shows
    // and checkpointed at quit; their folder questions get dialogs once the
    // window exists.
    DownloadService downloads(DownloadManager::shared(), ExistingFolderPrompt::shared(), services.downloads);
    UploadService uploads(services.uploads);
    mainWindow.connectUploadQueue(uploads.manager());

    // The Drive browser in the window's Drive sections.
    std::optional<BrowserAssembly> browser;
    if (auto *windowState = qobject_cast<MainWindowState *>(context.mainWindow())) {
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
            *windowState);
    }
    // The transfers panel over both queues, and the history view.
    TransfersAssembly transfers({DownloadManager::shared(), uploads.manager(), HistoryStore::shared(),
                                 &kovi.resumeCoordinator(),
                                 [] { return AuthManager::shared().needsDriveAuthorizationUpgrade(); },
                                 [](std::function<void()> changed) {
                                     return QObject::connect(&AuthManager::shared(),
                                                      &AuthManager::requiresDriveAuthorizationUpgradeChanged,
                                                      &AuthManager::shared(), std::move(changed));
                                 },
                                 [&commands] { commands.openReportProblem(); }});

    AppDelegate &delegate = kovi.appDelegate();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::flushBeforeTermination);
#if QT_CONFIG(sessionmanager)
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager &) { delegate.flushBeforeTermination(); });
#endif

    QQmlApplicationEngine engine;
    QmlEngineSetup::prepare(engine);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Main.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr
                                                  : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;

    downloads.hostDialogIn(engine, *window);
    uploads.hostDialogIn(engine, *window);

    MainWindowController controller(
        *window, {[&kovi, &mainWindow](QQuickWindow *shown) {
                      kovi.mainWindowAppeared(shown);
                      mainWindow.windowShown();
                  },
                  [&services] {
                      return services.downloads->hasActiveTransfers() || services.uploads->hasActiveTransfers();
                  },
                  [] { QCoreApplication::quit(); }});
    delegate.setRaiseMainWindow([&controller] { controller.raise(); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &controller,
                     [&controller](const QVariantMap &platformData) { controller.raise(platformData); });
    QObject::connect(&instance, &SingleInstance::urlReceived, &kovi, &KoviRadurevavaApp::handleOpenURL);
    for (const QString &uri : uris)
        kovi.handleOpenURL(QUrl(uri, QUrl::StrictMode));

    delegate.finishLaunching();
    const int status = app.exec();
    ShellContext::setCurrent(nullptr);
    return status;
}
