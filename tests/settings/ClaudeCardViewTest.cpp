// The Claude card in the settings view: every state it can show, pictured at the
// settings window's minimum size and wide (in <build>/screenshots, each looked
// at), and a walk with mouse events through connect, the control switch and
// disconnect, with the stored preference and the socket checked after each.
#include "ClaudeCardFake.h"
#include "SettingsFixture.h"

#include "foundation/SettingKeys.h"
#include "settings/ClaudeSettingsCardModel.h"
#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <functional>

using namespace kovi::test;
using Client = ClaudeConnector::Client;
using Failure = ClaudeConnector::Failure;

namespace {

// The pictures test loads the view once per size, so its 16 states give 32 screenshots.
const QList<QSize> claudeCardSizes{QSize(820, 560), QSize(1280, 860)};

// Replaces the context that the fixture's constructor installed, so call it after the fixture is
// built and before the view is loaded. The context keeps pointers into the fixture, and the
// fixture's destructor clears it again.
void installClaudeFake(SettingsFixture &fixture, ClaudeCardServices services)
{
    // The two empty handlers are those for problem reports and opened links, which the fixture
    // fills in its own install. The speed diagnostic is left out as well.
    SettingsContext::install({&fixture.preferences, fixture.auth.get(), fixture.about.get(), &fixture.tools, {}, {},
                              std::move(services)});
}

// Gives null both when the card is not in the tree and when its "model" property holds another
// type, so callers assert on the result before using it.
ClaudeSettingsCardModel *cardModelIn(QQuickItem *view)
{
    QQuickItem *card = itemInTree(view, QStringLiteral("claude-settings-card"));
    return card ? qobject_cast<ClaudeSettingsCardModel *>(card->property("model").value<QObject *>()) : nullptr;
}

// Shows "Geral" scrolled to its end, where the card is.
void showClaudeCard(QQuickItem *view, QmlViewHarness &harness)
{
    // The section must be selected and laid out before the pane's content height is read.
    // Otherwise the scroll position would be worked out from the old section.
    stateOf(view)->selectSection(QStringLiteral("Geral"));
    harness.settle(50);
    QQuickItem *pane = itemInTree(view, QStringLiteral("settingsPane"));
    // The end of the scroll range is content height minus visible height: 1400 of content in a 500
    // high pane gives 900. Content shorter than the pane would give a negative position, so it is
    // held at 0.
    pane->setProperty("contentY", std::max<qreal>(0, pane->property("contentHeight").toReal() - pane->height()));
    harness.settle(50);
}

// Runs the action and waits for the card to report a result, returning false if none comes in
// time. Use it for actions that finish later, such as connect and disconnect.
bool appliedOn(ClaudeSettingsCardModel *card, const std::function<void()> &action)
{
    int results = 0;
    // Connected before the action runs, so that a result reported from within the action is
    // counted too.
    const QMetaObject::Connection counting =
        QObject::connect(card, &ClaudeSettingsCardModel::resultApplied, [&] { ++results; });
    action();
    const bool done = waitUntil([&] { return results > 0; });
    // The slot writes to a local variable by reference, so it must be gone before this function
    // returns.
    QObject::disconnect(counting);
    return done;
}

// One state of the card. setUp runs before the view exists and may change the fake or its
// services; act runs on the loaded card. Either may be empty, and the loop then skips it.
struct CardPicture {
    const char *name;
    std::function<void(ClaudeCardFake &, ClaudeCardServices &)> setUp;
    // Brings the loaded card into its state.
    std::function<void(ClaudeSettingsCardModel *, ClaudeCardFake &)> act;
};

}

