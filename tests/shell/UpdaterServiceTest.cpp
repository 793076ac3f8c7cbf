// The update checker against a loopback feed: versions, signatures that must
// bind the version to the package, the hand-over to the system installer, and
// the administrator-password warning with app-hang tracking.
#include "fakes/FakeHttpServer.h"
#include "foundation/CrashReporter.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"
#include "shell/services/NullServices.h"
#include "shell/services/SignInState.h"
#include "shell/update/UpdaterService.h"
#include "shell/update/UpdateSignature.h"
#include "shell/update/VersionOrder.h"
#include "shell/windows/ShellContext.h"
#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <atomic>

#include <unistd.h>

using namespace kovi::test;

namespace {

// An Ed25519 key pair made for the test.
struct SigningKey {
    // The generated key belongs to this struct and does not depend on the context, which is freed
    // at once.
    SigningKey()
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
    }
    ~SigningKey() { EVP_PKEY_free(key); }

    // An Ed25519 public key is 32 raw bytes. The length goes in as the room available and comes
    // back as the bytes written.
    QByteArray publicKeyBase64() const
    {
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &length);
        return QByteArray(reinterpret_cast<const char *>(raw), int(length)).toBase64();
    }
    // Signs the version together with the hex SHA-256 of the package, using the message builder of
    // the update code itself. A signature made for one version or package therefore fits no other.
    QByteArray sign(const QString &version, const QByteArray &artifact) const
    {
        const QByteArray message = UpdateSignature::signedMessage(
            version, QCryptographicHash::hash(artifact, QCryptographicHash::Sha256).toHex());
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        // No digest is named because Ed25519 does its own hashing; for the same reason the message
        // is signed in a single call, giving 64 bytes.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char *>(message.constData()),
                       size_t(message.size()));
        EVP_MD_CTX_free(context);
        return QByteArray(reinterpret_cast<const char *>(signature), int(length)).toBase64();
    }

    // Must be null before key generation, since OpenSSL makes a new key only when the pointer it
    // gets is null.
    EVP_PKEY *key = nullptr;
};

class UpdaterServiceTest : public ::testing::Test {
protected:
    // The handlers run on the server's side and read the feed and the package when a request
    // comes, so a test can publish again between checks without restarting anything.
    void SetUp() override
    {
        // The feed is plain HTTP on the loopback address, which the URL policy has to be told to
        // accept; TearDown withdraws this for the tests that follow.
        UrlPolicy::setLoopbackHttpAllowed(true);
        ASSERT_TRUE(server.start());
        server.server().Get("/feed.json", [this](const httplib::Request &, httplib::Response &response) {
            if (holdFeed)
                server.waitAtGate();
            response.set_content(feed.toStdString(), "application/json");
        });
        server.server().Get("/kovi.deb", [this](const httplib::Request &, httplib::Response &response) {
            response.set_content(served.toStdString(), "application/vnd.debian.binary-package");
        });
        // An empty file owned by the user who runs the test, so installs need no password unless a
        // test changes its owner.
        installLocation = touch(folder.filePath(QStringLiteral("kovi-radurevava")));
        CrashReporter::shared().setRecording(true);
        // The reporter is shared by the whole process, so breadcrumbs of earlier tests would
        // otherwise be counted here.
        CrashReporter::shared().clearRecorded();
    }

    // The service goes first, as it was given the reporter and the session. Tracking is resumed in
    // case a test ended while the password warning still held it.
    void TearDown() override
    {
        service.reset();
        CrashReporter::shared().resumeAppHangTracking();
        CrashReporter::shared().setRecording(false);
        UrlPolicy::setLoopbackHttpAllowed(false);
    }

    static QString touch(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }

