// The rules of the Claude card, driven through its model with the outside faked:
// the badges and the connect button from each reading, the notice of each
// outcome and its buttons, the restart request for Claude Desktop and the
// control switch with the stored preference and the socket.
#include "ClaudeCardFake.h"

#include "foundation/ExternalLinks.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "settings/ClaudeSettingsCardModel.h"
#include "settings/SettingsPreferences.h"
#include "support/EventLoopWait.h"

#include <QTemporaryDir>

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace kovi::test;
using Client = ClaudeConnector::Client;
using ClientStatus = ClaudeConnector::ClientStatus;
using Failure = ClaudeConnector::Failure;
using Notice = ClaudeSettingsCardModel::Notice;

namespace {

// The member order matters: the store needs the folder, the preferences need the store, and the
// card uses both the preferences and the fake. Being last, the card is destroyed first.
struct ClaudeCardRig {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    SettingsPreferences preferences{defaults, {}};
    ClaudeCardFake fake;
    std::unique_ptr<ClaudeSettingsCardModel> card;

    // Unless told otherwise, both clients are installed and not connected. Building the card does
    // not wait for a reading, so a test sees the unread state until it asks for a refresh or a
    // connect.
    explicit ClaudeCardRig(QList<ClientStatus> statuses = ClaudeCardFake::both(true, false))
    {
        fake.setStatuses(std::move(statuses));
        card = std::make_unique<ClaudeSettingsCardModel>(fake.services(), &preferences);
    }

    // Refreshes the card and waits for a reading to be made. True means that the fake was asked
    // again and that the card holds some statuses, not that they are already the new ones.
    bool refreshed()
    {
        // The count is taken first, so that an earlier reading cannot pass for this one.
        const int before = fake.with([](auto &s) { return s.statusReads; });
        card->refreshStatuses();
        // The fake counts a reading before the card has received it, hence the second wait. From
        // the second refresh on the card already holds statuses and this wait ends at once, so a
        // test that changed the reading must also wait for the new value.
        return waitUntil([&] { return fake.with([](auto &s) { return s.statusReads; }) > before; })
               && waitUntil([&] { return !card->statuses().isEmpty(); });
    }

    // Runs the action and waits until the card has applied a result. The counter is connected
    // beforehand to catch an early result, and disconnected before its local variable goes away.
    bool applied(const std::function<void()> &action)
    {
        int results = 0;
        const QMetaObject::Connection counting =
            QObject::connect(card.get(), &ClaudeSettingsCardModel::resultApplied, [&] { ++results; });
        action();
        const bool done = waitUntil([&] { return results > 0; });
        QObject::disconnect(counting);
        return done;
    }

    // Empty means that the preference was never written, which the tests tell apart from a stored
    // false.
    std::optional<bool> storedControl() const { return defaults.boolean(SettingKeys::claudeControlEnabled); }
};

}

