// The first launch of a copy that carries no Google credentials, as a newcomer
// meets it, in the whole application against the loopback Google sign-in and
// Drive over real libcurl and a real keyring daemon: no screen promises public
// Drive links or a sign-in that cannot work, "Continuar com Google" leads to the
// credentials card, and the OAuth client and API key typed there make a public
// folder link and the sign-in work. Dropbox-style links and social downloads are
// covered elsewhere; here the Drive side is the subject. Pictures go to
// <build>/screenshots/first-*.png.
#include "accounts/AccountSecrets.h"
#include "accounts/AuthManager.h"
#include "accounts/LoginViewModel.h"
#include "fakes/FakeDrive.h"
#include "foundation/KeychainStore.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "links/LinkMessages.h"
#include "links/LinkSheetModel.h"
#include "shell/mainwindow/MainWindowState.h"
#include "support/EventLoopWait.h"
#include "support/OnScreen.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"
#include "support/WholeApplicationFixture.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kovi::test;

namespace {

const char *const ownClientID = "4242-meu-projeto.apps.googleusercontent.com";
const char *const ownClientSecret = "GOCSPX-segredo-do-meu-projeto";
const char *const ownAPIKey = "AIzaSyMinhaChaveDeTeste_0123456789ab";
const QString folderLink = QStringLiteral("https://drive.google.com/drive/folders/1PastaPublicaAbCdEf");

class FirstLaunchWithoutGoogleCredentials : public WholeApplicationFixture {
protected:
    void SetUp() override
    {
        WholeApplicationFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // This copy names no client and no key anywhere: the user brings both.
        qunsetenv("KOVI_GOOGLE_CLIENT_ID");
        qunsetenv("KOVI_GOOGLE_CLIENT_SECRET");
        qunsetenv("KOVI_GOOGLE_API_KEY");
        google.setClient(ownClientID, ownClientSecret);
        drive.setApiKey(ownAPIKey);
        drive.addFolder("1PastaPublicaAbCdEf", "Fotos do evento", "root").anyoneWithLink = true;
        drive.addFile("1FotoPublica000001", "palco.jpg", "1PastaPublicaAbCdEf", fakes::patternBytes(40 * 1024, 3));
        drive.addFile("1FotoPublica000002", "plateia.jpg", "1PastaPublicaAbCdEf", fakes::patternBytes(30 * 1024, 4));
        drive.addFolder("1MinhaPastaPrivada", "Minha pasta", "root");
        ASSERT_TRUE(downloadsFolder.isValid());
        UserDefaults::shared().setString(SettingKeys::downloadFolder, downloadsFolder.path());
    }

    void click(const QString &name)
    {
        QQuickItem *item = shown(name);
        ASSERT_NE(item, nullptr) << name.toStdString() << " is not on screen";
        clickItem(*app->window(), *item);
    }

    void typeInto(const QString &field, const QString &text)
    {
        click(field);
        typeText(*app->window(), text);
    }

    QString textOf(const QString &name) const
    {
        QQuickItem *item = shown(name);
        return item ? item->property("text").toString() : QStringLiteral("<%1 is not on screen>").arg(name);
    }

    void picture(const char *step)
    {
        QGuiApplication::processEvents();
        EXPECT_FALSE(saveWindowScreenshot(*app->window(), QStringLiteral("first-") + QString::fromLatin1(step)).isEmpty())
            << step;
    }

    QTemporaryDir downloadsFolder;
};

}

