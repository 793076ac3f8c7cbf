// The sign-in screen: its layout rules, its states as the account manager
// publishes them, its actions, and a picture of each state.
#include "AccountsFixture.h"

#include "accounts/LoginViewModel.h"
#include "support/QmlViewHarness.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

using namespace kovi::test;

namespace {

// Counts a signal that is declared in QML. Such a signal has no C++ member pointer, so the
// connection goes by name and needs a real slot, hence Q_OBJECT and the moc include further down.
class Counter : public QObject
{
    Q_OBJECT
public:
    int value = 0;
public Q_SLOTS:
    void count() { ++value; }
};

// Shows the sign-in view on top of the base fixture's account manager and its simulated browser
// and Google side. Tests start a sign-in by the view's button or on the manager directly, then
// wait for the manager's state before reading the view. What shapes an attempt, such as the
// client, the browser's behaviour or the error to return, must be set before that attempt starts.
class LoginScreen : public AccountsFixture
{
protected:
    // The flag decides whether the view offers downloading without an account. Tests that load
    // again take the newly returned view and look up its children afresh.
    QQuickItem *load(QSize size, bool withoutAccount = true)
    {
        QQuickItem *view = harness.loadItem(QStringLiteral("LoginView"),
                                            {{QStringLiteral("auth"), QVariant::fromValue<QObject *>(&auth())},
                                             {QStringLiteral("offersDownloadWithoutAccount"), withoutAccount}},
                                            size);
        EXPECT_NE(view, nullptr) << harness.warningText().toStdString();
        return view;
    }

    // Searches by objectName at any depth and records a failure with the missing name, which tells
    // a renamed item from a wrong state.
    QQuickItem *child(QQuickItem *view, const char *name)
    {
        auto *item = view->findChild<QQuickItem *>(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }

    void expectNoWarnings() { EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString(); }

    QmlViewHarness harness;
};

}

// Needs no fixture, as the layout rules depend only on the two sizes given to the model.
TEST(LoginViewModel, ShowcaseWidthAndCompactLayoutFollowTheScreenSize)
{
    LoginViewModel model;
    // The showcase takes 44% of the width, held between 380 and 540: 800 gives 352 and is raised
    // to 380, 1000 gives 440, and 1300 gives 572 and is cut to 540. Compact starts below a height
    // of 620, so 620 itself is still the full layout.
    const struct {
        qreal width;
        qreal height;
        qreal showcase;
        bool compact;
    } cases[] = {
        {800, 700, 380, false}, {1000, 700, 440, false}, {1300, 700, 540, false},
        {1000, 620, 440, false}, {1000, 619, 440, true},
    };
    // One model goes through all the rows, so each value must follow a later size change and not
    // just the first.
    for (const auto &c : cases) {
        model.setScreenWidth(c.width);
        model.setScreenHeight(c.height);
        EXPECT_DOUBLE_EQ(model.showcaseWidth(), c.showcase) << c.width;
        EXPECT_EQ(model.compact(), c.compact) << c.height;
        EXPECT_EQ(model.showsSampleCard(), !c.compact);
        EXPECT_EQ(model.showcasePadding(), c.compact ? 28 : 40);
        EXPECT_EQ(model.showcaseSpacer(), c.compact ? 12 : 32);
        EXPECT_EQ(model.featuresTopSpacing(), c.compact ? 16 : 28);
    }
    const QVariantList rows = model.sampleRows();
    // Asserted and not just expected, because the lines below index the list.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("mark")], QStringLiteral("62%"));
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("mark")], QStringLiteral("34%"));
    EXPECT_TRUE(rows[2].toMap()[QStringLiteral("done")].toBool());
    EXPECT_EQ(rows[2].toMap()[QStringLiteral("progressColor")], QStringLiteral("#33C85A"));
    EXPECT_FALSE(model.canSignIn()); // no account manager yet
}

