// kovi-mcp, driven by the MCP TypeScript SDK's own client, against the running
// application as main() builds it (offscreen, a private session bus with a real
// keyring, the loopback Google sign-in and Drive over real libcurl): the queue
// tools reach the real download and upload queues, pause, resume and cancel
// change the rows of the window, an upload goes only once the window's question
// is accepted, a cloud link that kovi-mcp opens reaches the link sheet, and a
// media link joins the social queue, runs (a stand-in yt-dlp and ffmpeg play
// the tools) and its request's status comes back to kovi-mcp.
// The test plays the user: it answers the upload questions with the mouse. The
// URLs kovi-mcp opens reach the application as on the desktop: kovi-mcp starts
// the real kovi-radurevava with the URL, which hands it over the session bus to
// the running instance (this process holds the instance's name there).
#include "social/FakeYtDlp.h"

#include "accounts/AuthManager.h"
#include "control/ClaudeControlServer.h"
#include "control/ControlSocketClient.h"
#include "downloads/manager/DownloadManager.h"
#include "foundation/AppFolders.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "shell/desktop/SingleInstance.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/startup/KoviRadurevavaApp.h"
#include "social/BundledToolsManager.h"
#include "social/SocialDownloadManager.h"
#include "support/BuiltPrograms.h"
#include "support/EventLoopWait.h"
#include "support/FileContents.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"
#include "support/WholeApplicationFixture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

using namespace kovi::test;

namespace {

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

class ControlSocketEndToEnd : public WholeApplicationFixture {
protected:
    void SetUp() override
    {
        node = QStandardPaths::findExecutable(QStringLiteral("node"));
        sdkScript = QString::fromUtf8(qgetenv("KOVI_SOURCE_DIR")) + QStringLiteral("/tests/mcp/sdk/app_control_test.mjs");
        if (node.isEmpty()
            || !QFileInfo::exists(QFileInfo(sdkScript).absolutePath() + QStringLiteral("/node_modules/@modelcontextprotocol/sdk")))
            GTEST_SKIP() << "node or the MCP SDK is missing: run scripts/test-setup.d/npm-peers.sh";
        WholeApplicationFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        drive.addFile("video", "Vídeo da reunião.mp4", "root", video);
        drive.addFile("rascunho", "Rascunho.zip", "root", draft);
        // Both stay part way until the test ends.
        server.addFault({mediaOf("video"), 0, -1, {0, {}, {}, {-1, 96 * 1024, 0}, {}}});
        server.addFault({mediaOf("rascunho"), 0, -1, {0, {}, {}, {-1, 64 * 1024, 0}, {}}});

        ASSERT_TRUE(downloads.isValid() && files.isValid() && bin.isValid());
        UserDefaults::shared().setString(SettingKeys::downloadFolder, downloads.path());
        UserDefaults::shared().setBool(SettingKeys::claudeControlEnabled, true);
        goAhead = bin.filePath(QStringLiteral("go-ahead"));

        // This process is the running instance on the session bus: a later start
        // of the application hands its URL here.
        instance = std::make_unique<SingleInstance>(bus.connect(QStringLiteral("kovi-instance")));
        ASSERT_EQ(instance->claimOrHandOff({}), SingleInstance::Outcome::primary);
        useStandInMediaTools();
    }

    // The application's window, taking the URLs that later starts hand over.
    QQuickWindow &launchInstance()
    {
        QQuickWindow &window = launch();
        QObject::connect(instance.get(), &SingleInstance::urlReceived, &app->app(), &KoviRadurevavaApp::handleOpenURL);
        return window;
    }

    void signIn(QQuickWindow &window)
    {
        QQuickItem *rail = shown(QStringLiteral("railDrive"));
        ASSERT_NE(rail, nullptr);
        // An account of an earlier test of this run belongs to that test's servers.
        if (AuthManager::shared().isSignedIn())
            AuthManager::shared().signOutAll();
        clickItem(window, *rail);
        QQuickItem *signInButton = shown(QStringLiteral("signInButton"));
        ASSERT_NE(signInButton, nullptr);
        clickItem(window, *signInButton);
        ASSERT_TRUE(waitUntil([] { return AuthManager::shared().isSignedIn(); }, 20000));
    }