TEST(ClaudeCardLook, EveryStateAtBothSizes)
{
    const auto connected = [](ClaudeCardFake &fake, ClaudeCardServices &) {
        fake.setStatuses(ClaudeCardFake::both(true, true));
    };
    // Builds an act that connects with the given outcome. The outcome is captured by value because
    // the returned function runs long after this call has ended.
    const auto connectWith = [](ClaudeConnector::ConnectResult result, bool throws = false) {
        return [result, throws](ClaudeSettingsCardModel *card, ClaudeCardFake &fake) {
            fake.with([&](auto &s) {
                s.connectResult = result;
                s.connectThrows = throws;
                // Only a successful connect changes what the next reading says. The generic error
                // passes an empty list, which counts as a success by type, so the throw has to be
                // tested as well.
                if (!throws && std::holds_alternative<QList<Client>>(result))
                    s.statusesAfterChange = ClaudeCardFake::both(true, true);
                return 0;
            });
            // A failed assertion here leaves only this lambda: the loop below still goes on to
            // take the picture.
            ASSERT_TRUE(appliedOn(card, [&] { card->connectClaude(); }));
        };
    };
    // Entries with an empty setUp start from the loop's default reading, both clients installed
    // and neither connected. "restart-requested" and "ready" have the same connect result and
    // differ only in whether Claude Desktop has a process id.
    const std::vector<CardPicture> pictures = {
        {"not-read", [](ClaudeCardFake &, ClaudeCardServices &s) { s.statuses = nullptr; }, {}},
        {"none-found", [](ClaudeCardFake &f, ClaudeCardServices &) { f.setStatuses(ClaudeCardFake::both(false, false)); }, {}},
        {"found", [](ClaudeCardFake &f, ClaudeCardServices &) { f.setStatuses(ClaudeCardFake::both(true, false)); }, {}},
        {"connecting",
         [](ClaudeCardFake &f, ClaudeCardServices &) {
             // The held connect gives no result until it is released, so this act starts it
             // without waiting. Waiting with appliedOn would run into its time limit.
             f.setStatuses(ClaudeCardFake::both(true, false));
             f.with([](auto &s) { return s.holdConnect = true; });
         },
         [](ClaudeSettingsCardModel *card, ClaudeCardFake &) { card->connectClaude(); }},
        {"connected", connected,
         [](ClaudeSettingsCardModel *card, ClaudeCardFake &) { card->setControl(true); }},
        {"connected-control-off", connected,
         [](ClaudeSettingsCardModel *card, ClaudeCardFake &) { card->setControl(false); }},
        {"restart-requested", [](ClaudeCardFake &f, ClaudeCardServices &) { f.state->desktopPid = 4242; },
         connectWith(QList<Client>{Client::code, Client::desktop})},
        {"ready", {}, connectWith(QList<Client>{Client::code, Client::desktop})},
        {"code-only", {}, connectWith(QList<Client>{Client::code})},
        {"error-invalid-config", {}, connectWith(Failure{Failure::Kind::invalidConfig, QStringLiteral(".claude.json")})},
        {"error-write", {}, connectWith(Failure{Failure::Kind::writeFailed, QStringLiteral("x")})},
        {"error-unsafe-place", {},
         connectWith(Failure{Failure::Kind::appNotInstalled,
                             QStringLiteral("/tmp/.mount_KoviRadurevava-x86_64-Ab12Cd/usr/lib/kovi-radurevava/bin")})},
        {"error-generic", {}, connectWith(QList<Client>{}, true)},
        {"no-claude", [](ClaudeCardFake &f, ClaudeCardServices &) { f.setStatuses(ClaudeCardFake::both(false, false)); },
         [](ClaudeSettingsCardModel *card, ClaudeCardFake &fake) {
             // The outcome is set after the view has loaded, and the connect is started through
             // the notice's retry action instead of the connect button.
             fake.state->connectResult = Failure{Failure::Kind::noClaudeFound, {}};
             ASSERT_TRUE(appliedOn(card, [&] { card->perform(QStringLiteral("retry")); }));
         }},
        {"confirm-disconnect", connected,
         [](ClaudeSettingsCardModel *card, ClaudeCardFake &) { card->setConfirmDisconnect(true); }},
        {"disconnected", connected,
         [](ClaudeSettingsCardModel *card, ClaudeCardFake &fake) {
             // The reading after the change has the clients installed but no longer connected, as
             // a real disconnect would leave them.
             fake.state->statusesAfterChange = ClaudeCardFake::both(true, false);
             ASSERT_TRUE(appliedOn(card, [&] { card->disconnectClaude(); }));
         }},
    };
    for (const CardPicture &picture : pictures) {
        SCOPED_TRACE(picture.name);
        for (QSize size : claudeCardSizes) {
            // Each size gets its own fixture, fake and view, because the acts change state. The
            // harness is declared last and so destroyed first, while the objects its view uses
            // still exist.
            SettingsFixture fixture;
            ClaudeCardFake fake;
            // The default reading has to be set before setUp, which may replace it.
            fake.setStatuses(ClaudeCardFake::both(true, false));
            ClaudeCardServices services = fake.services();
            // The ready notice removes itself after this time. A minute outlasts the pauses before
            // the screenshot, so the notice is still there in the picture.
            services.readyNoticeLifetime = std::chrono::minutes(1);
            if (picture.setUp)
                picture.setUp(fake, services);
            installClaudeFake(fixture, std::move(services));

            QmlViewHarness harness;
            QQuickItem *view = harness.loadItem(QStringLiteral("SettingsView"), {}, size);
            ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
            view->setSize(size);
            ClaudeSettingsCardModel *card = cardModelIn(view);
            ASSERT_NE(card, nullptr);
            // Lets the first reading reach the card before act works on it.
            harness.settle(100);
            if (picture.act)
                picture.act(card, fake);
            // Scrolls after act, since a new notice makes the card taller and moves the end of the
            // pane.
            showClaudeCard(view, harness);
            harness.settle(250);
            EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("settings-claude-%1-%2x%3")
                                                    .arg(QString::fromUtf8(picture.name))
                                                    .arg(size.width())
                                                    .arg(size.height()))
                             .isEmpty());
            EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
            // The "connecting" picture still has a connect on hold. It is let go here, and the
            // pause after it lets the result arrive while the card is alive.
            fake.releaseConnect();
            harness.settle(50);
        }
    }
}

