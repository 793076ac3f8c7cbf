// The settings view driven with mouse events through every control, with the
// stored preference checked after each change; the settings window and the main
// window's settings section kept in step; a change to the preferences file from
// another program shown in the open view.
#include "SettingsFixture.h"

#include "BuildConfig.h"

#include "conflicts/ConflictCoordinator.h"
#include "foundation/AtomicFile.h"
#include "foundation/concurrency/Sleeper.h"
#include "links/ExternalLinkRequests.h"
#include "platform/http/HttpError.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/mainwindow/TransferActivity.h"
#include "shell/services/SignInState.h"
#include "support/EventLoopWait.h"
#include "support/FileContents.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQmlComponent>
#include <QScopeGuard>
#include <QTimer>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

using namespace kovi::test;

namespace {

// Drives one loaded settings view: finds its items (scrolling the pane so that
// an item is on screen before it is clicked) and clicks them.
struct Walker {
    QmlViewHarness &harness;
    QQuickWindow &window;
    QQuickItem *view;

    QQuickItem *find(const QString &name, QQuickItem *below = nullptr) const
    {
        QQuickItem *found = itemInTree(below ? below : window.contentItem(), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    void reveal(QQuickItem *item) const
    {
        QQuickItem *pane = itemInTree(view, QStringLiteral("settingsPane"));
        if (!pane || !item || !pane->isAncestorOf(item))
            return;
        auto *content = pane->property("contentItem").value<QQuickItem *>();
        const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal maxY = std::max<qreal>(0, pane->property("contentHeight").toReal() - pane->height());
        pane->setProperty("contentY", std::clamp<qreal>(top - 40, 0, maxY));
        harness.settle(20);
    }
    void click(QQuickItem *item) const
    {
        ASSERT_NE(item, nullptr);
        reveal(item);
        clickItem(window, *item);
        harness.settle(20);
    }
    void click(const QString &name, QQuickItem *below = nullptr) const { click(find(name, below)); }
    void section(const char *title) const
    {
        click(QStringLiteral("settingsSection_") + QString::fromUtf8(title));
        EXPECT_EQ(stateOf(view)->selectedSection(), QString::fromUtf8(title));
    }
    // The switch of a row of "Geral".
    QQuickItem *switchOf(const char *row) const { return find(QStringLiteral("switch"), find(QString::fromLatin1(row))); }
    QQuickItem *stepperButton(const char *row, const char *button) const
    {
        return find(QString::fromLatin1(button), find(QString::fromLatin1(row)));
    }
};

}

TEST(SettingsWalk, EveryControlWritesItsPreferenceAtOnce)
{
    // A build with a support address: "Falar com o suporte" writes to it.
    qputenv("KOVI_SUPPORT_ADDRESS", "ajuda@exemplo.com");
    const auto unset = qScopeGuard([] { qunsetenv("KOVI_SUPPORT_ADDRESS"); });
    SettingsFixture fixture({{account("ana@example.com", "Ana Lima"), account("bruno@example.com", "Bruno Tavares")},
                             QStringLiteral("ana@example.com"), true});
    QmlViewHarness harness;
    QQuickItem *view = harness.loadItem(QStringLiteral("SettingsView"), {}, QSize(820, 560));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    view->setSize(QSize(820, 560));
    harness.settle(100);
    Walker walk{harness, *harness.window(), view};
    UserDefaults &stored = fixture.defaults;

    // The sidebar: four rows in order, opening on "Geral".
    EXPECT_EQ(stateOf(view)->selectedSection(), QStringLiteral("Geral"));
    for (const char *title : {"Downloads", "Conta", "Sobre", "Geral"})
        walk.section(title);

    // "Geral": each switch flips its key and only that key.
    struct Toggle {
        const char *row;
        QString key;
        bool before;
    };
    for (const Toggle &t : {Toggle{"confirmTrashRow", SettingKeys::confirmTrash, true},
                            Toggle{"autoOpenFileRow", SettingKeys::autoOpenFile, false},
                            Toggle{"notificationsRow", SettingKeys::notificationsEnabled, true},
                            Toggle{"browserCookiesRow", SettingKeys::allowBrowserCookies, false}}) {
        QQuickItem *toggle = walk.switchOf(t.row);
        EXPECT_EQ(toggle->property("checked").toBool(), t.before) << t.row;
        EXPECT_FALSE(stored.contains(t.key)) << t.row;
        walk.click(toggle);
        EXPECT_EQ(stored.boolean(t.key), !t.before) << t.row;
        EXPECT_EQ(toggle->property("checked").toBool(), !t.before) << t.row;
    }
    EXPECT_EQ(fixture.authorizationRequests, 0); // notifications went off
    walk.click(walk.switchOf("notificationsRow"));
    EXPECT_EQ(stored.boolean(SettingKeys::notificationsEnabled), true);
    EXPECT_EQ(fixture.authorizationRequests, 1); // and on again: the service is asked again

    // "Downloads": the folder row.
    walk.section("Downloads");
    EXPECT_FALSE(walk.find(QStringLiteral("useDefaultFolder"))->isVisible());
    walk.click(QStringLiteral("changeFolder")); // cancelled
    EXPECT_FALSE(stored.contains(SettingKeys::downloadFolder));
    fixture.chosenFolder = fixture.home.filePath(QStringLiteral("Vídeos"));
    walk.click(QStringLiteral("changeFolder"));
    EXPECT_EQ(stored.string(SettingKeys::downloadFolder), *fixture.chosenFolder);
    EXPECT_EQ(walk.find(QStringLiteral("folderName"))->property("text").toString(), QStringLiteral("Vídeos"));
    ASSERT_TRUE(walk.find(QStringLiteral("useDefaultFolder"))->isVisible());
    walk.click(QStringLiteral("useDefaultFolder"));
    EXPECT_EQ(stored.string(SettingKeys::downloadFolder), QString());
    EXPECT_EQ(walk.find(QStringLiteral("folderName"))->property("text").toString(), QStringLiteral("KoviRadurevava"));

    // The preset list: each row writes its five values.
    struct PresetRow {
        const char *name;
        qint64 downloads, uploads, retries;
    };
    for (const PresetRow &p : {PresetRow{"Seguro", 2, 2, 5}, PresetRow{"Máxima velocidade", 8, 5, 3},
                               PresetRow{"HD externo/lento", 2, 1, 5}, PresetRow{"Rápido", 4, 4, 3}}) {
        walk.click(QStringLiteral("preset_") + QString::fromUtf8(p.name));
        EXPECT_EQ(stored.string(SettingKeys::transferPreset), QString::fromUtf8(p.name));
        EXPECT_EQ(stored.integer(SettingKeys::maxConcurrent), p.downloads) << p.name;
        EXPECT_EQ(stored.integer(SettingKeys::maxConcurrentUploads), p.uploads) << p.name;
        EXPECT_EQ(stored.integer(SettingKeys::maxDownloadRetries), p.retries) << p.name;
        EXPECT_EQ(stored.integer(SettingKeys::maxUploadRetries), p.retries) << p.name;
        EXPECT_EQ(walk.find(QStringLiteral("presetMark"), walk.find(QStringLiteral("preset_") + QString::fromUtf8(p.name)))
                      ->property("name")
                      .toString(),
                  QStringLiteral("checkmark.circle.fill"));
    }

    // The steppers: from the "Rápido" values up to the bound, where plus stops, and down one.
    struct StepperRow {
        const char *row;
        QString key;
        qint64 from, maximum;
    };
    for (const StepperRow &s : {StepperRow{"maxConcurrentRow", SettingKeys::maxConcurrent, 4, 10},
                                StepperRow{"maxConcurrentUploadsRow", SettingKeys::maxConcurrentUploads, 4, 5},
                                StepperRow{"maxDownloadRetriesRow", SettingKeys::maxDownloadRetries, 3, 10},
                                StepperRow{"maxUploadRetriesRow", SettingKeys::maxUploadRetries, 3, 10}}) {
        for (qint64 expected = s.from + 1; expected <= s.maximum + 1; ++expected) {
            walk.click(walk.stepperButton(s.row, "stepperPlus"));
            EXPECT_EQ(stored.integer(s.key), std::min(expected, s.maximum)) << s.row;
        }
        walk.click(walk.stepperButton(s.row, "stepperMinus"));
        EXPECT_EQ(stored.integer(s.key), s.maximum - 1) << s.row;
        EXPECT_EQ(walk.find(QStringLiteral("stepperValue"), walk.find(QString::fromLatin1(s.row)))->property("text").toString(),
                  QString::number(s.maximum - 1));
    }
    EXPECT_EQ(stored.string(SettingKeys::transferPreset), QStringLiteral("Rápido")); // steppers leave the preset alone

    // The conflict menu: open it and choose.
    for (const char *value : {"ignore", "rename", "replace", "ask"}) {
        walk.click(QStringLiteral("conflictMenu"));
        ASSERT_TRUE(waitUntil([&] { return walk.find(QStringLiteral("conflictMenu"))->property("popup").value<QObject *>()->property("opened").toBool(); }));
        harness.settle(50);
        walk.click(walk.find(QStringLiteral("choice_") + QString::fromLatin1(value), harness.window()->contentItem()));
        EXPECT_EQ(stored.string(SettingKeys::conflictResolutionDefault), QString::fromLatin1(value));
        harness.settle(300); // the menu closes
    }

    // "Conta": make the other account current, then remove it after the confirmation.
    walk.section("Conta");
    QQuickItem *bruno = walk.find(QStringLiteral("account_bruno@example.com"));
    walk.click(walk.find(QStringLiteral("useAccount"), bruno));
    EXPECT_EQ(fixture.auth->currentEmail(), QStringLiteral("bruno@example.com"));
    EXPECT_EQ(stored.string(SettingKeys::currentEmail), QStringLiteral("bruno@example.com"));
    EXPECT_FALSE(walk.find(QStringLiteral("useAccount"), walk.find(QStringLiteral("account_bruno@example.com")))->isVisible());

    walk.click(walk.find(QStringLiteral("removeAccount"), walk.find(QStringLiteral("account_ana@example.com"))));
    ASSERT_FALSE(stateOf(view)->accountPendingRemoval().isEmpty());
    EXPECT_TRUE(stateOf(view)->removalMessage().contains(QStringLiteral("ana@example.com")));
    harness.settle(300);
    walk.click(walk.find(QStringLiteral("confirmCancel"), walk.find(QStringLiteral("removalDialogContent"))));
    harness.settle(300);
    EXPECT_TRUE(stateOf(view)->accountPendingRemoval().isEmpty());
    EXPECT_EQ(fixture.auth->accounts().size(), 2);

    // The press on the dialog's button never reaches the row beneath it.
    EXPECT_FALSE(stateOf(view)->showSignOutAlert());

    walk.click(walk.find(QStringLiteral("removeAccount"), walk.find(QStringLiteral("account_ana@example.com"))));
    harness.settle(300);
    walk.click(walk.find(QStringLiteral("confirmDestructive"), walk.find(QStringLiteral("removalDialogContent"))));
    harness.settle(300);
    ASSERT_EQ(fixture.auth->accounts().size(), 1);
    EXPECT_EQ(fixture.auth->accounts().at(0).id, QStringLiteral("bruno@example.com"));
    EXPECT_TRUE(stateOf(view)->accountPendingRemoval().isEmpty());

    // Signing out: "Cancelar" keeps everyone, "Sair" signs everyone out.
    walk.click(QStringLiteral("signOutAll"));
    harness.settle(300);
    EXPECT_TRUE(stateOf(view)->showSignOutAlert());
    walk.click(walk.find(QStringLiteral("confirmCancel"), walk.find(QStringLiteral("signOutDialogContent"))));
    harness.settle(300);
    EXPECT_FALSE(stateOf(view)->showSignOutAlert());
    EXPECT_EQ(fixture.auth->accounts().size(), 1);
    walk.click(QStringLiteral("signOutAll"));
    harness.settle(300);
    walk.click(walk.find(QStringLiteral("confirmDestructive"), walk.find(QStringLiteral("signOutDialogContent"))));
    harness.settle(300);
    EXPECT_TRUE(fixture.auth->accounts().isEmpty());
    EXPECT_FALSE(stored.contains(SettingKeys::accounts));

    // The connection test with nobody signed in: the failure text.
    walk.click(QStringLiteral("testAccess"));
    ASSERT_TRUE(waitUntil([&] { return !stateOf(view)->isTestingGoogleAccess(); }));
    EXPECT_EQ(stateOf(view)->googleConnectionMessage(), SettingsViewState::failedText);
    EXPECT_EQ(walk.find(QStringLiteral("connectionIcon"))->property("name").toString(),
              QStringLiteral("bolt.horizontal.circle.fill"));

    // Adding an account starts the browser sign-in.
    walk.click(QStringLiteral("addAccount"));
    EXPECT_TRUE(fixture.auth->isLoggingIn() || !fixture.auth->property("loginError").toString().isEmpty());
    fixture.auth->cancelPendingSignIn();

    // "Sobre": the help rows and the repair.
    walk.section("Sobre");
    walk.click(QStringLiteral("reportProblemRow"));
    ASSERT_EQ(fixture.reportDrafts.size(), 1);
    EXPECT_EQ(fixture.reportDrafts.at(0), (ProblemReportDraft{ProblemReportOrigin::settings,
                                                              ProblemReportTransferKind::none, std::nullopt, std::nullopt}));
    for (const char *row : {"supportRow", "termsRow", "privacyRow"})
        walk.click(QString::fromLatin1(row));
    ASSERT_EQ(fixture.openedUrls.size(), 3);
    EXPECT_EQ(fixture.openedUrls.at(0), QUrl(QStringLiteral("mailto:ajuda@exemplo.com")));
    EXPECT_TRUE(fixture.openedUrls.at(1).path().endsWith(QStringLiteral("/terms")));
    EXPECT_TRUE(fixture.openedUrls.at(2).path().endsWith(QStringLiteral("/privacy")));

    walk.click(QStringLiteral("repairRow"));
    EXPECT_TRUE(fixture.tools.isRunning());
    walk.click(QStringLiteral("repairRow")); // disabled while it runs
    EXPECT_EQ(fixture.repairRuns, 1);
    walk.section("Geral"); // the run goes on while the section is away
    Q_EMIT fixture.repairGate.released();
    ASSERT_TRUE(waitUntil([&] { return !fixture.tools.isRunning(); }));
    walk.section("Sobre");
    EXPECT_TRUE(walk.find(QStringLiteral("repairLog"))->isVisible());
    EXPECT_TRUE(fixture.tools.ffmpegAvailable());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST(SettingsWalk, TheWindowAndTheMainWindowSectionShowOneAnothersChangesAtOnce)
{
    SettingsFixture fixture;
    QmlViewHarness harness;
    QQuickItem *windowView = harness.loadItem(QStringLiteral("SettingsView"), {}, QSize(820, 560));
    ASSERT_NE(windowView, nullptr) << harness.warningText().toStdString();
    windowView->setSize(QSize(820, 560));

    // The main window's content on its settings section, in a window of its own.
    StaticSignInState signIn;
    ConflictCoordinator conflicts{fixture.defaults};
    ExternalLinkRequests inbox;
    StaticTransferActivity downloads;
    StaticTransferActivity uploads;
    MainWindowServices services;
    services.externalLinks = &inbox;
    services.signIn = &signIn;
    services.conflicts = &conflicts;
    services.defaults = &fixture.defaults;
    services.downloads = &downloads;
    services.uploads = &uploads;
    services.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
    MainWindowState state(std::move(services));
    state.setSection(SidebarNav::settings);
    QQmlComponent component(&harness.engine(), QmlViewHarness::urlOf(QStringLiteral("MainWindowView")));
    QQuickWindow mainWindow;
    mainWindow.resize(1100, 720);
    std::unique_ptr<QObject> created(component.createWithInitialProperties(
        {{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(&state)}}));
    auto *mainContent = qobject_cast<QQuickItem *>(created.get());
    ASSERT_NE(mainContent, nullptr) << component.errorString().toStdString();
    mainContent->setParentItem(mainWindow.contentItem());
    mainContent->setSize(QSizeF(1100, 720));
    mainWindow.show();
    harness.settle(200);
    QQuickItem *mainView = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (mainView = itemInTree(mainWindow.contentItem(), QStringLiteral("mainSettingsView"))) != nullptr; }));

