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
#include "support/EventLoopWait.h"
#include "support/OnScreen.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::itemInTree;
using kovi::test::QmlViewHarness;

namespace {

// Each test runs whole for every size here, with a new fixture and harness, so settings and models
// from the small window cannot help the wide one pass.
const QList<QSize> windowSizes{QSize(900, 600), QSize(1440, 900)};

// Real models over a throwaway settings file, with the sign-in set by hand. A test ticks steps by
// writing to defaults, which the window state and the home model both receive, and then calls load
// to put the main window on screen.
struct HomeFixture {
    // The body runs after the members below are built, so the pointers handed over here already
    // refer to live objects. The sign-in is set first, so both models start with the right face of
    // the Drive card.
    HomeFixture(bool signedIn, bool withExtension)
    {
        signIn.setSignedIn(signedIn);
        MainWindowServices services;
        services.signIn = &signIn;
        services.conflicts = &conflicts;
        services.defaults = &defaults;
        // The callback is dropped: whatever the window state asks to run later through this hook
        // does not run, so no delayed work can change the picture.
        services.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
        state = std::make_unique<MainWindowState>(std::move(services));
        // The home has to be the current section before the view loads, because the tests look for
        // homeView in the loaded tree.
        state->setSection(SidebarNav::home);
        HomeScreenServices homeServices;
        homeServices.defaults = &defaults;
        homeServices.signIn = &signIn;
        // An identifier injected as a build would carry it: the extension's row shows.
        if (withExtension)
            homeServices.chromeWebStoreURL =
                QUrl(QStringLiteral("https://chromewebstore.google.com/detail/abcdefghijklmnopabcdefghijklmnop"));
        // The model is given the window state itself, so state must exist by now. Without the
        // extension chromeWebStoreURL keeps its default, and the checklist then has no extension
        // row.
        home = std::make_unique<HomeScreenModel>(*state, std::move(homeServices));
    }

    // The view receives plain pointers that the fixture's unique_ptrs still own. The fixture
    // therefore has to outlive the harness; both tests declare it first, so the harness is
    // destroyed before it.
    QQuickItem *load(QmlViewHarness &harness, QSize size)
    {
        return harness.loadItem(QStringLiteral("MainWindowView"),
                                {{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(state.get())},
                                 {QStringLiteral("home"), QVariant::fromValue<QObject *>(home.get())}},
                                size);
    }