TEST_F(LoginScreen, IdleScreenAtThreeWidths)
{
    for (const int width : {800, 1000, 1300}) {
        SCOPED_TRACE(width);
        // A height of 720 is above the compact limit, so the sample card must show at each of
        // these widths.
        QQuickItem *view = load(QSize(width, 720));
        ASSERT_TRUE(view);
        EXPECT_DOUBLE_EQ(child(view, "showcasePane")->width(), std::clamp(width * 0.44, 380.0, 540.0));
        EXPECT_TRUE(child(view, "sampleCard")->isVisible());
        EXPECT_FALSE(child(view, "errorBox")->isVisible());
        EXPECT_FALSE(child(view, "cancelButton")->isVisible());
        EXPECT_EQ(child(view, "signInLabel")->property("text"), QStringLiteral("Continuar com Google"));
        EXPECT_TRUE(child(view, "signInButton")->isEnabled());
        EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("login-idle-%1").arg(width)).isEmpty());
    }
    expectNoWarnings();
}

TEST_F(LoginScreen, CompactBelow620WithoutTheSampleCard)
{
    // One below the limit, the tallest whole height that is still compact.
    QQuickItem *view = load(QSize(1000, 619));
    ASSERT_TRUE(view);
    EXPECT_FALSE(child(view, "sampleCard")->isVisible());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("login-compact")).isEmpty());

    // Without the link action nothing takes its place.
    view = load(QSize(1000, 619), false);
    ASSERT_TRUE(view);
    EXPECT_FALSE(child(view, "withoutAccountBlock")->isVisible());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("login-compact-without-link")).isEmpty());
    expectNoWarnings();
}

TEST_F(LoginScreen, WaitingForTheBrowserThenCancelled)
{
    // Keeps the attempt pending, since otherwise the simulated browser would complete it and the
    // waiting state could not be examined.
    browserAnswers = false;
    QQuickItem *view = load(QSize(1100, 720));
    ASSERT_TRUE(view);
    QQuickItem *button = child(view, "signInButton");
    QMetaObject::invokeMethod(button, "clicked");
    // Being in a login and having opened the browser are separate steps, and the count of openings
    // checked below is only reliable once both have happened.
    ASSERT_TRUE(waitUntil([&] { return auth().isLoggingIn() && !browserOpened().empty(); }));
    harness.settle(250);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(child(view, "signInLabel")->property("text"), QStringLiteral("Aguardando o navegador…"));
    EXPECT_TRUE(child(view, "waitingSpinner")->isVisible());
    EXPECT_TRUE(child(view, "cancelButton")->isVisible());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("login-waiting")).isEmpty());

    // Return does nothing while the default button is disabled.
    view->forceActiveFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent to the window and not to the button, so the key takes the view's own route to its
    // default button.
    QCoreApplication::sendEvent(harness.window(), &enter);
    // Still the single opening from the click, so the key started no second attempt.
    EXPECT_EQ(browserOpened().size(), 1u);

    QMetaObject::invokeMethod(child(view, "cancelButton"), "clicked");
    ASSERT_TRUE(waitUntil([&] { return !auth().isLoggingIn(); }));
    // Cancelling is the user's choice and must not show up as an error.
    EXPECT_FALSE(auth().loginError());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(child(view, "cancelButton")->isVisible());

    // Return presses the sign-in button again.
    view->forceActiveFocus();
    QCoreApplication::sendEvent(harness.window(), &enter);
    // The second opening proves that the key reached the button, because nothing else was pressed
    // since the cancellation.
    ASSERT_TRUE(waitUntil([&] { return browserOpened().size() == 2; }));
    // The browser still does not answer, so the attempt has to be ended here or it would be
    // pending when the test finishes.
    auth().cancelPendingSignIn();
    expectNoWarnings();
}

