// The shell over the real account manager: the root screen and the resumption's
// list of accounts follow a real browser sign-in against the Google fake, an
// account authorised before uploads meets the Drive permission prompt after a
// restart, and the settings window's credentials card works on the same manager.
#include "accounts/AccountsFixture.h"

#include "foundation/SettingKeys.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsViewState.h"
#include "shell/services/AccountSignInState.h"
#include "shell/services/NullServices.h"
#include "shell/windows/ShellContext.h"
#include "support/QmlViewHarness.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using namespace kovi::test;

namespace {

class ShellAccounts : public AccountsFixture {
protected:
    void SetUp() override
    {
        AccountsFixture::SetUp();
        google.setUser({"1", email.toStdString(), "Pessoa Usuária", ""});
    }

    void TearDown() override
    {
        ShellContext::setCurrent(nullptr);
        shell.reset();
        AccountsFixture::TearDown();
    }

    // The shell's objects over the manager as it is now, installed for the views.
    struct Shell {
        explicit Shell(AuthManager &auth) : signIn(auth), content(signIn), context(commands, content, signIn, updater, &auth)
        {
            ShellContext::setCurrent(&context);
        }
        AccountSignInState signIn;
        NullReleaseNotes releaseNotes;
        UpdaterService updater{UpdaterService::Config{}, CrashReporter::shared()};
        AppCommands commands{updater, releaseNotes, QString()};
        ContentViewModel content;
        ShellContext context;
    };

    Shell &buildShell()
    {
        ShellContext::setCurrent(nullptr);
        shell.reset();
        shell = std::make_unique<Shell>(auth());
        return *shell;
    }

    static QQuickItem *findItem(QObject *root, const char *name)
    {
        return root->findChild<QQuickItem *>(QString::fromLatin1(name));
    }

    const QString email = QStringLiteral("Pessoa@Example.com");
    std::unique_ptr<Shell> shell;
};

}

TEST_F(ShellAccounts, RootScreenAndAccountListFollowTheAccountManager)
{
    Shell &s = buildShell();
    int changes = 0;
    QObject::connect(&s.signIn, &SignInState::stateChanged, [&] { ++changes; });

    QmlViewHarness harness;
    auto *window = qobject_cast<QQuickWindow *>(harness.load(QStringLiteral("Main")));
    ASSERT_NE(window, nullptr) << harness.warningText().toStdString();
    harness.settle(150);
    // Signed out: the accounts' sign-in screen, bound to this manager, in the content column.
    QQuickItem *login = findItem(window, "signInScreen");
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->property("auth").value<AuthManager *>(), &auth());
    EXPECT_TRUE(s.signIn.accountEmails().isEmpty());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("shell-main-signed-out-login")).isEmpty());

    // A browser sign-in reaches the shell: the main view replaces the sign-in screen.
    ASSERT_TRUE(signInAs(email.toStdString())) << auth().loginError().value_or(QString()).toStdString();
    harness.settle(150);
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(s.signIn.isSignedIn());
    EXPECT_FALSE(s.signIn.requiresDriveAuthorizationUpgrade());
    EXPECT_EQ(s.signIn.accountEmails(), QStringList{email});
    EXPECT_EQ(s.content.screen(), QStringLiteral("main"));
    EXPECT_FALSE(s.content.showsSignIn());
    EXPECT_EQ(findItem(window, "signInScreen"), nullptr);

    // Removing the account brings the sign-in screen back.
    auth().removeAccount(email);
    harness.settle(150);
    EXPECT_FALSE(s.signIn.isSignedIn());
    EXPECT_TRUE(s.signIn.accountEmails().isEmpty());
    EXPECT_NE(findItem(window, "signInScreen"), nullptr);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST_F(ShellAccounts, AnAccountWithoutTheUploadPermissionMeetsThePromptAfterARestart)
{
    ASSERT_TRUE(signInAs(email.toStdString()));
    // The grant of an older version: its stored scope version is not the current one.
    settings().setString(SettingKeys::oauthScopeVersion, QStringLiteral("drive-readonly"));
    restart();
    Shell &s = buildShell();
    EXPECT_TRUE(s.signIn.isSignedIn());
    EXPECT_TRUE(s.signIn.requiresDriveAuthorizationUpgrade());
    EXPECT_EQ(s.content.screen(), QStringLiteral("driveAuthorizationUpgrade"));

    QmlViewHarness harness;
    auto *window = qobject_cast<QQuickWindow *>(harness.load(QStringLiteral("Main")));
    ASSERT_NE(window, nullptr) << harness.warningText().toStdString();
    harness.settle(150);
    ASSERT_NE(findItem(window, "driveAuthorizationUpgrade"), nullptr);

    // "Autorizar Google Drive" runs the real sign-in; its success stores the new
    // grant and the main view takes the window.
    QMetaObject::invokeMethod(findItem(window, "authorizeButton"), "clicked");
    ASSERT_TRUE(waitUntil([&] { return !auth().isLoggingIn(); }, 10000));
    joinBrowsers();
    harness.settle(150);
    EXPECT_FALSE(auth().loginError().has_value()) << auth().loginError().value_or(QString()).toStdString();
    EXPECT_FALSE(s.signIn.requiresDriveAuthorizationUpgrade());
    EXPECT_EQ(s.content.screen(), QStringLiteral("main"));
    EXPECT_EQ(findItem(window, "driveAuthorizationUpgrade"), nullptr);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST_F(ShellAccounts, SettingsWindowHoldsTheCredentialsCardOfTheSameManager)
{
    Shell &s = buildShell();
    // The settings views bind the application's settings parts, over the same manager.
    SettingsPreferences preferences(settings(), {});
    SettingsContext::install({&preferences, &auth(), nullptr, nullptr, {}, {}});
    s.commands.openSettings();
    QmlViewHarness harness;
    auto *window = qobject_cast<QQuickWindow *>(harness.load(QStringLiteral("SettingsWindow")));
    ASSERT_NE(window, nullptr) << harness.warningText().toStdString();
    harness.settle(150);
    // The card is in the "Conta" section.
    QQuickItem *view = findItem(window, "settingsView");
    ASSERT_NE(view, nullptr);
    auto *viewState = qobject_cast<SettingsViewState *>(view->property("viewState").value<QObject *>());
    ASSERT_NE(viewState, nullptr);
    viewState->selectSection(QStringLiteral("Conta"));
    harness.settle(150);
    QQuickItem *card = findItem(window, "googleCredentialsCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->property("auth").value<AuthManager *>(), &auth());
    auto *model = card->property("cardModel").value<QObject *>();
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->property("isUsingCustom").toBool());

    // The whole card lies inside the window's width, below the section title.
    const QRectF box = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    EXPECT_GE(box.left(), 0);
    EXPECT_LE(box.right(), window->width());
    QQuickItem *title = findItem(window, "settingsSectionTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_GT(box.top(), title->mapToScene(QPointF(0, title->height())).y());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("shell-settings-credentials")).isEmpty());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    SettingsContext::install({});
}