    // Builds the feed and the served bytes from one package, so by default they agree. To make
    // them disagree, pass another digest or signature, or set the served bytes after this call,
    // which overwrites them.
    void publish(const QString &version, const QByteArray &artifact, const QByteArray &signature,
                 const QByteArray &sha256 = {})
    {
        const QByteArray digest =
            sha256.isEmpty() ? QCryptographicHash::hash(artifact, QCryptographicHash::Sha256).toHex() : sha256;
        // The placeholders are filled from the lowest number up: version and address first, then
        // the size, then digest and signature.
        feed = QStringLiteral(R"({"version":"%1","url":"%2/kovi.deb","size":%3,"sha256":"%4","signature":"%5","notes":"Novidades"})")
                   .arg(version, QString::fromStdString(server.baseUrl()))
                   .arg(artifact.size())
                   .arg(QString::fromLatin1(digest), QString::fromLatin1(signature))
                   .toUtf8();
        served = artifact;
    }

    // Replaces the service of an earlier call, so a reference from that call must not be used
    // again. An empty path leaves the feed URL unset.
    UpdaterService &makeService(QString feedPath = QStringLiteral("/feed.json"))
    {
        UpdaterService::Config config;
        if (!feedPath.isEmpty())
            config.feedURL = QUrl(QString::fromStdString(server.baseUrl()) + feedPath);
        // Only signatures made with this key pair verify.
        config.publicKeyBase64 = key.publicKeyBase64();
        // The installed version that every published one is measured against.
        config.currentVersion = QStringLiteral("1.4.0");
        config.installLocation = installLocation;
        config.downloadDirectory = folder.filePath(QStringLiteral("Updates"));
        config.session = &session;
        // Tests hold the feed while they picture the check; on a busy machine that
        // takes longer than a real feed may.
        config.feedTimeout = std::chrono::minutes(5);
        // Stands in for the system installer. It reads the file during the call, so handedBytes is
        // what lay on disk at the moment of the hand-over; returning true reports that the
        // installer opened.
        config.openInstaller = [this](const QString &path) {
            installerCalls << path;
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            handedBytes = file.readAll();
            return true;
        };
        service = std::make_unique<UpdaterService>(config, CrashReporter::shared());
        return *service;
    }

    // Turns the event loop until the phase is reached or 15 seconds have passed, and returns at
    // once when the service is already there.
    bool reaches(const QString &phase) { return waitUntil([&] { return service->phase() == phase; }, 15000); }

    QStringList updateBreadcrumbs() const
    {
        QStringList messages;
        for (const CrashBreadcrumb &crumb : CrashReporter::shared().breadcrumbs()) {
            if (crumb.category == QLatin1String("update"))
                messages << crumb.message.value_or(QString());
        }
        return messages;
    }

    fakes::FakeHttpServer server;
    HttpSession session;
    SigningKey key;
    QTemporaryDir folder;
    QString installLocation;
    QByteArray feed;
    QByteArray served;
    QStringList installerCalls;
    QByteArray handedBytes;
    // Set by the test while a request may be read on a server thread.
    std::atomic<bool> holdFeed = false;
    std::unique_ptr<UpdaterService> service;
};

}