TEST_F(LoginScreen, ErrorsShowAsPlainTextAndWrap)
{
    QQuickItem *view = load(QSize(1100, 720));
    ASSERT_TRUE(view);

    // Without a client the attempt fails with an error of the app itself, before Google has a part
    // in it.
    setDefaultClient("", "");
    auth().startSignIn();
    ASSERT_TRUE(waitUntil([&] { return auth().loginError().has_value(); }));
    harness.settle(300);
    EXPECT_TRUE(child(view, "errorBox")->isVisible());
    EXPECT_EQ(child(view, "errorText")->property("text"), *auth().loginError());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("login-error")).isEmpty());

    // Google's own words, markup and all, as they came, over several lines.
    setDefaultClient(kClientID, kClientSecret);
    // Carries markup that must not be interpreted and a long word without spaces.
    google.setAuthorizationError("<img src=x><b>acesso_bloqueado_pelo_administrador_da_organizacao</b>");
    auth().startSignIn();
    // Starting an attempt clears the previous error, so this wait cannot be satisfied by the one
    // from the missing client.
    ASSERT_TRUE(waitUntil([&] { return auth().loginError().has_value(); }, 10000));
    // Lets the simulated browser of this attempt finish before the next one is set up.
    joinBrowsers();
    harness.settle(300);
    QQuickItem *text = child(view, "errorText");
    EXPECT_EQ(text->property("textFormat").toInt(), 0 /* Text.PlainText */);
    EXPECT_TRUE(text->property("text").toString().contains(QStringLiteral("<img src=x>")));
    EXPECT_GT(text->property("lineCount").toInt(), 1);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("login-error-outside-text")).isEmpty());

    google.setAuthorizationError("access_denied");
    auth().startSignIn();
    // Checked with no wait in between, so the clearing must happen inside startSignIn() and reach
    // the text at once.
    EXPECT_FALSE(child(view, "errorText")->property("text").toString().size()); // cleared at the start
    ASSERT_TRUE(waitUntil([&] { return auth().loginError().has_value(); }, 10000));
    joinBrowsers();
    harness.settle(300);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("login-error-access-denied")).isEmpty());
    expectNoWarnings();
}

TEST_F(LoginScreen, TheColumnScrollsWhenTallerThanTheScreen)
{
    google.setAuthorizationError("access_denied");
    QQuickItem *view = load(QSize(900, 600));
    ASSERT_TRUE(view);
    auth().startSignIn();
    ASSERT_TRUE(waitUntil([&] { return auth().loginError().has_value(); }, 10000));
    joinBrowsers();
    harness.settle(300);
    QQuickItem *column = child(view, "signInColumn");
    // The error box adds to the column's height, and at 600 the content must exceed the visible
    // part, or the scrolling below would show nothing.
    EXPECT_GT(column->property("contentHeight").toReal(), column->height());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("login-compact-error-top")).isEmpty());
    // The furthest scroll position is the content height minus the visible height, which brings
    // the last line to the bottom edge.
    column->setProperty("contentY", column->property("contentHeight").toReal() - column->height());
    harness.settle(100);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("login-compact-error-bottom")).isEmpty());
    expectNoWarnings();
}

TEST_F(LoginScreen, DownloadWithoutAccountAsksTheHost)
{
    QQuickItem *view = load(QSize(1000, 700));
    ASSERT_TRUE(view);
    Counter requests;
    // Connecting by name is checked only at run time, so a signal renamed in the QML fails here
    // and not as a count of zero.
    ASSERT_TRUE(QObject::connect(view, SIGNAL(downloadWithoutAccountRequested()), &requests, SLOT(count())));
    QMetaObject::invokeMethod(child(view, "withoutAccountButton"), "clicked");
    EXPECT_EQ(requests.value, 1);
    // The view only passes the request on to its host and starts no sign-in of its own.
    EXPECT_FALSE(auth().isLoggingIn());
    // The quote and bracket before the words show that they sit inside a link and are not plain
    // text.
    EXPECT_TRUE(child(view, "termsText")->property("text").toString().contains(QStringLiteral("\">Termos de uso</a>")));
    expectNoWarnings();
}