TEST(ClaudeSettingsCard, BadgesAndTheConnectButtonFollowEachReading)
{
    ClaudeCardRig rig;
    ClaudeSettingsCardModel &card = *rig.card;
    // Before the first reading: both not found, connect possible, switch off and locked.
    EXPECT_EQ(card.desktopBadge(), QStringLiteral("Não encontrado"));
    EXPECT_EQ(card.codeBadge(), QStringLiteral("Não encontrado"));
    // An unread state does not block connecting, although both badges say not found. Only a
    // reading that finds neither client does, as the first case below shows.
    EXPECT_TRUE(card.connectEnabled());
    EXPECT_FALSE(card.isConnected());
    EXPECT_FALSE(card.controlShownOn());

    struct Case {
        const char *name;
        QList<ClientStatus> statuses;
        const char *desktopBadge;
        const char *desktopTone;
        const char *codeBadge;
        bool connectEnabled;
        bool connected;
    };
    // The last argument of both() marks an entry as outdated. Such an entry counts as not
    // connected even though it is there. A registered client that is not installed still counts as
    // connected, but there is nothing to connect to, so the button is off.
    const Case cases[] = {
        {"neither installed", ClaudeCardFake::both(false, false), "Não encontrado", "tertiary", "Não encontrado", false,
         false},
        {"only Claude Code", {{Client::code, true, false, false}, {Client::desktop, false, false, false}},
         "Não encontrado", "tertiary", "Encontrado, não conectado", true, false},
        {"another copy's entry", ClaudeCardFake::both(true, true, true), "Encontrado, não conectado", "tertiary",
         "Encontrado, não conectado", true, false},
        {"a file left by a removed client", ClaudeCardFake::both(false, true), "Conectado", "success", "Conectado",
         false, true},
        {"connected", ClaudeCardFake::both(true, true), "Conectado", "success", "Conectado", true, true},
    };
    // One card goes through all the readings in turn, so this also checks that nothing of the
    // previous reading stays behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig.fake.setStatuses(c.statuses);
        ASSERT_TRUE(rig.refreshed());
        // refreshed() may return while the card still holds the previous case's statuses, so wait
        // for exactly this case's.
        ASSERT_TRUE(waitUntil([&] { return card.statuses() == c.statuses; }));
        EXPECT_EQ(card.desktopBadge(), QString::fromUtf8(c.desktopBadge));
        EXPECT_EQ(card.desktopBadgeTone(), QString::fromUtf8(c.desktopTone));
        EXPECT_EQ(card.codeBadge(), QString::fromUtf8(c.codeBadge));
        EXPECT_EQ(card.connectEnabled(), c.connectEnabled);
        EXPECT_EQ(card.isConnected(), c.connected);
        EXPECT_EQ(card.subtitle().startsWith(QStringLiteral("Conectado.")), c.connected);
        // Comparing the two truth values checks both directions: the hint is there when not
        // connected and absent when connected.
        EXPECT_EQ(card.controlSubtitle() == QStringLiteral("Conecte ao Claude primeiro."), !c.connected);
    }
}