    // kovi-mcp as Claude starts it, under the SDK's client running `script`. It
    // starts the real application to hand over URLs; that start ends once it
    // has handed them on, and its leak report at exit is not this test's.
    void startClient(const QString &script, const QStringList &arguments, const QString &home = QString())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KOVI_TEST_GO_AHEAD"), goAhead);
        environment.insert(QStringLiteral("KOVI_TEST_GO_AHEAD_DIR"), bin.path());
        environment.insert(QStringLiteral("KOVI_APP"), QString::fromStdString(builtProgram("kovi-radurevava")));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        if (!home.isEmpty())
            environment.insert(QStringLiteral("HOME"), home);
        client.setProcessEnvironment(environment);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(node, QStringList{script, QString::fromStdString(builtProgram("kovi-mcp"))} + arguments);
        ASSERT_TRUE(client.waitForStarted());
    }

    // Plays its part (`turn`, given the client's output so far) until the client
    // ends, which it must do having passed; the client's whole output.
    QString playUntilClientEnds(const std::function<void(const QString &output)> &turn, const QString &passed)
    {
        QString output;
        const bool ended = waitUntil(
            [&] {
                output += QString::fromUtf8(client.readAll());
                turn(output);
                return client.state() == QProcess::NotRunning;
            },
            300000);
        output += QString::fromUtf8(client.readAll());
        EXPECT_TRUE(ended) << output.toStdString();
        EXPECT_EQ(client.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(passed)) << output.toStdString();
        return output;
    }

    // The upload question on screen, once its buttons can be pressed; null when none is.
    QObject *shownQuestion(QQuickWindow &window) const
    {
        QQuickItem *accept = itemInTree(window.contentItem(), QStringLiteral("uploadConfirmationAccept"));
        if (!accept || !accept->isVisible() || accept->width() <= 0 || accept->opacity() < 1.0)
            return nullptr;
        QObject *dialog = accept;
        while (dialog && !dialog->property("prompt").isValid())
            dialog = dialog->parent();
        QObject *prompt = dialog ? dialog->property("prompt").value<QObject *>() : nullptr;
        return prompt && prompt->property("shown").toBool() ? prompt : nullptr;
    }

    // Presses "Enviar" or "Não enviar" on the question on screen and waits for the next.
    void answerShown(QQuickWindow &window, QObject &prompt, bool send)
    {
        const QStringList before = prompt.property("shownPaths").toStringList();
        const int waiting = prompt.property("waitingCount").toInt();
        QQuickItem *button = itemInTree(window.contentItem(), send ? QStringLiteral("uploadConfirmationAccept")
                                                                   : QStringLiteral("uploadConfirmationRefuse"));
        ASSERT_NE(button, nullptr);
        clickItem(window, *button);
        ASSERT_TRUE(waitUntil(
            [&] {
                return !prompt.property("shown").toBool() || prompt.property("waitingCount").toInt() < waiting
                    || prompt.property("shownPaths").toStringList() != before;
            },
            5000));
    }