// Runs of digits compare as numbers: 3.10 is above 3.9 because 10 is above 9, and 1.04 equals 1.4.
// When one version has further runs, it ranks higher, which is why 1.4.0~rc1 comes after 1.4.0.
TEST(VersionOrder, ComparesNumericRuns)
{
    struct Case {
        const char *a;
        const char *b;
        int sign;
    };
    for (const Case &c : {Case{"3.9", "3.10", -1}, Case{"3.9.1", "3.9", 1}, Case{"1.4.0", "1.4.0", 0},
                          Case{"2.0", "10.0", -1}, Case{"1.04", "1.4", 0}, Case{"1.4.0~rc1", "1.4.0", 1},
                          // The release notes' order: 3.10 is newer than 3.9.1, 3.8.12 older.
                          Case{"3.10", "3.9.1", 1}, Case{"3.8.12", "3.9.1", -1}, Case{"3.9.0", "3.9.1", -1}}) {
        const int result = VersionOrder::compare(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Reduced to -1, 0 or 1, as only the sign of the comparison matters.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST_F(UpdaterServiceTest, WithoutAFeedNothingIsAskedAndTheMenuItemIsOff)
{
    UpdaterService &updater = makeService(QString());
    EXPECT_FALSE(updater.canCheckForUpdates());
    // Called although the menu item is off: the service itself must stay idle and send no request.
    updater.checkForUpdates();
    EXPECT_EQ(updater.phase(), QStringLiteral("idle"));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(UpdaterServiceTest, SameOrOlderVersionsAreUpToDate)
{
    for (const char *version : {"1.4.0", "1.3.9"}) {
        // Signed correctly, so only the version can be the reason that nothing is offered.
        publish(QString::fromLatin1(version), "pkg", key.sign(QString::fromLatin1(version), "pkg"));
        UpdaterService &updater = makeService();
        updater.checkForUpdates();
        ASSERT_TRUE(reaches(QStringLiteral("upToDate"))) << version;
        EXPECT_EQ(updater.message(), QStringLiteral("Você já tem a versão mais recente (1.4.0)."));
    }
}

TEST_F(UpdaterServiceTest, AVerifiedPackageIsHandedToTheInstaller)
{
    const QByteArray package(300 * 1024, 'k');
    // 1.10.0 is newer than 1.4.0 by number, though a comparison of plain text would put it first.
    publish(QStringLiteral("1.10.0"), package, key.sign(QStringLiteral("1.10.0"), package));
    UpdaterService &updater = makeService();
    updater.checkForUpdates();
    ASSERT_TRUE(reaches(QStringLiteral("available")));
    EXPECT_EQ(updater.availableVersion(), QStringLiteral("1.10.0"));
    EXPECT_EQ(updater.releaseNotes(), QStringLiteral("Novidades"));

    updater.installUpdate();
    ASSERT_TRUE(reaches(QStringLiteral("handedOff"))) << updater.message().toStdString();
    ASSERT_EQ(installerCalls.size(), 1);
    EXPECT_EQ(handedBytes, package);
    // The package is data for the installer to open and must not be something that can be run
    // itself.
    EXPECT_FALSE(QFileInfo(installerCalls.first()).isExecutable());
    // The choice and the extraction each leave a breadcrumb; no password needed here.
    EXPECT_EQ(updateBreadcrumbs(), (QStringList{QStringLiteral("Atualização 1.10.0 iniciando"),
                                                QStringLiteral("Atualização 1.10.0 iniciando")}));
    EXPECT_FALSE(updater.pausedHangTrackingForUpdate());
    EXPECT_TRUE(updater.canCheckForUpdates());
}

// Each feed is readable and newer, so every case gets as far as available; the package is judged
// only once it is downloaded. After the failure the installer was not called and the download
// folder holds no file, hidden ones included.
TEST_F(UpdaterServiceTest, PackagesThatDoNotVerifyAreDiscardedUnopened)
{
    const QByteArray package(64 * 1024, 'p');
    SigningKey otherKey;
    struct Case {
        const char *name;
        QByteArray served;
        QByteArray signature;
        QByteArray sha256;
    };
    QByteArray tampered = package;
    // One changed byte keeps the length, so the size in the feed still matches and the digest has
    // to tell.
    tampered[100] = 'X';
    const std::vector<Case> cases{
        {"tampered bytes", tampered, key.sign(QStringLiteral("2.0.0"), package),
         QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()},
        {"signature of another version", package, key.sign(QStringLiteral("1.3.0"), package), {}},
        {"signed with another key", package, otherKey.sign(QStringLiteral("2.0.0"), package), {}},
        {"signature not base64", package, "%%%", {}},
    };
    for (const Case &c : cases) {
        installerCalls.clear();
        publish(QStringLiteral("2.0.0"), package, c.signature, c.sha256);
        // Has to follow publish, which sets the served bytes to the untouched package.
        served = c.served;
        UpdaterService &updater = makeService();
        updater.checkForUpdates();
        ASSERT_TRUE(reaches(QStringLiteral("available"))) << c.name;
        updater.installUpdate();
        ASSERT_TRUE(reaches(QStringLiteral("failed"))) << c.name;
        EXPECT_TRUE(installerCalls.isEmpty()) << c.name;
        EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("Updates"))).isEmpty(QDir::Files | QDir::Hidden)) << c.name;
    }
    EXPECT_EQ(service->message(),
              QStringLiteral("A atualização baixada não passou na verificação de assinatura e foi descartada."));
}

TEST_F(UpdaterServiceTest, UnreadableFeedsAndFailedRequestsAreReported)
{
    struct Case {
        const char *name;
        QByteArray body;
        QString message;
    };
    const QString unreadable = QStringLiteral("O servidor de atualizações respondeu algo que não pôde ser lido.");
    const std::vector<Case> cases{
        {"not JSON", "<html>", unreadable},
        {"file URL", R"({"version":"9","url":"file:///etc/passwd","size":1,"sha256":"00","signature":"x"})", unreadable},
        {"size too large", R"({"version":"9","url":"https://a.example/p.deb","size":99999999999999,"sha256":"0000000000000000000000000000000000000000000000000000000000000000","signature":"x"})", unreadable},
    };
    for (const Case &c : cases) {
        feed = c.body;
        UpdaterService &updater = makeService();
        updater.checkForUpdates();
        ASSERT_TRUE(reaches(QStringLiteral("failed"))) << c.name;
        EXPECT_EQ(updater.message(), c.message) << c.name;
    }
    // The server has no handler for this path, so the request itself fails. Only the start of the
    // message is compared, leaving the rest free to say why.
    UpdaterService &missing = makeService(QStringLiteral("/nothing-here.json"));
    missing.checkForUpdates();
    ASSERT_TRUE(reaches(QStringLiteral("failed")));
    EXPECT_TRUE(missing.message().startsWith(QStringLiteral("Não foi possível procurar atualizações")));
}

TEST_F(UpdaterServiceTest, InstallsThatNeedAnAdministratorWarnOncePerVersionAndHoldHangTracking)
{
    // Only root may give a file to another user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to give the installed file to another user";
    ASSERT_EQ(::chown(QFile::encodeName(installLocation).constData(), 65534, 65534), 0);
    // Root can write to the file all the same, so the answer here rests on who owns it.
    EXPECT_TRUE(UpdaterService::installNeedsAdministrator(installLocation));

    const QByteArray package(1024, 'a');
    publish(QStringLiteral("2.0.0"), package, key.sign(QStringLiteral("2.0.0"), package));
    UpdaterService &updater = makeService();
    updater.checkForUpdates();
    ASSERT_TRUE(reaches(QStringLiteral("available")));
    updater.installUpdate();
    // Checked without waiting: installUpdate enters this phase before it returns, and nothing is
    // handed over until the warning is acknowledged.
    ASSERT_EQ(updater.phase(), QStringLiteral("passwordWarning"));
    EXPECT_EQ(updater.passwordWarning(),
              UpdaterService::passwordWarningText(QFileInfo(installLocation).absolutePath()));
    EXPECT_TRUE(updater.passwordWarning().contains(folder.path()));
    // Hang tracking stays paused from the warning to the hand-over, and both the service and the
    // reporter must say so.
    EXPECT_TRUE(updater.pausedHangTrackingForUpdate());
    EXPECT_TRUE(CrashReporter::shared().isAppHangTrackingPaused());
    EXPECT_TRUE(installerCalls.isEmpty());

    updater.acknowledgePasswordWarning();
    ASSERT_TRUE(reaches(QStringLiteral("handedOff")));
    EXPECT_FALSE(updater.pausedHangTrackingForUpdate());
    EXPECT_FALSE(CrashReporter::shared().isAppHangTrackingPaused());
    EXPECT_EQ(updateBreadcrumbs().first(), QStringLiteral("Atualização 2.0.0 vai pedir senha de administrador"));

    // The same version again: no second warning.
    updater.checkForUpdates();
    ASSERT_TRUE(reaches(QStringLiteral("available")));
    // The file still belongs to another user, yet this goes straight to the hand-over: the service
    // remembers that version 2.0.0 has been warned about.
    updater.installUpdate();
    ASSERT_TRUE(reaches(QStringLiteral("handedOff")));
    EXPECT_EQ(installerCalls.size(), 2);
}

TEST(UpdaterService, InstallLocationsThatNeedAnAdministrator)
{
    QTemporaryDir folder;
    const QString own = folder.filePath(QStringLiteral("kovi"));
    QFile(own).open(QIODevice::WriteOnly);
    EXPECT_FALSE(UpdaterService::installNeedsAdministrator(own));
    // A folder that does not exist cannot be written to, so it counts as needing an administrator.
    EXPECT_TRUE(UpdaterService::installNeedsAdministrator(QStringLiteral("/nonexistent-folder/kovi")));
    EXPECT_EQ(UpdaterService::passwordWarningText(QStringLiteral("/usr/bin")),
              QStringLiteral("O Kovi Radurevava está numa pasta em que sua conta não pode gravar (/usr/bin). Para "
                             "instalar a atualização, o sistema vai pedir a senha de um administrador deste computador. "
                             "Se você não tiver a senha, peça a quem administra este computador para instalar a "
                             "atualização."));
}

// The update dialog over the main window, driven by the real service against the
// loopback feed through each page it shows.
TEST_F(UpdaterServiceTest, TheDialogShowsEachPhaseOfTheCycle)
{
    const QByteArray package(2048, 'd');
    publish(QStringLiteral("2.0.0"), package, key.sign(QStringLiteral("2.0.0"), package));
    // The notes can change after signing because the signature covers only the version and the
    // package digest.
    feed.replace("\"Novidades\"", "\"Transferências retomam sozinhas depois da suspensão do computador, e a fila "
                                  "de envios mostra quanto falta para cada arquivo.\"");
    UpdaterService &updater = makeService();
    StaticSignInState signIn;
    NullReleaseNotes releaseNotes;
    AppCommands commands(updater, releaseNotes, QString());
    ContentViewModel content(signIn);
    ShellContext context(commands, content, signIn, updater);
    // The QML finds its models through this process-wide pointer to a local object, so the guard
    // clears it on every way out. The harness is made later and therefore destroyed while the
    // context is still in place.
    ShellContext::setCurrent(&context);
    const auto restoreContext = qScopeGuard([] { ShellContext::setCurrent(nullptr); });

    QmlViewHarness harness;
    auto *window = qobject_cast<QQuickWindow *>(harness.load(QStringLiteral("Main")));
    ASSERT_NE(window, nullptr) << harness.warningText().toStdString();
    const auto find = [window](const char *name) {
        return window->findChild<QQuickItem *>(QString::fromLatin1(name));
    };
    const auto text = [&](const char *name) { return find(name)->property("text").toString(); };
    // The page as shown: its texts whole, the dialog inside the window.
    const auto page = [&](const char *screenshot) {
        harness.settle(100);
        QQuickItem *message = find("updateMessage");
        EXPECT_FALSE(message->property("truncated").toBool()) << screenshot;
        QObject *dialog = window->findChild<QObject *>(QStringLiteral("updateDialog"));
        // The parent of the content item is the dialog's whole frame, padding included; the
        // content alone could fit while the frame stuck out of the window.
        QQuickItem *frame = dialog->property("contentItem").value<QQuickItem *>()->parentItem();
        EXPECT_TRUE(dialog->property("opened").toBool()) << screenshot;
        const QRectF box = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
        EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(box)) << screenshot;
        // The window behind the dialog is dimmed well below its own background.
        const QColor behind = harness.grab().pixelColor(int(window->width()) - 10, int(window->height()) - 10);
        // The background colour has a lightness of about 22, so the dimmed pixel near the corner
        // must stay below 11.
        EXPECT_LT(behind.lightness(), QColor(0x13, 0x13, 0x1A).lightness() / 2) << screenshot;
        EXPECT_FALSE(harness.saveScreenshot(QString::fromLatin1(screenshot)).isEmpty());
    };
    // Sends the button's signal directly, without a pointer. What it does follows from the phase:
    // install, acknowledge or close.
    const auto clickPrimary = [&] { QMetaObject::invokeMethod(find("updatePrimaryButton"), "clicked"); };

    // Set before the check starts; otherwise the feed could answer before the checking page is
    // looked at.
    holdFeed = true;
    commands.checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return server.waitingAtGate() == 1; }));
    EXPECT_EQ(text("updateMessage"), QStringLiteral("Procurando atualizações…"));
    EXPECT_FALSE(find("updatePrimaryButton")->isVisible());
    EXPECT_TRUE(find("updateBusyBar")->isVisible());
    page("shell-update-checking");
    server.openGate();
    // Switched off so that the later checks in this test are answered without stopping at the
    // gate.
    holdFeed = false;

    ASSERT_TRUE(reaches(QStringLiteral("available")));
    EXPECT_EQ(text("updateTitle"), QStringLiteral("Atualização disponível"));
    EXPECT_EQ(text("updatePrimaryButton"), QStringLiteral("Instalar"));
    EXPECT_TRUE(find("updateSecondaryButton")->isVisible());
    EXPECT_TRUE(find("updateNotes")->isVisible());
    page("shell-update-available");

    // The owner is changed only when running as root. Other users skip the warning page, and both
    // ways meet again at the hand-over.
    const bool asAdministrator = ::geteuid() == 0
        && ::chown(QFile::encodeName(installLocation).constData(), 65534, 65534) == 0;
    clickPrimary();
    if (asAdministrator) {
        ASSERT_EQ(updater.phase(), QStringLiteral("passwordWarning"));
        EXPECT_EQ(text("updateTitle"), QStringLiteral("A atualização vai pedir uma senha"));
        EXPECT_EQ(text("updateMessage"), updater.passwordWarning());
        EXPECT_EQ(text("updatePrimaryButton"), QStringLiteral("Entendi"));
        page("shell-update-password-warning");
        clickPrimary();
    }
    ASSERT_TRUE(reaches(QStringLiteral("handedOff")));
    EXPECT_EQ(text("updatePrimaryButton"), QStringLiteral("Fechar"));
    page("shell-update-handed-off");
    clickPrimary();
    harness.settle(100);
    EXPECT_FALSE(commands.updateDialogOpen());
    // Closing the dialog also returns the service to idle, so the next check starts from the
    // beginning.
    EXPECT_EQ(updater.phase(), QStringLiteral("idle"));

    publish(QStringLiteral("1.4.0"), package, key.sign(QStringLiteral("1.4.0"), package));
    commands.checkForUpdates();
    ASSERT_TRUE(reaches(QStringLiteral("upToDate")));
    page("shell-update-up-to-date");
    clickPrimary();

    feed = "<html>";
    commands.checkForUpdates();
    ASSERT_TRUE(reaches(QStringLiteral("failed")));
    EXPECT_EQ(find("updateMessage")->property("color").value<QColor>(), QColor(0xF2, 0x43, 0x43));
    page("shell-update-failed");
    clickPrimary();
    harness.settle(100);
    EXPECT_FALSE(commands.updateDialogOpen());
    // Read at the end, so it covers the QML warnings of all the pages shown.
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}
