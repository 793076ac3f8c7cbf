// The program's entry: the single-instance hand-off, the start-up sequence, the
// main window, and the one ordered flush that every way out goes through.
#include "foundation/CrashReporter.h"
#include "shell/desktop/OpenUrlArgument.h"
#include "shell/desktop/SingleInstance.h"
#include "shell/desktop/TerminationSignals.h"
#include "shell/lifecycle/AppDelegate.h"
#include "shell/lifecycle/ShellLog.h"
#include "shell/startup/ApplicationAssembly.h"
#include "shell/startup/KoviRadurevavaApp.h"
#include "shell/windows/MainWindowController.h"

#include "BuildConfig.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSessionManager>
#include <QTextStream>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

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

    // Everything the window needs, over the application's shared services.
    ApplicationAssembly::Options options;
    options.app.maintenanceAfterFirstFrame = true;
    ApplicationAssembly assembly(std::move(options));
    // However main returns from here (the flush ran as the event loop ended),
    // what follows is teardown: services, their threads and the process's
    // statics go, and nothing may report meanwhile.
    const auto closeReporter = qScopeGuard([] { CrashReporter::shared().close(); });

    AppDelegate &delegate = assembly.app().appDelegate();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::flushBeforeTermination);
#if QT_CONFIG(sessionmanager)
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager &) { delegate.flushBeforeTermination(); });
#endif

    if (!assembly.loadWindow())
        return 1;
    MainWindowController &controller = *assembly.controller();
    KoviRadurevavaApp &kovi = assembly.app();
    QObject::connect(&instance, &SingleInstance::activationRequested, &controller,
                     [&controller](const QVariantMap &platformData) { controller.raise(platformData); });
    QObject::connect(&instance, &SingleInstance::urlReceived, &kovi, &KoviRadurevavaApp::handleOpenURL);
    for (const QString &uri : uris)
        kovi.handleOpenURL(QUrl(uri, QUrl::StrictMode));

    delegate.finishLaunching();
    return app.exec();
}