#include "LoginViewTest.moc"

// A copy with no Google credentials: the screen promises neither public Drive
// links nor a sign-in in the browser. "Continuar com Google" asks the window for
// the credentials card instead, and each credential entered changes its line.
TEST_F(LoginScreen, WithoutGoogleCredentialsItSaysWhatIsMissing)
{
    // Both the client and the key must be absent before the account manager is first used, so that
    // it starts with neither.
    setDefaultClient("", "");
    qunsetenv("KOVI_GOOGLE_API_KEY");
    int clientRequests = 0;
    // Counts how often the window is asked for the credentials card, which must happen for the
    // press without a client and not for the one with it.
    QObject::connect(&auth(), &AuthManager::signInNeedsClient, [&] { ++clientRequests; });
    // What is missing is known once the keyring has answered (it holds nothing).
    ASSERT_TRUE(waitUntil([&] { return auth().credentials().isKnown(); }));
    // Covers a compact and a full layout, as the two notes must show in both.
    for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
        SCOPED_TRACE(size.width());
        QQuickItem *view = load(size);
        ASSERT_TRUE(view);
        ASSERT_TRUE(waitUntil([&] { return child(view, "clientNote")->isVisible(); }));
        EXPECT_EQ(child(view, "clientNote")->property("text").toString(), LoginViewModel::noClientNote);
        EXPECT_EQ(child(view, "withoutAccountNote")->property("text").toString(), LoginViewModel::noDriveKeyNote);
        harness.settle(50);
        EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("login-no-credentials-%1").arg(size.width())).isEmpty());
    }

    QQuickItem *view = load(QSize(900, 600));
    ASSERT_TRUE(view);
    QMetaObject::invokeMethod(child(view, "signInButton"), "clicked");
    // Waits for the attempt to end as well as for the request, so the empty browser list below is
    // final and not just early.
    ASSERT_TRUE(waitUntil([&] { return clientRequests == 1 && !auth().isLoggingIn(); }));
    EXPECT_TRUE(browserOpened().empty());
    harness.settle(250);
    // The error says the same as the note, which gives way to it.
    EXPECT_TRUE(child(view, "errorBox")->isVisible());
    EXPECT_FALSE(child(view, "clientNote")->isVisible());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("login-no-credentials-after-continue")).isEmpty());

    // An own key makes public Drive links true again; an own client, the sign-in.
    ASSERT_TRUE(awaitTask(auth().credentials().applyOwnAPIKey(QStringLiteral("AIzaChaveDeTeste_123-x"))).value_or(false));
    // The line about public links follows the key alone: it changes while the client is still
    // missing.
    EXPECT_EQ(child(view, "withoutAccountNote")->property("text").toString(), LoginViewModel::everyPublicLinkNote);
    // Enters the test's usual client as an own one, so the Google side already accepts it. An
    // empty result and a refusal both become false and fail the assertion.
    ASSERT_TRUE(awaitTask(auth().applyCustomCredentials(QString::fromLatin1(kClientID), QString::fromLatin1(kClientSecret)))
                    .value_or(false));
    harness.settle(250);
    EXPECT_FALSE(child(view, "clientNote")->isVisible());
    // The earlier error spoke of the missing client, so it has to go once there is one, and not
    // wait for the next attempt.
    EXPECT_FALSE(child(view, "errorBox")->isVisible());
    QMetaObject::invokeMethod(child(view, "signInButton"), "clicked");
    ASSERT_TRUE(waitUntil([&] { return auth().isSignedIn(); }, 20000)) << auth().loginError().value_or(QString()).toStdString();
    // Still one request, so this press went through the browser and did not ask for the card
    // again.
    EXPECT_EQ(clientRequests, 1);
    expectNoWarnings();
}
