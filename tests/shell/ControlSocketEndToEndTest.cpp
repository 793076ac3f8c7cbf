// kovi-mcp, driven by the MCP TypeScript SDK's own client, against the running
// application as main() builds it (offscreen, a private session bus with a real
// keyring, the loopback Google sign-in and Drive over real libcurl): the queue
// tools reach the real download and upload queues, pause, resume and cancel
// change the rows of the window, an upload goes only once the window's question
// is accepted, and a cloud link that kovi-mcp opens reaches the link sheet.
// The test plays the user: it answers the upload questions with the mouse and
// hands each URL that kovi-mcp opens to the application, as the desktop does.
#include "accounts/AuthManager.h"
#include "downloads/manager/DownloadManager.h"
#include "fakes/FakeBrowser.h"
#include "fakes/FakeDrive.h"
#include "fakes/FakeDriveUploads.h"
#include "fakes/FakeGoogleAuth.h"
#include "fakes/FakeHttpServer.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/http/GoogleEndpoints.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/startup/ApplicationAssembly.h"
#include "shell/startup/KoviRadurevavaApp.h"
#include "support/BuiltPrograms.h"
#include "support/EventLoopWait.h"
#include "support/FileContents.h"
#include "support/KeyringDaemon.h"
#include "support/PrivateSessionBus.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace kovi::test;

namespace {

constexpr const char *kClientID = "123-abc.apps.googleusercontent.com";
constexpr const char *kClientSecret = "GOCSPX-segredo-de-teste";

fakes::RequestMatch mediaOf(const std::string &id)
{
    return {"GET", "/drive/v3/files/" + id, {{"alt", "media"}}, std::nullopt};
}

DriveFile driveFile(const char *id, const char *name, qint64 size)
{
    DriveFile file;
    file.id = QString::fromLatin1(id);
    file.name = QString::fromUtf8(name);
    file.mimeType = QStringLiteral("application/octet-stream");
    file.size = QString::number(size);
    return file;
}

class ControlSocketEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = QStandardPaths::findExecutable(QStringLiteral("node"));
        sdkScript = QString::fromUtf8(qgetenv("KOVI_SOURCE_DIR")) + QStringLiteral("/tests/mcp/sdk/app_control_test.mjs");
        if (node.isEmpty()
            || !QFileInfo::exists(QFileInfo(sdkScript).absolutePath() + QStringLiteral("/node_modules/@modelcontextprotocol/sdk")))
            GTEST_SKIP() << "node or the MCP SDK is missing: run scripts/test-setup.d/npm-peers.sh";
        ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        keyringConnection = bus.connect(QStringLiteral("control-keyring"));
        if (!keyring.start())
            GTEST_SKIP() << keyring.failure().toStdString();
        ASSERT_FALSE(keyring.waitForDefaultCollection(keyringConnection).isEmpty()) << keyring.failure().toStdString();