    // The managed yt-dlp and ffmpeg of the application's data folder are stand-ins:
    // the tools' version runs pass, and yt-dlp plays the scripted answers of the
    // social tests' fake (information, file name, a download that writes the file).
    // This build's copies are taken as provisioned and yt-dlp as updated today, so
    // the launch neither copies over them nor asks yt-dlp to update itself.
    void useStandInMediaTools()
    {
        const QString managed = AppFolders::applicationSupportDirectory();
        QDir().mkpath(managed);
        QFile::setPermissions(managed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        UserDefaults::shared().setString(SettingKeys::toolsProvisionedBuild, BundledToolsManager::applicationBuild());
        UserDefaults::shared().setDate(SettingKeys::ytdlpLastUpdate, QDateTime::currentDateTimeUtc());
        fakeYtDlp = std::make_unique<FakeYtDlp>(bin.filePath(QStringLiteral("fake-yt-dlp")));
        mediaFile = QDir(downloads.path()).filePath(QStringLiteral("Gato tocando piano_abc123.mp4"));
        fakeYtDlp->setAnswers(QStringLiteral("info"),
                              {FakeAnswer().out(R"({"title":"Gato tocando piano","id":"abc123","duration":12})" "\n")});
        fakeYtDlp->setAnswers(QStringLiteral("probe"), {FakeAnswer().out("Gato tocando piano_abc123.mp4\n")});
        FakeAnswer download;
        download.out("__KOVI_TARGET__:" + mediaFile.toUtf8() + "\nPROG: 40.0%| 1.00MiB/s|00:02\n")
            .out("PROG:100.0%| 1.00MiB/s|00:00\n__KOVI_FILEPATH__:" + mediaFile.toUtf8() + "\n", 0.2);
        download.createFiles = {QFileInfo(mediaFile).fileName()};
        fakeYtDlp->setAnswers(QStringLiteral("download"), {download});
        writeFile(QDir(managed).filePath(QStringLiteral("yt-dlp")),
                  QStringLiteral("#!/bin/sh\n[ \"$1\" = --version ] && { echo 2023.03.04; exit 0; }\nexec '%1' \"$@\"\n")
                      .arg(fakeYtDlp->path())
                      .toUtf8());
        writeFile(QDir(managed).filePath(QStringLiteral("ffmpeg")),
                  "#!/bin/sh\necho 'ffmpeg version 5.1.9-kovi Copyright (c) 2000-2025 the FFmpeg developers'\n");
        for (const char *tool : {"yt-dlp", "ffmpeg"})
            QFile::setPermissions(QDir(managed).filePath(QLatin1String(tool)),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished();
        }
        ClaudeControlServer::shared().setQuestionWait(ClaudeControlServer::Limits{}.questionWait);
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
        instance.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("kovi-instance"));
        WholeApplicationFixture::TearDown();
        UserDefaults::shared().setBool(SettingKeys::claudeControlEnabled, false);
    }

    QString node;
    QString sdkScript;
    std::shared_ptr<const fakes::ByteSource> video = fakes::patternBytes(512 * 1024, 12);
    std::shared_ptr<const fakes::ByteSource> draft = fakes::patternBytes(512 * 1024, 13);
    QTemporaryDir downloads;
    QTemporaryDir files;
    QTemporaryDir bin;
    QString goAhead;
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<FakeYtDlp> fakeYtDlp;
    QString mediaFile;
    QProcess client;
};

TEST_F(ControlSocketEndToEnd, KoviMcpDrivesTheRealQueuesAndTheWindowShowsIt)
{
    QQuickWindow &window = launchInstance();
    signIn(window);
    if (HasFatalFailure())
        return;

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

    startClient(sdkScript, {accepted, refused, secret, mediaFile});
    if (HasFatalFailure())
        return;

    // Plays the user while the client runs: looks at each question and answers it
    // with the mouse and checks the paused row.
    bool pausedRowSeen = false;
    int questions = 0;
    playUntilClientEnds(
        [&](const QString &output) {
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
        },
        QStringLiteral("passed: every tool reached the application"));
    EXPECT_TRUE(pausedRowSeen);
    EXPECT_EQ(questions, 2) << "one question per upload that needed the user; none for the secret file";

    // The window's rows follow: the cancelled download, the sent file.
    EXPECT_TRUE(waitUntil([&] { return badgeOf(QStringLiteral("Rascunho.zip")) == QStringLiteral("Cancelado"); }))
        << badgeOf(QStringLiteral("Rascunho.zip")).toStdString();
    EXPECT_TRUE(waitUntil([&] { return badgeOf(QStringLiteral("notas da reunião.txt")) == QStringLiteral("Concluído"); }))
        << badgeOf(QStringLiteral("notas da reunião.txt")).toStdString();
    saveWindowScreenshot(window, QStringLiteral("control-after-kovi-mcp"));

    // The cloud link kovi-mcp opened is in the link sheet.
    EXPECT_TRUE(waitUntil([&] { return app->windowState()->isLinkSheetShown(); }));

    // The media link kovi-mcp asked for ran in the social queue to its file, with
    // the choices it sent.
    const QList<SocialDownloadItem> social = SocialDownloadManager::shared().downloads();
    ASSERT_EQ(social.size(), 1);
    EXPECT_EQ(social.first().status.kind, SocialDownloadStatus::Case::completed) << social.first().status.message.toStdString();
    EXPECT_EQ(social.first().title, QStringLiteral("Gato tocando piano"));
    EXPECT_EQ(social.first().quality, MediaQuality::q720);
    EXPECT_EQ(social.first().externalSource, QStringLiteral("claude"));
    EXPECT_EQ(social.first().outputFilePath, mediaFile);
    EXPECT_EQ(readFile(mediaFile), QByteArray("media"));
    // The download folder is left as the Drive downloads found it.
    QFile::remove(mediaFile);
}

}