    Walker inWindow{harness, *harness.window(), windowView};
    Walker inMain{harness, mainWindow, mainView};

    // A switch in the window: the main window's section follows.
    inWindow.click(inWindow.switchOf("autoOpenFileRow"));
    EXPECT_EQ(fixture.defaults.boolean(SettingKeys::autoOpenFile), true);
    EXPECT_TRUE(inMain.switchOf("autoOpenFileRow")->property("checked").toBool());
    // And back from the main window's section.
    inMain.click(inMain.switchOf("autoOpenFileRow"));
    EXPECT_EQ(fixture.defaults.boolean(SettingKeys::autoOpenFile), false);
    EXPECT_FALSE(inWindow.switchOf("autoOpenFileRow")->property("checked").toBool());

    // Each view keeps its own section; a preset pressed in one marks it in the other.
    inWindow.section("Downloads");
    inMain.section("Downloads");
    inWindow.click(QStringLiteral("preset_Seguro"));
    EXPECT_EQ(inMain.find(QStringLiteral("presetMark"), inMain.find(QStringLiteral("preset_Seguro")))->property("name").toString(),
              QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(inMain.find(QStringLiteral("stepperValue"), inMain.find(QStringLiteral("maxConcurrentRow")))->property("text").toString(),
              QStringLiteral("2"));
    inMain.click(inMain.stepperButton("maxConcurrentRow", "stepperPlus"));
    EXPECT_EQ(inWindow.find(QStringLiteral("stepperValue"), inWindow.find(QStringLiteral("maxConcurrentRow")))->property("text").toString(),
              QStringLiteral("3"));
    inMain.section("Geral");
    EXPECT_EQ(stateOf(windowView)->selectedSection(), QStringLiteral("Downloads"));

    // Another program rewrites the preferences file: the open views follow.
    ASSERT_TRUE(fixture.defaults.flushSynchronously());
    nlohmann::json file = nlohmann::json::parse(readFile(fixture.defaults.filePath()).toStdString());
    file["kovi.confirmTrash"] = false;
    file["kovi.maxConcurrent"] = 7;
    file["kovi.transferPreset"] = "Máxima velocidade";
    ASSERT_TRUE(AtomicFile::write(fixture.defaults.filePath(), QByteArray::fromStdString(file.dump())));
    EXPECT_TRUE(waitUntil([&] {
        return inWindow.find(QStringLiteral("stepperValue"), inWindow.find(QStringLiteral("maxConcurrentRow")))
                   ->property("text")
                   .toString()
            == QStringLiteral("7");
    }));
    EXPECT_EQ(inWindow.find(QStringLiteral("presetMark"), inWindow.find(QStringLiteral("preset_Máxima velocidade")))
                  ->property("name")
                  .toString(),
              QStringLiteral("checkmark.circle.fill"));
    EXPECT_FALSE(inMain.switchOf("confirmTrashRow")->property("checked").toBool());
    harness.saveScreenshot(QStringLiteral("settings-window-after-outside-change"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST(SettingsWalk, ARequestForTheClaudeCardSelectsGeralFocusesTheCardAndIsActedOnOnce)
{
    SettingsFixture fixture;
    QmlViewHarness harness;
    // A short window, so that bringing the card into view needs a scroll.
    QQuickItem *view = harness.loadItem(QStringLiteral("SettingsView"), {}, QSize(820, 300));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    view->setSize(QSize(820, 300));
    // The view asks its host to clear the request: a timer's start() stands for the host.
    QTimer consumed;
    consumed.setSingleShot(true);
    consumed.setInterval(std::chrono::hours(1));
    ASSERT_TRUE(QObject::connect(view, SIGNAL(claudeRequestConsumed()), &consumed, SLOT(start())));

    Walker walk{harness, *harness.window(), view};
    walk.section("Conta");
    EXPECT_FALSE(stateOf(view)->focusClaude());
    QQuickItem *pane = walk.find(QStringLiteral("settingsPane"));
    EXPECT_EQ(pane->property("contentY").toReal(), 0);

    view->setProperty("claudeRequested", true);
    ASSERT_TRUE(waitUntil([&] { return consumed.isActive(); }));
    EXPECT_EQ(stateOf(view)->selectedSection(), QStringLiteral("Geral"));
    EXPECT_TRUE(stateOf(view)->focusClaude());
    // The card comes to the top of the pane a moment later.
    ASSERT_TRUE(waitUntil([&] { return pane->property("contentY").toReal() > 0; }));
    harness.settle(400);
    QQuickItem *card = walk.find(QStringLiteral("claude-settings-card"));
    EXPECT_TRUE(card->property("focusConnect").toBool());
    // As far up as the pane lets it go: the card is the section's last block.
    const qreal end = pane->property("contentHeight").toReal() - pane->height();
    EXPECT_NEAR(pane->property("contentY").toReal(), end, 1.0);
    EXPECT_LE(card->mapToItem(pane, QPointF(0, card->height())).y(), pane->height());
    harness.saveScreenshot(QStringLiteral("settings-geral-claude-card-820x300"));

    // The host clears the request; a view without a request does not move again.
    view->setProperty("claudeRequested", false);
    walk.section("Downloads");
    harness.settle(300);
    EXPECT_EQ(stateOf(view)->selectedSection(), QStringLiteral("Downloads"));
    EXPECT_TRUE(stateOf(view)->focusClaude()); // for the life of this view
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

// Counts of any 64-bit size, as another program may store them: shown digit for
// digit, minus writes the value less one, plus stays grey above the range.
TEST(SettingsWalk, SteppersShowSixtyFourBitCountsAsStoredAndMinusWritesOneLess)
{
    struct Case {
        qint64 stored;
        const char *shown;
        qint64 afterMinus;
    };
    const Case cases[] = {
        {3'000'000'000, "3000000000", 2'999'999'999},
        {9'007'199'254'740'993, "9007199254740993", 9'007'199'254'740'992}, // past what a double holds exactly
        {std::numeric_limits<qint64>::max(), "9223372036854775807", std::numeric_limits<qint64>::max() - 1},
    };
    SettingsFixture fixture;
    QmlViewHarness harness;
    QQuickItem *view = harness.loadItem(QStringLiteral("SettingsView"), {}, QSize(900, 600));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    view->setSize(QSize(900, 600));
    harness.settle(100);
    Walker walk{harness, *harness.window(), view};
    walk.section("Downloads");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        fixture.defaults.setInteger(SettingKeys::maxDownloadRetries, c.stored);
        harness.settle(20);
        QQuickItem *row = walk.find(QStringLiteral("maxDownloadRetriesRow"));
        EXPECT_EQ(walk.find(QStringLiteral("stepperValue"), row)->property("text").toString(), QLatin1String(c.shown));
        walk.click(walk.stepperButton("maxDownloadRetriesRow", "stepperPlus"));
        EXPECT_EQ(fixture.defaults.integer(SettingKeys::maxDownloadRetries), c.stored);
        walk.click(walk.stepperButton("maxDownloadRetriesRow", "stepperMinus"));
        EXPECT_EQ(fixture.defaults.integer(SettingKeys::maxDownloadRetries), c.afterMinus);
        EXPECT_EQ(walk.find(QStringLiteral("stepperValue"), row)->property("text").toString(),
                  QString::number(c.afterMinus));
    }
    // Far below the range: minus stays grey, plus writes one more.
    fixture.defaults.setInteger(SettingKeys::maxDownloadRetries, -5'000'000'000);
    harness.settle(20);
    walk.click(walk.stepperButton("maxDownloadRetriesRow", "stepperMinus"));
    EXPECT_EQ(fixture.defaults.integer(SettingKeys::maxDownloadRetries), -5'000'000'000);
    walk.click(walk.stepperButton("maxDownloadRetriesRow", "stepperPlus"));
    EXPECT_EQ(fixture.defaults.integer(SettingKeys::maxDownloadRetries), -4'999'999'999);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

namespace {

// A Drive that never answers: only a stop ends the request. A plain function,
// so that the request outlives neither its arguments nor a test that failed.
QCoro::Task<HttpResult> unansweredRequest(std::shared_ptr<int> ended, std::stop_token stop)
{
    co_await Async::sleepFor(std::chrono::hours(1), stop);
    ++*ended;
    HttpResult result;
    result.error = HttpError::make(UrlErrorCode::cancelled);
    co_return result;
}

}

// The quota is asked for while "Conta" is on screen and no longer: leaving the
// section, or the whole view going out of sight, stops the refresh under way,
// and coming back asks again.
TEST(SettingsWalk, TheQuotaRefreshLastsOnlyWhileContaIsOnScreen)
{
    SettingsFixture fixture({{account("ana@example.com", "Ana Lima")}, QStringLiteral("ana@example.com"), true});
    const auto asked = std::make_shared<std::vector<std::stop_token>>();
    const auto ended = std::make_shared<int>(0);
    DriveAboutService held({QUrl(QStringLiteral("http://127.0.0.1:9/drive/v3")), fixture.quotaTokens,
                            [] { return std::optional<QString>(QStringLiteral("ana@example.com")); },
                            [asked, ended](HttpRequest, std::stop_token stop) {
                                asked->push_back(stop);
                                return unansweredRequest(ended, stop);
                            }});
    SettingsContext::install({&fixture.preferences, fixture.auth.get(), &held, &fixture.tools, {}, {}, {},
                              fixture.diagnostic.get()});

    QmlViewHarness harness;
    QQuickItem *view = harness.loadItem(QStringLiteral("SettingsView"), {}, QSize(900, 600));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    view->setSize(QSize(900, 600));
    harness.settle(50);
    Walker walk{harness, *harness.window(), view};
    EXPECT_TRUE(asked->empty());

    walk.section("Conta");
    ASSERT_TRUE(waitUntil([&] { return asked->size() == 1; }));
    EXPECT_TRUE(held.isLoading());
    EXPECT_FALSE(asked->back().stop_requested());

    walk.section("Geral");
    ASSERT_TRUE(waitUntil([&] { return *ended == 1; }));
    EXPECT_TRUE(asked->back().stop_requested());
    EXPECT_FALSE(held.isLoading());

    walk.section("Conta");
    ASSERT_TRUE(waitUntil([&] { return asked->size() == 2; }));
    EXPECT_FALSE(asked->back().stop_requested());
    view->setVisible(false); // the main window moved to another section
    ASSERT_TRUE(waitUntil([&] { return *ended == 2; }));
    EXPECT_TRUE(asked->back().stop_requested());

    view->setVisible(true);
    ASSERT_TRUE(waitUntil([&] { return asked->size() == 3; }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    walk.section("Sobre");
    EXPECT_TRUE(waitUntil([&] { return *ended == 3; }));
}

// Without a support address in the configuration, "Falar com o suporte" is not
// offered at all rather than showing an address that reaches nobody.
TEST(SettingsWalk, NoSupportRowWithoutASupportAddress)
{
    qunsetenv("KOVI_SUPPORT_ADDRESS");
    SettingsFixture fixture;
    for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
        QmlViewHarness harness;
        QQuickItem *view = harness.loadItem(QStringLiteral("SettingsView"), {}, size);
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        view->setSize(size);
        Walker walk{harness, *harness.window(), view};
        walk.section("Sobre");
        harness.settle(50);
        EXPECT_FALSE(walk.find(QStringLiteral("supportRow"))->isVisible());
        QQuickItem *separator = walk.find(QStringLiteral("supportSeparator"));
        ASSERT_NE(separator, nullptr);
        EXPECT_FALSE(separator->isVisible());
        EXPECT_TRUE(walk.find(QStringLiteral("termsRow"))->isVisible());
        // The version is the build's, as in the release notes.
        EXPECT_EQ(walk.find(QStringLiteral("aboutVersion"))->property("text").toString(),
                  QStringLiteral("Versão ") + QString::fromUtf8(BuildConfig::version));
        harness.saveScreenshot(QStringLiteral("settings-sobre-without-support-%1x%2").arg(size.width()).arg(size.height()));
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}