TEST(ClaudeSettingsCard, EachConnectOutcomeEndsInItsNotice)
{
    // What the connector answers and whether Claude Desktop is running, followed by the notice
    // expected from the two together.
    struct Case {
        const char *name;
        ClaudeConnector::ConnectResult result;
        bool throws;
        std::optional<pid_t> desktopRunning;
        Notice::Tone tone;
        const char *title;
        QList<Notice::Action> actions;
    };
    // The first three cases show how a success is sorted. Process 4242 running changes nothing
    // when only Claude Code was registered. With Claude Desktop in the list, it turns the
    // "Pronto." success into a warning with a reopen button.
    const Case cases[] = {
        {"Claude Code only", QList<Client>{Client::code}, false, 4242, Notice::Tone::info, "Conectado ao Claude Code.", {}},
        {"Desktop not running", QList<Client>{Client::code, Client::desktop}, false, std::nullopt, Notice::Tone::success,
         "Pronto.", {}},
        {"Desktop running", QList<Client>{Client::code, Client::desktop}, false, 4242, Notice::Tone::warning,
         "Conectado.", {Notice::Action::reopenDesktop}},
        {"no Claude", Failure{Failure::Kind::noClaudeFound, {}}, false, std::nullopt, Notice::Tone::error,
         "Nenhum Claude encontrado neste computador.", {Notice::Action::downloadDesktop}},
        {"invalid file", Failure{Failure::Kind::invalidConfig, QStringLiteral(".claude.json")}, false, std::nullopt,
         Notice::Tone::error, "O arquivo de configuração do Claude está com erro.",
         {Notice::Action::retry, Notice::Action::revealConfig}},
        {"write failed", Failure{Failure::Kind::writeFailed, QStringLiteral("x")}, false, std::nullopt,
         Notice::Tone::error, "Não deu para salvar a configuração do Claude.",
         {Notice::Action::retry, Notice::Action::revealConfig}},
        {"helper missing", Failure{Failure::Kind::helperMissing, {}}, false, std::nullopt, Notice::Tone::error,
         "Não deu para conectar agora.", {Notice::Action::retry}},
        // Trying again from the same copy cannot help: no retry is offered.
        {"unsafe place", Failure{Failure::Kind::appNotInstalled, QStringLiteral("/tmp/x")}, false, std::nullopt,
         Notice::Tone::error, "Não deu para conectar agora.", {}},
        {"not the connector's error", QList<Client>{}, true, std::nullopt, Notice::Tone::error,
         "Não deu para conectar agora.", {Notice::Action::retry, Notice::Action::support}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so that stored preferences, socket calls and counts start from
        // nothing.
        ClaudeCardRig rig;
        rig.fake.with([&](auto &s) {
            s.connectResult = c.result;
            s.connectThrows = c.throws;
            s.desktopPid = c.desktopRunning;
            return 0;
        });
        // The case that throws carries an empty list, which would pass for a success by its type
        // alone.
        const bool succeeds = std::holds_alternative<QList<Client>>(c.result) && !c.throws;
        // Without this the reading after a successful connect would still say not connected, and
        // the badge check below would fail.
        if (succeeds)
            rig.fake.state->statusesAfterChange = ClaudeCardFake::both(true, true);
        ASSERT_TRUE(rig.applied([&] { rig.card->connectClaude(); }));
        ASSERT_TRUE(rig.card->notice().has_value());
        EXPECT_EQ(rig.card->notice()->tone, c.tone);
        EXPECT_EQ(rig.card->notice()->title, QString::fromUtf8(c.title));
        EXPECT_EQ(rig.card->notice()->actions, c.actions);
        EXPECT_FALSE(rig.card->isConnecting());
        // Control follows a successful connect only; a failed one leaves it alone.
        EXPECT_EQ(rig.storedControl(), succeeds ? std::optional<bool>(true) : std::nullopt);
        EXPECT_EQ(rig.fake.controlServer, succeeds ? QList<bool>{true} : QList<bool>{});
        EXPECT_EQ(rig.fake.persisted, succeeds ? 1 : 0);
        // In this table only the "Desktop running" case has a warning tone, and it is the one
        // whose badge asks for a restart.
        const bool restart = c.tone == Notice::Tone::warning;
        // The failures expect "Encontrado, não conectado" although no refresh was asked for. A
        // card without any reading would say "Não encontrado", so this also shows that a reading
        // has arrived by the time a failure is applied.
        EXPECT_EQ(rig.card->desktopBadge(),
                  restart ? QStringLiteral("Reabra o Claude Desktop")
                          : succeeds ? QStringLiteral("Conectado") : QStringLiteral("Encontrado, não conectado"));
    }
    // The texts of the failures, word for word.
    EXPECT_EQ(ClaudeSettingsCardModel::noticeForFailure(Failure{Failure::Kind::helperMissing, {}}).text,
              QStringLiteral("Esta cópia do Kovi não tem o conector do Claude. Atualize o Kovi Radurevava."));
    // Support is named only by a build that has an address for it.
    EXPECT_EQ(ClaudeSettingsCardModel::noticeForFailure(std::nullopt).text, QStringLiteral("Tente de novo."));
    qputenv("KOVI_SUPPORT_ADDRESS", "ajuda@exemplo.com");
    // Removes the variable even if the test ends early, because it would otherwise reach later
    // tests in the same process.
    const auto unset = qScopeGuard([] { qunsetenv("KOVI_SUPPORT_ADDRESS"); });
    // The same call now gives a longer text, so the address is looked up when the notice is made
    // and not once at the start.
    EXPECT_EQ(ClaudeSettingsCardModel::noticeForFailure(std::nullopt).text,
              QStringLiteral("Tente de novo. Se continuar, fale com o suporte."));
}

TEST(ClaudeSettingsCard, ASecondConnectWhileOneRunsStartsNothing)
{
    ClaudeCardRig rig;
    // Keeps the first connect unfinished, so that the calls below are certain to meet one that is
    // running.
    rig.fake.with([](auto &s) { return s.holdConnect = true; });
    rig.card->connectClaude();
    EXPECT_TRUE(rig.card->isConnecting());
    EXPECT_FALSE(rig.card->connectEnabled());
    rig.card->connectClaude();
    // The notice's retry is a second way to start a connect and has to obey the same lock.
    rig.card->perform(QStringLiteral("retry"));
    // The connect reaches the fake some time after the call, so its count is waited for.
    ASSERT_TRUE(waitUntil([&] { return rig.fake.with([](auto &s) { return s.connects; }) == 1; }));
    // The release happens inside the action so that the counter is already listening when the held
    // result comes.
    ASSERT_TRUE(rig.applied([&] { rig.fake.releaseConnect(); }));
    // Counted again after the first has ended, when a second connect that had only been put off
    // could have started.
    EXPECT_EQ(rig.fake.with([](auto &s) { return s.connects; }), 1);
}

TEST(ClaudeSettingsCard, TheReadyNoticeGoesByItselfAndTakesAnySuccessNoticeWithIt)
{
    ClaudeCardRig rig;
    rig.fake.state->statusesAfterChange = ClaudeCardFake::both(true, true);
    ASSERT_TRUE(rig.applied([&] { rig.card->connectClaude(); }));
    EXPECT_EQ(rig.card->noticeText(), QStringLiteral("Peça ao Claude: \"o que falhou hoje?\""));
    // "Desconectado." comes within the ready notice's time: the pending removal takes it.
    rig.fake.state->statusesAfterChange = ClaudeCardFake::both(true, false);
    // The disconnect has to finish within the ready notice's lifetime. If it took longer, that
    // removal would have run before "Desconectado." appeared.
    ASSERT_TRUE(rig.applied([&] { rig.card->disconnectClaude(); }));
    EXPECT_EQ(rig.card->noticeTitle(), QStringLiteral("Desconectado."));
    EXPECT_TRUE(waitUntil([&] { return !rig.card->hasNotice(); }));

    // A Claude Code-only notice has no timer.
    ClaudeCardRig code;
    code.fake.state->connectResult = QList<Client>{Client::code};
    code.fake.state->statusesAfterChange = ClaudeCardFake::both(true, true);
    ASSERT_TRUE(code.applied([&] { code.card->connectClaude(); }));
    // This wait is meant to run out, so it costs its full limit on a passing run. The limit has to
    // stay longer than the fake's ready notice lifetime, or the check would miss a timer that is
    // still pending.
    EXPECT_FALSE(waitUntil([&] { return !code.card->hasNotice(); }, 800));
}

TEST(ClaudeSettingsCard, TheRestartRequestLastsAsLongAsTheInstanceThatRanAtConnect)
{
    ClaudeCardRig rig;
    rig.fake.state->desktopPid = 4242;
    rig.fake.state->statusesAfterChange = ClaudeCardFake::both(true, true);
    ASSERT_TRUE(rig.applied([&] { rig.card->connectClaude(); }));
    // The card remembers which process was running at the connect. The restart request is tied to
    // that id, not merely to Claude Desktop being open.
    EXPECT_EQ(rig.card->desktopPidAtConnect(), 4242);
    EXPECT_EQ(rig.card->desktopBadgeTone(), QStringLiteral("warning"));
    // A refresh while it still runs keeps the request.
    ASSERT_TRUE(rig.refreshed());
    rig.card->refreshStatuses();
    // Two refreshes were asked for here, so a count of three includes one reading that came with
    // the connect.
    ASSERT_TRUE(waitUntil([&] { return rig.fake.with([](auto &s) { return s.statusReads; }) >= 3; }));
    // The count rises in the fake before the card gets the reading. Handling the waiting events
    // gives the card a chance to act on it before its tone is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.card->noticeTone(), QStringLiteral("warning"));

    // The user quits and reopens it: the next refresh (the application became
    // active) clears the request, and the badge reads "Conectado".
    rig.fake.state->desktopPid = 5151;
    // The badge compares the running process with the remembered one when asked: 5151 is not 4242,
    // so it changes before any refresh. The notice stays until the refresh below removes it.
    EXPECT_EQ(rig.card->desktopBadge(), QStringLiteral("Conectado"));
    rig.card->refreshStatuses();
    EXPECT_TRUE(waitUntil([&] { return !rig.card->hasNotice(); }));
}

TEST(ClaudeSettingsCard, ReopeningClaudeDesktopQuitsItWaitsAndOpensItAgain)
{
    // Not running: it is only opened, and the notice stays.
    ClaudeCardRig idle;
    // Claude Desktop has to be running during the connect to bring up the restart request. Its
    // process id is cleared afterwards, which leaves the request in place with nothing to quit.
    idle.fake.state->desktopPid = 4242;
    idle.fake.state->statusesAfterChange = ClaudeCardFake::both(true, true);
    ASSERT_TRUE(idle.applied([&] { idle.card->connectClaude(); }));
    idle.fake.state->desktopPid.reset();
    idle.card->perform(QStringLiteral("reopenDesktop"));
    // With nothing to wait for, the launch happens within the call and can be checked at once.
    EXPECT_EQ(idle.fake.state->launches, 1);
    EXPECT_EQ(idle.card->noticeTone(), QStringLiteral("warning"));

    // Running and quitting when asked: opened again, the request gone, "Pronto.".
    ClaudeCardRig running;
    running.fake.state->desktopPid = 4242;
    running.fake.state->statusesAfterChange = ClaudeCardFake::both(true, true);
    ASSERT_TRUE(running.applied([&] { running.card->connectClaude(); }));
    running.card->perform(QStringLiteral("reopenDesktop"));
    // Here the launch follows the wait for process 4242 to end, so it comes after perform() has
    // returned.
    ASSERT_TRUE(waitUntil([&] { return running.fake.with([](auto &s) { return s.launches; }) == 1; }));
    EXPECT_EQ(running.fake.with([](auto &s) { return s.terminated; }), QList<pid_t>{4242});
    ASSERT_TRUE(waitUntil([&] { return running.card->noticeTitle() == QStringLiteral("Pronto."); }));
    // Forgetting the id is what ends the request. If it were kept, a later comparison could still
    // find a restart pending.
    EXPECT_FALSE(running.card->desktopPidAtConnect().has_value());

    // Running and not quitting in time: opened all the same, the request stays.
    ClaudeCardRig stubborn;
    stubborn.fake.state->desktopPid = 4242;
    // The process ignores the request to quit, so the card's wait has to reach its limit before
    // the launch.
    stubborn.fake.state->desktopQuits = false;
    stubborn.fake.state->statusesAfterChange = ClaudeCardFake::both(true, true);
    ASSERT_TRUE(stubborn.applied([&] { stubborn.card->connectClaude(); }));
    stubborn.card->perform(QStringLiteral("reopenDesktop"));
    ASSERT_TRUE(waitUntil([&] { return stubborn.fake.with([](auto &s) { return s.launches; }) == 1; }));
    EXPECT_EQ(stubborn.card->noticeTone(), QStringLiteral("warning"));
    // The old instance is still the one running, so its id is kept and the badge can go on asking
    // for a restart.
    EXPECT_EQ(stubborn.card->desktopPidAtConnect(), 4242);
}

TEST(ClaudeSettingsCard, DisconnectTurnsControlOffEvenWhenItFails)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "done");
        ClaudeCardRig rig(ClaudeCardFake::both(true, true));
        ASSERT_TRUE(rig.refreshed());
        // Set through the preferences and not through the card, so the socket list stays empty.
        // The single false expected below then comes from the disconnect alone.
        rig.preferences.setClaudeControlEnabled(true);
        if (fails)
            rig.fake.state->disconnectResult = Failure{Failure::Kind::writeFailed, QStringLiteral("x")};
        // Opens the confirmation first, so that the check after the disconnect shows that it was
        // closed.
        rig.card->setConfirmDisconnect(true);
        ASSERT_TRUE(rig.applied([&] { rig.card->disconnectClaude(); }));
        EXPECT_FALSE(rig.card->confirmDisconnect());
        // Control goes off in both rounds. When the connector's file could not be written Claude
        // may still be registered, but the stored preference no longer lets it in.
        EXPECT_EQ(rig.storedControl(), false);
        EXPECT_EQ(rig.fake.controlServer, QList<bool>{false});
        EXPECT_EQ(rig.card->noticeTone(), fails ? QStringLiteral("error") : QStringLiteral("success"));
        EXPECT_EQ(rig.card->noticeText(), fails ? QStringLiteral("O computador não deixou o Kovi gravar o arquivo do "
                                                                 "Claude. Confira as permissões da pasta e tente de novo.")
                                                : QStringLiteral("O Claude não usa mais o Kovi neste computador."));
    }
}

