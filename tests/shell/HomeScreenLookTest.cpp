// The home screen inside the main window, in each of its states, at the window's
// minimum size and a wide one (pictures in <build>/screenshots): signed out and
// signed in, the checklist at each step, with and without the browser
// extension's step, and closed.
#include "conflicts/ConflictCoordinator.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "shell/home/HomeScreenModel.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/services/SignInState.h"
#include "support/OnScreen.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::itemInTree;
using kovi::test::QmlViewHarness;

namespace {

const QList<QSize> windowSizes{QSize(900, 600), QSize(1440, 900)};

struct HomeFixture {
    HomeFixture(bool signedIn, bool withExtension)
    {
        signIn.setSignedIn(signedIn);
        MainWindowServices services;
        services.signIn = &signIn;
        services.conflicts = &conflicts;
        services.defaults = &defaults;
        services.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
        state = std::make_unique<MainWindowState>(std::move(services));
        state->setSection(SidebarNav::home);
        HomeScreenServices homeServices;
        homeServices.defaults = &defaults;
        homeServices.signIn = &signIn;
        // An identifier injected as a build would carry it: the extension's row shows.
        if (withExtension)
            homeServices.chromeWebStoreURL =
                QUrl(QStringLiteral("https://chromewebstore.google.com/detail/abcdefghijklmnopabcdefghijklmnop"));
        home = std::make_unique<HomeScreenModel>(*state, std::move(homeServices));
    }

    QQuickItem *load(QmlViewHarness &harness, QSize size)
    {
        return harness.loadItem(QStringLiteral("MainWindowView"),
                                {{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(state.get())},
                                 {QStringLiteral("home"), QVariant::fromValue<QObject *>(home.get())}},
                                size);
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator conflicts{defaults};
    StaticSignInState signIn;
    std::unique_ptr<MainWindowState> state;
    std::unique_ptr<HomeScreenModel> home;
};


}

TEST(HomeScreenLook, EveryStateAtMinimumAndWideSizes)
{
    struct Case {
        const char *picture;
        bool signedIn;
        bool withExtension;
        int stepsDone; // the counted steps done, in their order
        bool extensionDone;
        bool dismissed;
        const char *progress; // empty: no checklist
        bool withoutGoogleCredentials = false; // neither an OAuth client nor an API key
    };
    const Case cases[] = {
        {"home-signed-out", false, false, 0, false, false, "0 de 3 concluídos"},
        {"home-signed-in", true, false, 0, false, false, "0 de 3 concluídos"},
        {"home-step-folder-done", false, false, 1, false, false, "1 de 3 concluídos"},
        {"home-step-download-done", false, false, 2, false, false, "2 de 3 concluídos"},
        {"home-with-extension", false, true, 0, false, false, "0 de 3 concluídos"},
        {"home-with-extension-done", true, true, 2, true, false, "2 de 3 concluídos"},
        {"home-checklist-closed", true, false, 1, false, true, ""},
        {"home-all-done", true, true, 3, false, false, ""},
        {"home-signed-out-no-credentials", false, false, 0, false, false, "0 de 3 concluídos", true},
    };
    const QString stepFlags[] = {SettingKeys::downloadFolder, SettingKeys::quickStartFirstDownload,
                                 SettingKeys::quickStartOpenedTransfers};
    for (const QSize size : windowSizes) {
        for (const Case &c : cases) {
            const std::string label = QStringLiteral("%1 %2x%3")
                                          .arg(QString::fromLatin1(c.picture))
                                          .arg(size.width())
                                          .arg(size.height())
                                          .toStdString();
            SCOPED_TRACE(label);
            HomeFixture fixture(c.signedIn, c.withExtension);
            fixture.signIn.setHasSignInClient(!c.withoutGoogleCredentials);
            fixture.signIn.setHasPublicLinkKey(!c.withoutGoogleCredentials);
            for (int i = 0; i < c.stepsDone; ++i) {
                if (stepFlags[i] == SettingKeys::downloadFolder)
                    fixture.defaults.setString(stepFlags[i], QStringLiteral("/home/ana/Downloads"));
                else
                    fixture.defaults.setBool(stepFlags[i], true);
            }
            fixture.defaults.setBool(SettingKeys::chromeExtensionInviteSeen, c.extensionDone);
            fixture.defaults.setBool(SettingKeys::quickStartDismissed, c.dismissed);

            QmlViewHarness harness;
            QQuickItem *view = fixture.load(harness, size);
            ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
            harness.settle(400);
            QQuickItem *home = itemInTree(view, QStringLiteral("homeView"));
            ASSERT_NE(home, nullptr);
            EXPECT_EQ(itemInTree(view, QStringLiteral("detailPlaceholder")), nullptr);

            // The box, its buttons and the Drive card's button are reachable.
            for (const char *name : {"homeLinkField", "homePasteButton", "homeDownloadButton"})
                EXPECT_TRUE(kovi::test::wholeOnScreen(*harness.window(), QString::fromLatin1(name)));
            QQuickItem *driveButton = itemInTree(home, QStringLiteral("homeDriveButton"));
            ASSERT_NE(driveButton, nullptr);
            EXPECT_EQ(driveButton->property("text").toString(),
                      c.signedIn ? QStringLiteral("Abrir Meu Drive") : QStringLiteral("Entrar com Google"));
            // The card's whole text is on screen, whichever it is.
            QQuickItem *description = itemInTree(home, QStringLiteral("homeDriveDescription"));
            ASSERT_NE(description, nullptr);
            EXPECT_EQ(description->property("text").toString(), fixture.home->driveDescription());
            EXPECT_FALSE(description->property("truncated").toBool());
            EXPECT_TRUE(kovi::test::wholeOnScreen(*harness.window(), QStringLiteral("homeDriveDescription")));

            QQuickItem *column = itemInTree(home, QStringLiteral("quickStartColumn"));
            ASSERT_NE(column, nullptr);
            const bool listed = *c.progress != '\0';
            EXPECT_EQ(column->isVisible(), listed);
            if (listed) {
                EXPECT_EQ(itemInTree(home, QStringLiteral("quickStartProgressText"))->property("text").toString(),
                          QString::fromUtf8(c.progress));
                const QStringList rows{QStringLiteral("chooseFolder"), QStringLiteral("firstDownload"),
                                       QStringLiteral("openTransfers"), QStringLiteral("chromeExtension")};
                for (const QString &row : rows) {
                    const QString name = QStringLiteral("quickStartStep-") + row;
                    const bool expected = row != QStringLiteral("chromeExtension") || c.withExtension;
                    ASSERT_EQ(itemInTree(home, name) != nullptr, expected) << row.toStdString();
                    if (expected) {
                        EXPECT_TRUE(kovi::test::wholeOnScreen(*harness.window(), name));
                    }
                }
            }
            EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("%1-%2x%3")
                                                    .arg(QString::fromLatin1(c.picture))
                                                    .arg(size.width())
                                                    .arg(size.height()))
                             .isEmpty());
            EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
        }
    }
}