TEST_F(FirstLaunchWithoutGoogleCredentials, NoScreenPromisesDriveUntilTheUserBringsAClientAndAKey)
{
    QQuickWindow &window = launch();
    MainWindowState *state = app->windowState();
    ASSERT_NE(state, nullptr);

    // Once the keyring has answered (it holds nothing yet), the home's Drive card
    // names both missing credentials and where they go.
    ASSERT_TRUE(waitUntil([] { return AuthManager::shared().credentials().isKnown(); }, 20000));
    EXPECT_EQ(textOf(QStringLiteral("homeDriveDescription")),
              QStringLiteral("Para entrar e para links públicos do Drive, informe um client OAuth e uma chave de API do "
                             "Google em Configurações → Conta."));
    picture("01-home");

    // A public folder link, signed out: the sheet says the key is missing, and
    // Google is not asked.
    const int keyRequestsBefore = drive.apiKeyRequests();
    state->openLinkSheet(folderLink);
    auto *sheet = qobject_cast<LinkSheetModel *>(state->linkSheetModel());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !sheet->error().isEmpty(); }, 20000)) << sheet->isResolving();
    EXPECT_EQ(sheet->error(), LinkMessages::publicDriveKeyMissing);
    EXPECT_EQ(drive.apiKeyRequests(), keyRequestsBefore);
    EXPECT_NE(shown(QStringLiteral("linkSheetError")), nullptr);
    picture("02-link-without-key");
    click(QStringLiteral("linkSheetClose"));
    ASSERT_TRUE(waitUntil([&] { return !state->isLinkSheetShown(); }));

    // The sign-in screen says the same; its button leads to the card.
    click(QStringLiteral("railDrive"));
    EXPECT_EQ(textOf(QStringLiteral("clientNote")), LoginViewModel::noClientNote);
    EXPECT_EQ(textOf(QStringLiteral("withoutAccountNote")), LoginViewModel::noDriveKeyNote);
    picture("03-sign-in-screen");
    click(QStringLiteral("signInButton"));
    ASSERT_TRUE(waitUntil([&] { return state->section() == SidebarNav::settings; }));
    QQuickItem *card = shown(QStringLiteral("googleCredentialsCard"));
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !state->googleCredentialsRequested(); }));
    EXPECT_TRUE(browserVisits.empty());
    // The section scrolled the card into view.
    ASSERT_TRUE(waitUntil([&] { return wholeOnScreen(window, QStringLiteral("clientIDField")); }));
    EXPECT_EQ(textOf(QStringLiteral("statusText")),
              QStringLiteral("Este app não traz credenciais próprias do Google. Para entrar com uma conta, crie no "
                             "seu projeto do Google Cloud um client OAuth do tipo \"App para computador\" e informe o "
                             "Client ID e o Secret aqui."));
    picture("04-credentials-card");

    // The client, typed and used: with no account to disconnect, nothing asks first.
    typeInto(QStringLiteral("clientIDField"), QString::fromLatin1(ownClientID));
    typeInto(QStringLiteral("clientSecretField"), QString::fromLatin1(ownClientSecret));
    click(QStringLiteral("useButton"));
    auto *confirm = card->findChild<QObject *>(QStringLiteral("confirmChangeDialog"));
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("storedClientID"), 100) != nullptr; }, 10000));
    EXPECT_FALSE(confirm->property("visible").toBool());
    EXPECT_EQ(textOf(QStringLiteral("storedClientID")), QString::fromLatin1(ownClientID));
    // There is no client of the application's own to go back to.
    EXPECT_EQ(textOf(QStringLiteral("resetButton")), QStringLiteral("Remover estas credenciais"));

    // The key, typed and saved with Return.
    typeInto(QStringLiteral("apiKeyField"), QString::fromLatin1(ownAPIKey));
    pressKey(window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return AuthManager::shared().credentials().usesOwnAPIKey(); }, 10000));
    EXPECT_TRUE(AuthManager::shared().credentials().hasSignInClient());
    EXPECT_TRUE(shown(QStringLiteral("removeAPIKeyButton")) != nullptr);
    picture("05-credentials-entered");
    // Kept in the keyring only.
    EXPECT_EQ(KeychainStore::shared().read(AccountSecrets::customAPIKeyKey).valueIfFound(),
              std::optional(QString::fromLatin1(ownAPIKey)));

    // The home now promises what works.
    click(QStringLiteral("railHome"));
    EXPECT_EQ(textOf(QStringLiteral("homeDriveDescription")),
              QStringLiteral("Navegar e baixar suas pastas privadas está em liberação gradual. Links públicos já "
                             "funcionam sem entrar."));

    // The public folder link reads with the key, signed out, and its files arrive.
    state->openLinkSheet(folderLink);
    ASSERT_TRUE(waitUntil([&] { return sheet->hasPreview(); }, 20000)) << sheet->error().toStdString();
    EXPECT_EQ(sheet->entryCount(), 2);
    EXPECT_GT(drive.apiKeyRequests(), keyRequestsBefore);
    picture("06-public-folder-read");
    QQuickItem *download = shown(QStringLiteral("linkSheetDownload"));
    ASSERT_NE(download, nullptr);
    clickItem(window, *download);
    ASSERT_TRUE(waitUntil([&] {
        return QFileInfo(downloadsFolder.filePath(QStringLiteral("palco.jpg"))).size() == 40 * 1024
            && QFileInfo(downloadsFolder.filePath(QStringLiteral("plateia.jpg"))).size() == 30 * 1024;
    }, 30000)) << sheet->error().toStdString();

    // And "Continuar com Google" signs in with the own client.
    click(QStringLiteral("railDrive"));
    EXPECT_EQ(textOf(QStringLiteral("withoutAccountNote")), LoginViewModel::everyPublicLinkNote);
    QQuickItem *clientNote = itemInTree(root(), QStringLiteral("clientNote"));
    EXPECT_TRUE(clientNote == nullptr || !clientNote->isVisible());
    click(QStringLiteral("signInButton"));
    ASSERT_TRUE(waitUntil([] { return AuthManager::shared().isSignedIn(); }, 20000))
        << AuthManager::shared().loginError().value_or(QString()).toStdString();
    EXPECT_NE(shown(QStringLiteral("row-1MinhaPastaPrivada"), 20000), nullptr);
    picture("07-signed-in");
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join(QLatin1Char('\n')).toStdString();
}