        fakes::FakeGoogleUser user;
        user.picture.clear();
        user.email = "ana.souza@example.com";
        google.setUser(user);
        ASSERT_TRUE(server.start());
        GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(QString::fromStdString(server.baseUrl()))));
        qputenv("KOVI_GOOGLE_CLIENT_ID", kClientID);
        qputenv("KOVI_GOOGLE_CLIENT_SECRET", kClientSecret);
        google.setClient(kClientID, kClientSecret);
        drive.setAccessTokenCheck([this](const std::string &token) { return google.isValidAccessToken(token); });
        drive.addFile("video", "Vídeo da reunião.mp4", "root", video);
        drive.addFile("rascunho", "Rascunho.zip", "root", draft);
        // Both stay part way until the test ends.
        server.addFault({mediaOf("video"), 0, -1, {0, {}, {}, {-1, 96 * 1024, 0}, {}}});
        server.addFault({mediaOf("rascunho"), 0, -1, {0, {}, {}, {-1, 64 * 1024, 0}, {}}});

        ASSERT_TRUE(downloads.isValid() && files.isValid() && bin.isValid());
        UserDefaults::shared().setString(SettingKeys::downloadFolder, downloads.path());
        UserDefaults::shared().setBool(SettingKeys::claudeControlEnabled, true);

        // The desktop's URL opener: kovi-mcp's requests are written down for the
        // test to deliver to the application.
        opened = bin.filePath(QStringLiteral("opened.log"));
        goAhead = bin.filePath(QStringLiteral("go-ahead"));
        const QString opener = bin.filePath(QStringLiteral("xdg-open"));
        writeFile(opener, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8());
        QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished();
        }
        // The held downloads end before the application goes.
        if (app) {
            DownloadManager::shared().cancelAll();
            server.releaseStalls();
            waitUntil([] {
                for (const DownloadTask &task : DownloadManager::shared().tasks()) {
                    if (task.asyncTask && !task.asyncTask->isFinished())
                        return false;
                }
                return true;
            });
            // A cancelled download's working files go on a worker once its run has
            // ended; the folder is empty when they are gone, and the removal then
            // reports back to this thread.
            waitUntil([this] {
                return QDir(downloads.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            });
            for (int turn = 0; turn < 50; ++turn) {
                QCoreApplication::processEvents();
                QThread::msleep(2);
            }
        }
        app.reset();
        for (std::thread &visit : browserVisits)
            visit.join();
        server.releaseStalls();
        server.stop();
        GoogleEndpoints::clearOverride();
        UserDefaults::shared().setBool(SettingKeys::claudeControlEnabled, false);
        qunsetenv("KOVI_GOOGLE_CLIENT_ID");
        qunsetenv("KOVI_GOOGLE_CLIENT_SECRET");
        QDBusConnection::disconnectFromBus(QStringLiteral("control-keyring"));
    }

    QQuickWindow &launch()
    {
        AuthManager::shared().setBrowserOpener([this](const QUrl &url) {
            const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
            browserVisits.emplace_back([address] { fakes::visitAuthorizationUrl(address); });
        });
        ApplicationAssembly::Options options;
        options.app.systemBus = bus.connect(QStringLiteral("control-system"));
        app = std::make_unique<ApplicationAssembly>(std::move(options));
        EXPECT_TRUE(app->loadWindow());
        QQuickWindow &window = *app->window();
        window.resize(1280, 820);
        window.show();
        window.requestActivate();
        waitUntil([&] { return window.isExposed(); });
        return window;
    }

    QQuickItem *shown(const QString &name, int timeoutMs = 10000) const
    {
        QQuickItem *found = nullptr;
        waitUntil(
            [&] {
                found = itemInTree(app->window()->contentItem(), name);
                return found && found->isVisible() && found->width() > 0 && found->opacity() > 0;
            },
            timeoutMs);
        return found && found->isVisible() ? found : nullptr;
    }

    // The badge of the transfers panel's row that shows `name`.
    QString badgeOf(const QString &name) const
    {
        QQuickItem *list = itemInTree(app->window()->contentItem(), QStringLiteral("transferRows"));
        if (!list)
            return {};
        auto *rows = list->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *row : rows->childItems()) {
            if (row->property("rowId").isValid() && row->property("name").toString() == name)
                return row->property("badgeText").toString();
        }
        return {};
    }

    // Hands every URL kovi-mcp opened since the last call to the application.
    void deliverOpenedUrls()
    {
        const QStringList lines = QString::fromUtf8(readFile(opened)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (qsizetype i = delivered; i < lines.size(); ++i)
            app->app().handleOpenURL(QUrl(lines[i], QUrl::StrictMode));
        delivered = lines.size();
    }

    QString node;
    QString sdkScript;
    PrivateSessionBus bus;
    QDBusConnection keyringConnection{QString()};
    KeyringDaemon keyring{bus};
    fakes::FakeHttpServer server;
    fakes::FakeGoogleAuth google{server};
    fakes::FakeDrive drive{server};
    fakes::FakeDriveUploads driveUploads{server, drive};
    std::shared_ptr<const fakes::ByteSource> video = fakes::patternBytes(512 * 1024, 12);
    std::shared_ptr<const fakes::ByteSource> draft = fakes::patternBytes(512 * 1024, 13);
    QTemporaryDir downloads;
    QTemporaryDir files;
    QTemporaryDir bin;
    QString opened;
    QString goAhead;
    qsizetype delivered = 0;
    std::vector<std::thread> browserVisits;
    std::unique_ptr<ApplicationAssembly> app;
    QProcess client;
};

