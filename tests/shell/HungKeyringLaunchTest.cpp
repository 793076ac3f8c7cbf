// A launch on a desktop whose keyring daemon has hung: its Secret Service owns
// its bus name and takes every call without answering. The whole application,
// as main() builds it, shows its window at once; its home names no Google
// credential as missing while the keyring has not answered (one of the user's
// own may be stored there), and shows what is in force once the keyring answers
// or is said not to. The application's services are one per process, so the
// launch runs in a child process of its own.
#include "shell/services/ShellServices.h"
#include "shell/services/SocialQueue.h"
#include "shell/startup/ApplicationAssembly.h"
#include "support/EventLoopWait.h"
#include "support/HeldSecretService.h"
#include "support/PrivateSessionBus.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace kovi::test;

namespace {

const QString readingNote =
    QStringLiteral("Verificando as credenciais do Google guardadas no chaveiro do sistema…");
const QString notAnsweringNote = QStringLiteral(
    "O chaveiro do sistema não respondeu ou está bloqueado, então não foi possível ver se há credenciais do Google "
    "guardadas nele.");
// What the home says, once that is known, of a copy that has no credential anywhere.
const QString nothingAnywhere = QStringLiteral(
    "Para entrar e para links públicos do Drive, informe um client OAuth e uma chave de API do Google em "
    "Configurações → Conta.");

QString homeDriveDescription(QQuickWindow &window)
{
    QQuickItem *item = itemInTree(window.contentItem(), QStringLiteral("homeDriveDescription"));
    return item ? item->property("text").toString() : QStringLiteral("<no homeDriveDescription>");
}

}

TEST(DISABLED_HungKeyringLaunchChild, ShowsTheWindowBeforeTheKeyringAnswers)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
    // Before anything of the application touches the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    for (const char *name : {"KOVI_GOOGLE_CLIENT_ID", "KOVI_GOOGLE_CLIENT_SECRET", "KOVI_GOOGLE_API_KEY"})
        qunsetenv(name);
    HeldSecretService secrets(bus.address());
    ASSERT_TRUE(secrets.isRegistered());
    {
        ApplicationAssembly::Options options;
        options.app.systemBus = bus.connect(QStringLiteral("application-system"));
        ApplicationAssembly app(std::move(options));
        ASSERT_TRUE(app.loadWindow());
        QQuickWindow &window = *app.window();
        window.resize(1280, 820);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }, 60000));

        // The window is up and the keyring still holds the launch's read.
        const QString first = homeDriveDescription(window);
        EXPECT_TRUE(first == readingNote || first == notAnsweringNote) << first.toStdString();
        EXPECT_GT(secrets.heldCount(), 0);
        saveWindowScreenshot(window, QStringLiteral("hung-keyring-home-first-frame"));
        // The bound passes while the keyring still holds the read.
        if (waitUntil([&] { return homeDriveDescription(window) == notAnsweringNote; }, 20000))
            saveWindowScreenshot(window, QStringLiteral("hung-keyring-home-not-answering"));

        // It answers at last, as an empty keyring would; the home follows what
        // the read ends with (the bound may have passed meanwhile on a slow machine).
        secrets.release();
        ASSERT_TRUE(waitUntil([&] {
            const QString now = homeDriveDescription(window);
            return now == nothingAnywhere || now == notAnsweringNote;
        }, 60000)) << homeDriveDescription(window).toStdString();
        // As the quit flush does: the launch's tool checks end before the process.
        app.services().mediaTools->stopChildProcesses();
    }
    // The waits the window's parts stopped as they went resume through the event
    // loop, and end there.
    waitUntil([] { return false; }, 100);
    QDBusConnection::disconnectFromBus(QStringLiteral("application-system"));
}

TEST(HungKeyringLaunch, TheWindowComesFirstAndTheCredentialsFollow)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=DISABLED_HungKeyringLaunchChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    const bool ended = waitUntil([&] {
        output += child.readAll();
        return child.state() == QProcess::NotRunning;
    }, 240000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    output += child.readAll();
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