namespace {

// The home, for one test, as the environment names it.
struct ScopedHome {
    QByteArray before = qgetenv("HOME");
    explicit ScopedHome(const QString &home) { qputenv("HOME", QFile::encodeName(home)); }
    ~ScopedHome() { qputenv("HOME", before); }
};

QJsonObject replyOf(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// An upload sent straight to the socket, as any program of the user can; the
// reply once it comes.
std::future<QByteArray> sendUpload(const QString &socket, const QString &path)
{
    const QByteArray request = QJsonDocument(QJsonObject{{QStringLiteral("command"), QStringLiteral("upload")},
                                                         {QStringLiteral("paths"), QJsonArray{path}}})
                                   .toJson(QJsonDocument::Compact)
        + '\n';
    return std::async(std::launch::async, [socket, request] {
        ControlSocketClient client(socket);
        if (!client.connected() || !client.send(request))
            return QByteArray("<no connection>");
        return client.receiveAll(240000);
    });
}

bool isReady(const std::future<QByteArray> &reply)
{
    return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}

TEST_F(ControlSocketEndToEnd, WithALinkedHomeSecretsAreRefusedAndNoCallerWaitsForTheUsersAnswer)
{
    // The home reached through a link to its real place, as some systems set it up.
    QTemporaryDir place;
    const QString realHome = place.filePath(QStringLiteral("casa"));
    const QString linkedHome = place.filePath(QStringLiteral("casa-link"));
    QDir().mkpath(realHome + QStringLiteral("/.ssh"));
    writeFile(realHome + QStringLiteral("/.ssh/id_rsa"), "chave");
    ASSERT_TRUE(QFile::link(realHome, linkedHome));
    const ScopedHome home(linkedHome);
    const QString socket = ClaudeControlServer::defaultSocketPath();
    // The eight questions below wait as long as the test needs; the upload that
    // kovi-mcp sends later hears within a second that it waits.
    ClaudeControlServer::shared().setQuestionWait(std::chrono::minutes(4));

    QQuickWindow &window = launchInstance();
    signIn(window);
    if (HasFatalFailure())
        return;
    app->windowState()->openTransfers();

    // A program of the user other than kovi-mcp names the secrets by their real
    // places: refused at once, and nobody is asked.
    const std::pair<QString, const char *> secrets[] = {
        {realHome + QStringLiteral("/.ssh/id_rsa"), "é um item oculto da pasta pessoal"},
        {realHome, "é a pasta pessoal inteira"},
        {place.path(), "contém a pasta pessoal inteira"},
    };
    for (const auto &[path, reason] : secrets) {
        SCOPED_TRACE(path.toStdString());
        std::future<QByteArray> reply = sendUpload(socket, path);
        ASSERT_TRUE(waitUntil([&] { return isReady(reply) || shownQuestion(window); }, 20000));
        if (QObject *question = shownQuestion(window)) {
            ADD_FAILURE() << "asked about " << question->property("shownPaths").toStringList().join(' ').toStdString();
            answerShown(window, *question, false);
        }
        ASSERT_TRUE(waitUntil([&] { return isReady(reply); }, 20000));
        const QString error = replyOf(reply.get()).value(QStringLiteral("error")).toString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("Não envio ") + path)) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(reason))) << error.toStdString();
    }

    // Eight uploads wait for the user's answer, each on its own connection.
    std::vector<std::future<QByteArray>> held;
    for (int i = 0; i < 8; ++i) {
        const QString path = files.filePath(QStringLiteral("pedido-%1.txt").arg(i));
        writeFile(path, "p");
        held.push_back(sendUpload(socket, path));
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            QObject *question = shownQuestion(window);
            return question && question->property("waitingCount").toInt() == 7;
        },
        30000));

    const QString later = files.filePath(QStringLiteral("enviar depois.txt"));
    writeFile(later, QByteArray(64 * 1024, 'd'));
    startClient(QString::fromUtf8(qgetenv("KOVI_SOURCE_DIR")) + QStringLiteral("/tests/mcp/sdk/app_waiting_questions_test.mjs"),
                {linkedHome, later}, linkedHome);
    if (HasFatalFailure())
        return;

    bool listedWhileHeld = false;
    bool laterAnswered = false;
    QStringList askedAbout;
    playUntilClientEnds(
        [&](const QString &output) {
            if (!listedWhileHeld && output.contains(QStringLiteral("STEP listed"))) {
                listedWhileHeld = true;
                for (const std::future<QByteArray> &reply : held)
                    EXPECT_FALSE(isReady(reply)) << "an upload's caller was answered before its question";
                saveWindowScreenshot(window, QStringLiteral("control-eight-questions-waiting"));
                ClaudeControlServer::shared().setQuestionWait(std::chrono::seconds(1));
                for (int i = 0; i < 8; ++i) {
                    QObject *question = nullptr;
                    EXPECT_TRUE(waitUntil([&] { return (question = shownQuestion(window)) != nullptr; }, 5000));
                    if (question)
                        answerShown(window, *question, false);
                }
                for (std::future<QByteArray> &reply : held) {
                    EXPECT_TRUE(waitUntil([&] { return isReady(reply); }, 20000));
                    if (isReady(reply)) {
                        EXPECT_EQ(replyOf(reply.get()).value(QStringLiteral("error")).toString(),
                                  QStringLiteral("O envio não foi feito: o pedido foi recusado no Kovi Radurevava. "
                                                 "Nada foi enviado."));
                    }
                }
                writeFile(bin.filePath(QStringLiteral("listed")), "go");
            }
            QObject *question = listedWhileHeld ? shownQuestion(window) : nullptr;
            if (question) {
                const QStringList paths = question->property("shownPaths").toStringList();
                if (!askedAbout.contains(paths.join(QLatin1Char('\n'))))
                    askedAbout.append(paths.join(QLatin1Char('\n')));
                // Answered only once its caller has been told that it waits.
                if (paths == QStringList{later} && output.contains(QStringLiteral("STEP waiting")) && !laterAnswered) {
                    saveWindowScreenshot(window, QStringLiteral("control-question-answered-late"));
                    answerShown(window, *question, true);
                    laterAnswered = true;
                    writeFile(bin.filePath(QStringLiteral("waiting")), "go");
                }
            }
        },
        QStringLiteral("passed: every call was answered in time"));
    EXPECT_TRUE(listedWhileHeld);
    EXPECT_TRUE(laterAnswered);
    EXPECT_EQ(askedAbout, QStringList{later}) << "no question about a secret, the home or its parent";

    // Drive holds the file once.
    int copies = 0;
    for (const fakes::FakeDriveItem &item : drive.items())
        copies += item.name == "enviar depois.txt" ? 1 : 0;
    EXPECT_EQ(copies, 1);
}