TEST_F(ControlSocketEndToEnd, KoviMcpDrivesTheRealQueuesAndTheWindowShowsIt)
{
    QQuickWindow &window = launch();
    QQuickItem *rail = shown(QStringLiteral("railDrive"));
    ASSERT_NE(rail, nullptr);
    clickItem(window, *rail);
    QQuickItem *signIn = shown(QStringLiteral("signInButton"));
    ASSERT_NE(signIn, nullptr);
    clickItem(window, *signIn);
    ASSERT_TRUE(waitUntil([] { return AuthManager::shared().isSignedIn(); }, 20000));

    DownloadManager &queue = DownloadManager::shared();
    queue.enqueueFile(driveFile("video", "Vídeo da reunião.mp4", 512 * 1024), downloads.path());
    queue.enqueueFile(driveFile("rascunho", "Rascunho.zip", 512 * 1024), downloads.path());
    app->windowState()->openTransfers();

    const QString accepted = files.filePath(QStringLiteral("notas da reunião.txt"));
    writeFile(accepted, QByteArray(200 * 1024, 'n'));
    const QString refused = files.filePath(QStringLiteral("recusar.txt"));
    writeFile(refused, "r");
    const QString secret = QDir::home().filePath(QStringLiteral(".ssh/id_ed25519"));
    QDir().mkpath(QFileInfo(secret).absolutePath());
    writeFile(secret, "chave");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KOVI_TEST_GO_AHEAD"), goAhead);
    environment.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(node, {sdkScript, QString::fromStdString(builtProgram("kovi-mcp")), accepted, refused, secret});
    ASSERT_TRUE(client.waitForStarted());

    // Plays the user while the client runs: looks at each question and answers it
    // with the mouse, checks the paused row, delivers opened URLs.
    QString output;
    bool pausedRowSeen = false;
    int questions = 0;
    const bool ended = waitUntil(
        [&] {
            output += QString::fromUtf8(client.readAll());
            if (!pausedRowSeen && output.contains(QStringLiteral("STEP paused"))) {
                // The client waits for the go-ahead while the row is looked at.
                pausedRowSeen = waitUntil(
                    [&] { return badgeOf(QStringLiteral("Vídeo da reunião.mp4")) == QStringLiteral("Pausado"); });
                EXPECT_TRUE(pausedRowSeen) << badgeOf(QStringLiteral("Vídeo da reunião.mp4")).toStdString();
                saveWindowScreenshot(window, QStringLiteral("control-paused-by-kovi-mcp"));
                writeFile(goAhead, "go");
            }
            QQuickItem *accept = itemInTree(window.contentItem(), QStringLiteral("uploadConfirmationAccept"));
            QQuickItem *paths = itemInTree(window.contentItem(), QStringLiteral("uploadConfirmationDestination"));
            if (accept && paths && accept->isVisible() && accept->width() > 0) {
                QObject *dialog = accept;
                while (dialog && !dialog->property("prompt").isValid())
                    dialog = dialog->parent();
                const QObject *prompt = dialog ? dialog->property("prompt").value<QObject *>() : nullptr;
                if (prompt && prompt->property("shown").toBool() && waitUntil([&] { return accept->opacity() == 1.0; }, 2000)) {
                    const QStringList shownPaths = prompt->property("shownPaths").toStringList();
                    ++questions;
                    if (questions == 1)
                        saveWindowScreenshot(window, QStringLiteral("control-upload-question"));
                    const bool yes = shownPaths == QStringList{accepted};
                    QQuickItem *button = itemInTree(window.contentItem(), yes ? QStringLiteral("uploadConfirmationAccept")
                                                                            : QStringLiteral("uploadConfirmationRefuse"));
                    clickItem(window, *button);
                    waitUntil([&] { return !prompt->property("shown").toBool(); }, 5000);
                }
            }
            deliverOpenedUrls();
            return client.state() == QProcess::NotRunning;
        },
        240000);
    output += QString::fromUtf8(client.readAll());
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(client.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("passed: every tool reached the application"))) << output.toStdString();
    EXPECT_TRUE(pausedRowSeen);
    EXPECT_EQ(questions, 2) << "one question per upload that needed the user; none for the secret file";

    // The window's rows follow: the cancelled download, the sent file.
    EXPECT_TRUE(waitUntil([&] { return badgeOf(QStringLiteral("Rascunho.zip")) == QStringLiteral("Cancelado"); }))
        << badgeOf(QStringLiteral("Rascunho.zip")).toStdString();
    EXPECT_TRUE(waitUntil([&] { return badgeOf(QStringLiteral("notas da reunião.txt")) == QStringLiteral("Concluído"); }))
        << badgeOf(QStringLiteral("notas da reunião.txt")).toStdString();
    saveWindowScreenshot(window, QStringLiteral("control-after-kovi-mcp"));

    // The cloud link kovi-mcp opened is in the link sheet.
    deliverOpenedUrls();
    EXPECT_TRUE(waitUntil([&] { return app->windowState()->isLinkSheetShown(); }));
}

}