// The steps form one chain: each starts from the state the step before left, so moving one changes
// the counts and lists checked later.
TEST(ClaudeCardWalk, ConnectTheControlSwitchAndDisconnectWithTheMouse)
{
    SettingsFixture fixture;
    ClaudeCardFake fake;
    fake.setStatuses(ClaudeCardFake::both(true, false));
    installClaudeFake(fixture, fake.services());
    QmlViewHarness harness;
    QQuickItem *view = harness.loadItem(QStringLiteral("SettingsView"), {}, QSize(820, 560));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    view->setSize(QSize(820, 560));
    QQuickWindow &window = *harness.window();
    ClaudeSettingsCardModel *card = cardModelIn(view);
    ASSERT_NE(card, nullptr);
    showClaudeCard(view, harness);
    // The card reads its statuses after loading. Until the first reading arrives the badge says
    // "Não encontrado".
    ASSERT_TRUE(waitUntil([&] { return card->codeBadge() == QStringLiteral("Encontrado, não conectado"); }));
    // Searches the whole window unless given a narrower root. A missing item is reported by name.
    const auto find = [&](const char *name, QQuickItem *below = nullptr) {
        QQuickItem *item = itemInTree(below ? below : window.contentItem(), QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    };
    // The plain name "switch" is looked up inside the control row only, so that a switch elsewhere
    // in the window cannot be taken for it.
    QQuickItem *controlSwitch = find("switch", find("claudeControlRow"));
    ASSERT_NE(controlSwitch, nullptr);
    EXPECT_FALSE(controlSwitch->isEnabled());

    // Connect: both clients registered, Claude Desktop not running.
    fake.state->statusesAfterChange = ClaudeCardFake::both(true, true);
    ASSERT_TRUE(appliedOn(card, [&] { clickItem(window, *find("claudeConnectButton")); }));
    harness.settle(50);
    EXPECT_EQ(fake.with([](auto &s) { return s.connects; }), 1);
    EXPECT_EQ(card->noticeTitle(), QStringLiteral("Pronto."));
    // Connecting alone turned control on: the preference was stored and the socket was told once,
    // before the switch had been touched.
    EXPECT_EQ(fixture.defaults.boolean(SettingKeys::claudeControlEnabled), true);
    EXPECT_EQ(fake.controlServer, QList<bool>{true});
    EXPECT_TRUE(controlSwitch->isEnabled());
    EXPECT_TRUE(controlSwitch->property("checked").toBool());
    EXPECT_TRUE(find("claudeDisconnectButton")->isVisible());
    EXPECT_FALSE(find("claudeConnectButton")->isVisible());

    // The switch, off and on again.
    clickItem(window, *controlSwitch);
    harness.settle(50);
    EXPECT_EQ(fixture.defaults.boolean(SettingKeys::claudeControlEnabled), false);
    EXPECT_FALSE(controlSwitch->property("checked").toBool());
    clickItem(window, *controlSwitch);
    harness.settle(50);
    EXPECT_EQ(fixture.defaults.boolean(SettingKeys::claudeControlEnabled), true);
    // One entry for each change so far: on by the connect, then off and on by the two clicks.
    EXPECT_EQ(fake.controlServer, (QList<bool>{true, false, true}));

    // Disconnect asks first; "Cancelar" keeps everything.
    clickItem(window, *find("claudeDisconnectButton"));
    harness.settle(100);
    EXPECT_TRUE(card->confirmDisconnect());
    clickItem(window, *find("confirmCancel", find("claudeDisconnectConfirmationContent")));
    harness.settle(100);
    EXPECT_FALSE(card->confirmDisconnect());
    EXPECT_EQ(fake.with([](auto &s) { return s.disconnects; }), 0);

    fake.state->statusesAfterChange = ClaudeCardFake::both(true, false);
    clickItem(window, *find("claudeDisconnectButton"));
    harness.settle(100);
    // The result comes after the click has returned, so the wait has to cover the confirming
    // click.
    ASSERT_TRUE(appliedOn(card, [&] {
        clickItem(window, *find("confirmDestructive", find("claudeDisconnectConfirmationContent")));
    }));
    harness.settle(50);
    EXPECT_EQ(fake.with([](auto &s) { return s.disconnects; }), 1);
    EXPECT_EQ(card->noticeTitle(), QStringLiteral("Desconectado."));
    EXPECT_EQ(fixture.defaults.boolean(SettingKeys::claudeControlEnabled), false);
    EXPECT_EQ(fake.controlServer.last(), false);
    EXPECT_FALSE(controlSwitch->isEnabled());
    EXPECT_FALSE(controlSwitch->property("checked").toBool());
    EXPECT_TRUE(find("claudeConnectButton")->isVisible());

    // A failed connect's "Tentar de novo" connects again. The connect takes the
    // last notice away at once: no empty box is left while it would fade.
    fake.state->connectResult = Failure{Failure::Kind::invalidConfig, QStringLiteral(".claude.json")};
    // Without a notice on screen now, the check that the next connect removes it would prove
    // nothing.
    ASSERT_TRUE(find("claudeNotice")->isVisible());
    ASSERT_TRUE(appliedOn(card, [&] {
        clickItem(window, *find("claudeConnectButton"));
        // Checked inside the action, before the wait begins. Once the failure's result is applied,
        // a new notice takes the old one's place.
        EXPECT_FALSE(card->hasNotice());
        EXPECT_FALSE(find("claudeNotice")->isVisible()) << "an empty notice box stays on screen";
    }));
    harness.settle(100);
    // The notice grew the card: bring its buttons into view.
    showClaudeCard(view, harness);
    ASSERT_TRUE(appliedOn(card, [&] { clickItem(window, *find("claudeAction-retry")); }));
    harness.settle(100);
    showClaudeCard(view, harness);
    // The first connect, the failed one and its retry make three.
    EXPECT_EQ(fake.with([](auto &s) { return s.connects; }), 3);
    clickItem(window, *find("claudeAction-revealConfig"));
    EXPECT_EQ(fake.revealed, QStringList{QStringLiteral("/home/ana/.config/Claude")});
    harness.saveScreenshot(QStringLiteral("settings-claude-walk-end-820x560"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}