    // The declaration order matters. The settings file lives in this folder and conflicts is built
    // from defaults, so both must come earlier; on destruction home goes first, then state, then
    // what they point to, and the folder last.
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
    // One picture and what must be seen in it. The done steps are a count and not a set: 2 means
    // the first two entries of stepFlags, so a case with the second step done and the first open
    // cannot be written here.
    struct Case {
        const char *picture;
        bool signedIn;
        bool withExtension;
        int stepsDone; // the counted steps done, in their order
        bool extensionDone;
        bool dismissed;
        const char *progress; // empty: no checklist
        // The default lets the other rows leave this out; the last row alone sets it.
        bool withoutGoogleCredentials = false; // neither an OAuth client nor an API key
    };
    // The progress texts show what counts. In home-with-extension-done three rows are ticked, yet
    // the text says 2 de 3, as the extension is left out; in home-all-done the three counted steps
    // are enough to hide the list although the extension's is open.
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
    // Indexed by the loop below, so the order must stay that of the checklist: stepsDone 1 ticks
    // the folder, 2 adds the first download, 3 adds the transfers.
    const QString stepFlags[] = {SettingKeys::downloadFolder, SettingKeys::quickStartFirstDownload,
                                 SettingKeys::quickStartOpenedTransfers};
    for (const QSize size : windowSizes) {
        for (const Case &c : cases) {
            // Names the case in every failure message below, for example "home-signed-in 900x600".
            const std::string label = QStringLiteral("%1 %2x%3")
                                          .arg(QString::fromLatin1(c.picture))
                                          .arg(size.width())
                                          .arg(size.height())
                                          .toStdString();
            SCOPED_TRACE(label);
            HomeFixture fixture(c.signedIn, c.withExtension);
            // Both credentials are present unless the case takes them away, and this is settled
            // before the view loads, so the card's text is right from the first frame.
            fixture.signIn.setHasSignInClient(!c.withoutGoogleCredentials);
            fixture.signIn.setHasPublicLinkKey(!c.withoutGoogleCredentials);
            for (int i = 0; i < c.stepsDone; ++i) {
                // The folder step is done by a stored path, the others by a flag. The path must be
                // absolute to count, but the folder need not exist on the machine running the
                // test.
                if (stepFlags[i] == SettingKeys::downloadFolder)
                    fixture.defaults.setString(stepFlags[i], QStringLiteral("/home/ana/Downloads"));
                else
                    fixture.defaults.setBool(stepFlags[i], true);
            }
            fixture.defaults.setBool(SettingKeys::chromeExtensionInviteSeen, c.extensionDone);
            fixture.defaults.setBool(SettingKeys::quickStartDismissed, c.dismissed);

            QmlViewHarness harness;
            QQuickItem *view = fixture.load(harness, size);
            // A fatal check leaves the whole test, not just this case, so the QML warnings are
            // printed here to say why the view did not load.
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
            // Compared with the model and not with a fixed text, since the wording depends on the
            // sign-in and the credentials. HomeScreenTest checks the wording itself.
            EXPECT_EQ(description->property("text").toString(), fixture.home->driveDescription());
            // A text cut with an ellipsis can still lie inside the window, and a full one can run
            // past its edge, so this check and the next are both needed.
            EXPECT_FALSE(description->property("truncated").toBool());
            EXPECT_TRUE(kovi::test::wholeOnScreen(*harness.window(), QStringLiteral("homeDriveDescription")));

            QQuickItem *column = itemInTree(home, QStringLiteral("quickStartColumn"));
            ASSERT_NE(column, nullptr);
            const bool listed = *c.progress != '\0';
            // The model was made before the steps were ticked, so the visit that
            // loading starts may slide the checklist closed: wait for the slide.
            kovi::test::waitUntil([&] { return column->isVisible() == listed; });
            // The wait above gives no verdict of its own: if the checklist never reaches the
            // expected state, this is the line that fails.
            EXPECT_EQ(column->isVisible(), listed);
            if (listed) {
                EXPECT_EQ(itemInTree(home, QStringLiteral("quickStartProgressText"))->property("text").toString(),
                          QString::fromUtf8(c.progress));
                const QStringList rows{QStringLiteral("chooseFolder"), QStringLiteral("firstDownload"),
                                       QStringLiteral("openTransfers"), QStringLiteral("chromeExtension")};
                for (const QString &row : rows) {
                    const QString name = QStringLiteral("quickStartStep-") + row;
                    const bool expected = row != QStringLiteral("chromeExtension") || c.withExtension;
                    // Checked both ways: the extension's row must be there with a store page and
                    // must be absent without one, so home-signed-out has three rows and
                    // home-with-extension four.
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
            // Looked at last, so warnings raised while loading, sliding or taking the picture all
            // count against the case.
            EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
        }
    }
}

// Closing the checklist slides it out to the trailing edge and fades it; the
// column keeps its width until the checklist has gone, so the content beside it
// is never squeezed frame by frame (each frame is looked at, none is timed).
// And "Colar" is a button for the keyboard too: Tab reaches it, Space and
// Return paste.
TEST(HomeScreenLook, TheChecklistSlidesAwayAndColarTakesTheKeyboard)
{
    for (const QSize size : windowSizes) {
        // Signed out with nothing stored, so the checklist is up and there is something to close.
        HomeFixture fixture(false, false);
        QmlViewHarness harness;
        QQuickItem *view = fixture.load(harness, size);
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        harness.settle(300);
        QQuickItem *home = itemInTree(view, QStringLiteral("homeView"));
        ASSERT_NE(home, nullptr);
        QQuickItem *column = itemInTree(home, QStringLiteral("quickStartColumn"));
        QQuickItem *panel = itemInTree(home, QStringLiteral("quickStartPanel"));
        QQuickItem *scroll = itemInTree(home, QStringLiteral("homeScroll"));
        ASSERT_TRUE(column && panel && scroll);
        ASSERT_TRUE(column->isVisible());
        // Both widths are taken before the closing starts; every later frame is compared with
        // them.
        const qreal fullWidth = column->width();
        const qreal contentWidth = scroll->width();
        EXPECT_EQ(fullWidth, 261);

        fixture.home->dismissQuickStart();
        bool sawSlide = false;
        // The limit of 200 rounds ends the loop if the checklist never goes away; the visibility
        // check after it then fails instead of the test hanging.
        for (int frame = 0; frame < 200 && column->isVisible(); ++frame) {
            harness.settle(8);
            // The column may vanish during the settling just done. Its width is then free to
            // change, so the frame checks must be skipped.
            if (!column->isVisible())
                break;
            EXPECT_EQ(column->width(), fullWidth) << "frame " << frame << ": the column squeezes";
            EXPECT_EQ(scroll->width(), contentWidth) << "frame " << frame;
            // One frame has to show the panel both moved and half faded. A checklist that jumped
            // away, or faded in place, would leave sawSlide false.
            if (panel->x() > 1 && panel->opacity() > 0 && panel->opacity() < 1)
                sawSlide = true;
        }
        EXPECT_TRUE(sawSlide) << "the checklist moves out while it fades";
        EXPECT_FALSE(column->isVisible());
        harness.settle(50);
        // Once the checklist has gone the content takes over exactly the column's room, 261 more
        // than before.
        EXPECT_EQ(scroll->width(), contentWidth + fullWidth);

        // "Colar" by keyboard, from the link field.
        QGuiApplication::clipboard()->setText(QStringLiteral("https://www.youtube.com/watch?v=teclado"));
        QQuickItem *field = itemInTree(home, QStringLiteral("homeLinkField"));
        QQuickItem *paste = itemInTree(home, QStringLiteral("homePasteButton"));
        ASSERT_TRUE(field && paste);
        // The start is fixed on the field so that a single Tab tests the order between the field
        // and the button.
        field->forceActiveFocus();
        kovi::test::pressTab(*harness.window());
        // Fatal, because the key presses below go to whatever has the focus and would prove
        // nothing about the button without it.
        ASSERT_TRUE(paste->hasActiveFocus()) << "Tab from the field reaches Colar";
        kovi::test::pressKey(*harness.window(), Qt::Key_Space);
        EXPECT_EQ(fixture.home->link(), QStringLiteral("https://www.youtube.com/watch?v=teclado"));
        // Emptied so that the text found after Return can only come from a second paste, not from
        // the one by Space.
        fixture.home->setLink(QString());
        kovi::test::pressKey(*harness.window(), Qt::Key_Return);
        EXPECT_EQ(fixture.home->link(), QStringLiteral("https://www.youtube.com/watch?v=teclado"));
        harness.saveScreenshot(QStringLiteral("home-colar-focused-%1x%2").arg(size.width()).arg(size.height()));
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}
