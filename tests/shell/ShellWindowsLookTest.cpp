// The shell's windows rendered offscreen, one picture per state (written to
// <build>/screenshots): the main window signed out and with each menu open,
// the Drive permission prompt in its three states, the settings and
// problem-report windows, and the update dialog.
#include "accounts/AuthManager.h"
#include "foundation/CrashReporter.h"
#include "foundation/KeychainStore.h"
#include "foundation/MemorySecretBackend.h"
#include "foundation/UserDefaults.h"
#include "platform/http/HttpSession.h"
#include "shell/services/NullServices.h"
#include "shell/services/SignInState.h"
#include "shell/windows/ShellContext.h"
#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>

using kovi::test::QmlViewHarness;

namespace {

// A context of the test's own, installed while it lives. The sign-in state is
// set by the test; the screens that bind the account manager itself (the
// sign-in screen, the credentials card) get a real one over a keyring in memory
// with nobody signed in.
struct LookContext {
    LookContext()
    {
        ShellContext::setCurrent(&context);
    }
    ~LookContext() { ShellContext::setCurrent(nullptr); }

    QTemporaryDir home;
    UserDefaults defaults{home.filePath(QStringLiteral("settings.json"))};
    KeychainStore keychain{std::make_unique<kovi::test::MemorySecretBackend>(
                               std::make_shared<kovi::test::MemorySecretBackend::State>()),
                           defaults};
    HttpSession http;
    CrashReporter reporter;
    AuthManager auth{{keychain, defaults, http, reporter}};

    StaticSignInState signIn;
    NullReleaseNotes releaseNotes;
    UpdaterService updater{UpdaterService::Config{}, CrashReporter::shared()};
    AppCommands commands{updater, releaseNotes, QString()};
    ContentViewModel content{signIn};
    ShellContext context{commands, content, signIn, updater, &auth};
};

QQuickItem *findItem(QObject *root, const char *name)
{
    return root->findChild<QQuickItem *>(QString::fromLatin1(name));
}

// The title of `menu` in the window's menu bar.
QQuickItem *menuBarItemOf(QQuickItem *root, QObject *menu)
{
    if (root->inherits("QQuickMenuBarItem") && root->property("menu").value<QObject *>() == menu)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = menuBarItemOf(child, menu))
            return found;
    }
    return nullptr;
}

// The menu's items with a text (separators left out), top to bottom.
QList<QQuickItem *> menuItemsOf(QObject *menu)
{
    QList<QQuickItem *> items;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        if (item && !item->property("text").toString().isEmpty())
            items << item;
    }
    return items;
}

// A press and a release of the left button at `point` of the window.
void clickAt(QQuickWindow &window, QPointF point)
{
    const QPointF global = window.mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
}

}