TEST(ClaudeSettingsCard, TheSwitchMovesOnlyWhileClaudeIsConnectedAndDrivesTheSocket)
{
    ClaudeCardRig rig(ClaudeCardFake::both(true, false));
    rig.preferences.setClaudeControlEnabled(true);
    ASSERT_TRUE(rig.refreshed());
    // The preference is on, but with nobody connected the switch shows off and
    // the card leaves the socket alone.
    EXPECT_FALSE(rig.card->controlShownOn());
    // Ignored, because nobody is connected: the stored true below is the value set at the start.
    rig.card->setControl(false);
    EXPECT_EQ(rig.storedControl(), true);
    EXPECT_TRUE(rig.fake.controlServer.isEmpty());

    rig.fake.setStatuses(ClaudeCardFake::both(true, true));
    ASSERT_TRUE(rig.refreshed());
    // The card already held the older statuses, so refreshed() can return before the new ones are
    // applied.
    ASSERT_TRUE(waitUntil([&] { return rig.card->isConnected(); }));
    // Becoming connected shows the stored preference again without writing it or calling the
    // socket. The list checked at the end holds only the two switch moves.
    EXPECT_TRUE(rig.card->controlShownOn());
    EXPECT_EQ(rig.card->controlSubtitle(), QStringLiteral("Baixar, ver a fila, pausar, cancelar e enviar ao Drive."));
    rig.card->setControl(false);
    EXPECT_EQ(rig.storedControl(), false);
    EXPECT_EQ(rig.card->controlSubtitle(),
              QStringLiteral("Desligado: o Claude está conectado, mas não consegue usar o Kovi."));
    rig.card->setControl(true);
    EXPECT_EQ(rig.storedControl(), true);
    EXPECT_EQ(rig.fake.controlServer, (QList<bool>{false, true}));
    // One for each setControl() that was accepted. The ignored call and the direct preference
    // change add nothing.
    EXPECT_EQ(rig.fake.persisted, 2);
}