TEST(ShellWindowsLook, SignedOutMainWindowShowsTheSignInPlaceAndTheMenus)
{
    LookContext look;
    QmlViewHarness harness;
    auto *window = qobject_cast<QQuickWindow *>(harness.load(QStringLiteral("Main")));
    ASSERT_NE(window, nullptr) << harness.warningText().toStdString();
    harness.settle(100);
    ASSERT_NE(findItem(window, "signInScreen"), nullptr);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("shell-main-signed-out")).isEmpty());

    // The application menu: the update check (off without a feed), no extension item.
    QObject *appMenu = window->findChild<QObject *>(QStringLiteral("appMenu"));
    ASSERT_NE(appMenu, nullptr);
    QStringList appItems;
    for (QQuickItem *item : menuItemsOf(appMenu))
        appItems << item->property("text").toString();
    EXPECT_EQ(appItems, (QStringList{QStringLiteral("Verificar atualizações…"), QStringLiteral("Configurações…"),
                                     QStringLiteral("Sair do Kovi Radurevava")}));
    QObject *checkItem = window->findChild<QObject *>(QStringLiteral("checkForUpdatesItem"));
    ASSERT_NE(checkItem, nullptr);
    EXPECT_FALSE(checkItem->property("enabled").toBool());

    // Each menu opened the way a user opens it, by a click on its title in the
    // bar; it is drawn in the window's overlay, so the window's picture holds it.
    QObject *helpMenu = window->findChild<QObject *>(QStringLiteral("helpMenu"));
    ASSERT_NE(helpMenu, nullptr);
    EXPECT_EQ(helpMenu->property("count").toInt(), 1); // no release notes in this build: only the report
    struct OpenCase {
        QObject *menu;
        const char *screenshot;
        QStringList texts;
    };
    for (const OpenCase &c :
         {OpenCase{appMenu, "shell-main-app-menu-open", appItems},
          OpenCase{helpMenu, "shell-main-help-menu-open", {QStringLiteral("Reportar problema…")}}}) {
        SCOPED_TRACE(c.screenshot);
        QQuickItem *title = menuBarItemOf(window->contentItem(), c.menu);
        ASSERT_NE(title, nullptr);
        clickAt(*window, title->mapToScene(QPointF(title->width() / 2, title->height() / 2)));
        harness.settle(300);
        ASSERT_TRUE(c.menu->property("opened").toBool());
        const QImage picture = harness.grab();
        EXPECT_FALSE(harness.saveScreenshot(QString::fromLatin1(c.screenshot)).isEmpty());

        // Every item lies inside the window, below the bar, on the menu's raised
        // surface.
        QStringList shown;
        for (QQuickItem *item : menuItemsOf(c.menu)) {
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(box))
                << item->property("text").toString().toStdString();
            EXPECT_GE(box.top(), title->mapToScene(QPointF(0, title->height())).y());
            // The text and its shortcut fit side by side, apart.
            auto *content = item->property("contentItem").value<QQuickItem *>();
            ASSERT_NE(content, nullptr);
            qreal textWidths = 0;
            for (QQuickItem *text : content->childItems())
                textWidths += text->implicitWidth();
            EXPECT_LE(textWidths + 8, content->width()) << item->property("text").toString().toStdString();
            const QPoint besideText = QPointF(box.left() + 3, box.center().y()).toPoint();
            EXPECT_EQ(picture.pixelColor(besideText), QColor(0x1E, 0x1E, 0x23));
            shown << item->property("text").toString();
        }
        EXPECT_EQ(shown, c.texts);

        // A second click on the title closes it again.
        clickAt(*window, title->mapToScene(QPointF(title->width() / 2, title->height() / 2)));
        harness.settle(300);
        EXPECT_FALSE(c.menu->property("opened").toBool());

        // Escape closes it too, and leaves no title lit in the bar (the pointer
        // is elsewhere by then, as a user's would be).
        clickAt(*window, title->mapToScene(QPointF(title->width() / 2, title->height() / 2)));
        harness.settle(300);
        ASSERT_TRUE(c.menu->property("opened").toBool());
        QMouseEvent away(QEvent::MouseMove, QPointF(window->width() / 2, window->height() / 2),
                         window->mapToGlobal(QPointF(window->width() / 2, window->height() / 2)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &away);
        kovi::test::pressKey(*window, Qt::Key_Escape);
        harness.settle(300);
        EXPECT_FALSE(c.menu->property("opened").toBool());
        const QImage afterEscape = harness.grab();
        const qreal scale = afterEscape.width() / window->width();
        const QPointF beside = title->mapToScene(QPointF(2, title->height() / 2));
        EXPECT_NE(afterEscape.pixelColor((beside * scale).toPoint()), QColor(0x1E, 0x1E, 0x23))
            << "the title stays highlighted after Escape";
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST(ShellWindowsLook, DriveUpgradePromptInEachState)
{
    LookContext look;
    look.signIn.setSignedIn(true);
    look.signIn.setRequiresDriveAuthorizationUpgrade(true);
    QmlViewHarness harness;
    auto *window = qobject_cast<QQuickWindow *>(harness.load(QStringLiteral("Main")));
    ASSERT_NE(window, nullptr) << harness.warningText().toStdString();
    harness.settle(100);
    ASSERT_NE(findItem(window, "driveAuthorizationUpgrade"), nullptr);
    EXPECT_EQ(findItem(window, "signInScreen"), nullptr);
    QQuickItem *button = findItem(window, "authorizeButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Autorizar Google Drive"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(findItem(window, "cancelButton")->isVisible());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("shell-upgrade-idle")).isEmpty());

    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_EQ(look.signIn.signInStarts(), 1);
    look.signIn.setLoggingIn(true);
    harness.settle(100);
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Aguardando Google…"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(findItem(window, "cancelButton")->isVisible());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("shell-upgrade-waiting")).isEmpty());
    QMetaObject::invokeMethod(findItem(window, "cancelButton"), "clicked");
    EXPECT_EQ(look.signIn.signInCancels(), 1);

    look.signIn.setLoggingIn(false);
    look.signIn.setLoginError(QStringLiteral("A autorização foi cancelada no navegador."));
    harness.settle(100);
    EXPECT_TRUE(findItem(window, "loginError")->isVisible());
    EXPECT_FALSE(findItem(window, "unverifiedNotice")->isVisible());
    EXPECT_LE(findItem(window, "loginError")->width(), 460);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("shell-upgrade-error")).isEmpty());

    // Signing out leaves the prompt for the main view.
    QPointer<QQuickItem> prompt = findItem(window, "driveAuthorizationUpgrade");
    look.signIn.setSignedIn(false);
    harness.settle(100);
    // The loader lets go of the prompt (its deletion may wait for the event loop).
    EXPECT_TRUE(prompt.isNull() || prompt->parentItem() == nullptr || !prompt->isVisible());
    EXPECT_NE(findItem(window, "signInScreen"), nullptr);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST(ShellWindowsLook, SecondaryWindowsOpenOnceWithTheirMinimumSizes)
{
    LookContext look;
    look.commands.openSettings();
    look.commands.openReportProblem();
    int raised = 0;
    QObject::connect(&look.commands, &AppCommands::raiseSettings, [&] { ++raised; });
    look.commands.openSettings();
    EXPECT_EQ(raised, 1);

    struct Case {
        const char *type;
        const char *screenshot;
        QSize minimum;
        QString title;
    };
    for (const Case &c : {Case{"SettingsWindow", "shell-settings-window", QSize(820, 560), QStringLiteral("Configurações")},
                          // The report window takes the height of its content: the form, or the thanks.
                          Case{"ReportProblemWindow", "shell-report-problem-window", QSize(520, 200),
                               QStringLiteral("Reportar problema")}}) {
        QmlViewHarness harness;
        auto *window = qobject_cast<QQuickWindow *>(harness.load(QString::fromLatin1(c.type)));
        ASSERT_NE(window, nullptr) << harness.warningText().toStdString();
        harness.settle(100);
        EXPECT_TRUE(window->isVisible()) << c.type;
        EXPECT_EQ(window->minimumSize(), c.minimum) << c.type;
        EXPECT_EQ(window->title(), c.title) << c.type;
        EXPECT_FALSE(harness.saveScreenshot(QString::fromLatin1(c.screenshot)).isEmpty());
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
    look.commands.closeSettings();
    EXPECT_FALSE(look.commands.settingsOpen());
}

TEST(ShellWindowsLook, TheMainWindowBuildsItsSecondaryWindowsOnlyWhileTheyAreOpen)
{
    LookContext look;
    QmlViewHarness harness;
    ASSERT_NE(harness.load(QStringLiteral("Main")), nullptr) << harness.warningText().toStdString();
    const auto windowsTitled = [](const QString &title) {
        int count = 0;
        for (QWindow *window : QGuiApplication::topLevelWindows())
            count += window->title() == title && window->isVisible() ? 1 : 0;
        return count;
    };
    struct Case {
        QString title;
        std::function<void()> open;
        std::function<void()> close;
    };
    for (const Case &c : {Case{QStringLiteral("Configurações"), [&] { look.commands.openSettings(); },
                               [&] { look.commands.closeSettings(); }},
                          Case{QStringLiteral("Reportar problema"), [&] { look.commands.openReportProblem(); },
                               [&] { look.commands.closeReportProblem(); }}}) {
        EXPECT_EQ(windowsTitled(c.title), 0) << c.title.toStdString();
        c.open();
        harness.settle(100);
        EXPECT_EQ(windowsTitled(c.title), 1) << c.title.toStdString();
        c.open(); // a second request brings the same window forward
        harness.settle(50);
        EXPECT_EQ(windowsTitled(c.title), 1) << c.title.toStdString();
        c.close();
        harness.settle(100);
        // The loader lets the window go through a deferred deletion, which the
        // application's event loop runs at once and this test runs by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(windowsTitled(c.title), 0) << c.title.toStdString();
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}