TEST(ClaudeSettingsCard, NoticeButtonsOpenWhatTheySay)
{
    qputenv("KOVI_SUPPORT_ADDRESS", "ajuda@exemplo.com");
    const auto unset = qScopeGuard([] { qunsetenv("KOVI_SUPPORT_ADDRESS"); });
    ClaudeCardRig rig;
    rig.card->perform(QStringLiteral("downloadDesktop"));
    rig.card->perform(QStringLiteral("support"));
    rig.card->perform(QStringLiteral("revealConfig"));
    // An unknown action name is ignored. It must neither open nor reveal anything.
    rig.card->perform(QStringLiteral("nothing"));
    // Exactly two links, so revealing the configuration and the unknown action opened none.
    EXPECT_EQ(rig.fake.opened,
              (QList<QUrl>{claudeDesktopDownloadURL(), QUrl(QStringLiteral("mailto:ajuda@exemplo.com"))}));
    EXPECT_EQ(claudeDesktopDownloadURL().path(), QStringLiteral("/download"));
    EXPECT_EQ(rig.fake.revealed, QStringList{QStringLiteral("/home/ana/.config/Claude")});
    EXPECT_EQ(ClaudeSettingsCardModel::actionLabel(Notice::Action::revealConfig),
              QStringLiteral("Mostrar no gerenciador de arquivos"));

    // Without a support address the button would write to nobody: it does nothing.
    qunsetenv("KOVI_SUPPORT_ADDRESS");
    // The address is looked up at the click. The list keeps its two earlier links and gains no
    // third.
    rig.card->perform(QStringLiteral("support"));
    EXPECT_EQ(rig.fake.opened.size(), 2);
}

TEST(ClaudeSettingsCard, WithPreviewStatusesARefreshNeverAsksTheConnector)
{
    ClaudeCardRig rig;
    // The second entry leaves out "connected" and "outdated". The card accepts that and shows the
    // client as not found.
    rig.card->setPreviewStatuses(QVariantList{
        QVariantMap{{QStringLiteral("client"), QStringLiteral("code")}, {QStringLiteral("installed"), true},
                    {QStringLiteral("connected"), true}, {QStringLiteral("outdated"), false}},
        QVariantMap{{QStringLiteral("client"), QStringLiteral("desktop")}, {QStringLiteral("installed"), false}}});
    rig.card->refreshStatuses();
    // The badges are right without any wait, because the preview statuses are applied within the
    // call.
    EXPECT_EQ(rig.card->codeBadge(), QStringLiteral("Conectado"));
    EXPECT_EQ(rig.card->desktopBadge(), QStringLiteral("Não encontrado"));
    EXPECT_EQ(rig.fake.with([](auto &s) { return s.statusReads; }), 0);
    // Connect still goes to the connector.
    ASSERT_TRUE(rig.applied([&] { rig.card->connectClaude(); }));
    EXPECT_EQ(rig.fake.with([](auto &s) { return s.connects; }), 1);
}
