// The release notes: when the notes' centre presents them and what it stores,
// the reading of the two Claude configurations in a temporary home, and the
// window's side that detects Claude, waits and asks the centre.
#include "BuildConfig.h"
#include "control/ClaudeConnector.h"
#include "settings/SettingsContext.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "shell/mainwindow/MainWindowReleaseNotes.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/mainwindow/McpExecutable.h"
#include "shell/releasenotes/WhatsNewCenter.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"
#include "support/ManualSleeper.h"
#include "support/QmlViewHarness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using kovi::test::ManualSleeper;
using kovi::test::waitUntil;

namespace {

// The missing parent folders are made first. An ASSERT in a helper leaves the helper alone, not
// the calling test, which goes on with its failure recorded.
void putTestFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    // The file is created without the execute bit, which the tests use to tell a program from a
    // plain file of the same name.
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// The built-in notes under a version the test fixes, so that the order of
// versions can be tried whatever this build's version is.
WhatsNew notesOfVersion(const char *version)
{
    // Needs a build that has notes, as the optional is read without a check; WhatsNewTest below
    // asserts that it has.
    WhatsNew notes = *WhatsNew::current();
    notes.version = QString::fromLatin1(version);
    return notes;
}

// A centre whose notes are fixed at 3.9.1, with settings in a temporary folder. The folder is
// declared first because the settings path comes from it, and it is removed last.
class WhatsNewCenterTest : public ::testing::Test {
protected:
    std::optional<QString> stored() const { return defaults.string(SettingKeys::whatsNewLastSeenVersion); }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    WhatsNewCenter center{notesOfVersion("3.9.1")};
};

}

TEST(WhatsNewTest, BuiltInNotesOfThisVersionAndTheirSymbols)
{
    // Ties the built-in notes to the build: raising the version without new notes, or changing the
    // number of features or examples, fails here.
    const std::optional<WhatsNew> notes = WhatsNew::current();
    ASSERT_TRUE(notes.has_value());
    // The notes belong to this build's version, the one "Sobre" shows.
    EXPECT_EQ(notes->version, QString::fromUtf8(BuildConfig::version));
    EXPECT_EQ(notes->version, SettingsContext::instance()->appVersion());
    EXPECT_EQ(notes->title, QStringLiteral("O Kovi agora funciona com o Claude"));
    ASSERT_EQ(notes->features.size(), 4);
    EXPECT_EQ(notes->features.last().title, QStringLiteral("Envia ao Google Drive"));
    ASSERT_EQ(notes->examples.size(), 3);
    // Each example is a sentence to say to Claude and carries its own quotation marks in the data.
    for (const QString &example : notes->examples)
        EXPECT_TRUE(example.startsWith(QLatin1Char('"')) && example.endsWith(QLatin1Char('"'))) << example.toStdString();
    // The feature icons come from data, so the view scan of the symbol table
    // does not see them: each must have a glyph.
    kovi::test::QmlViewHarness harness;
    for (const WhatsNew::Feature &feature : notes->features) {
        const QString glyph =
            harness.evaluate(QStringLiteral("Symbols.glyph(\"%1\")").arg(feature.icon)).toString();
        // A glyph is a single UTF-16 unit, so an empty answer for an unknown name fails and the
        // message names the icon.
        EXPECT_EQ(glyph.size(), 1) << feature.icon.toStdString();
    }
}

TEST_F(WhatsNewCenterTest, PresentsOnlyNotesNewerThanTheStoredVersion)
{
    struct Case {
        std::optional<QString> stored;
        bool presents;
    };
    // Versions are compared number by number, not as text: 3.8.12 is older than 3.9.1, since 8 is
    // below 9, and 3.10 is newer, though as text it would sort before 3.9.1. A stored text that is
    // no version counts as seen.
    const Case cases[] = {
        {std::nullopt, true},
        {QStringLiteral("3.9.0"), true},
        {QStringLiteral("3.8.12"), true},
        {QStringLiteral("2.0"), true},
        {QStringLiteral("3.9.1"), false},
        {QStringLiteral("3.10"), false},
        {QStringLiteral("4.0"), false},
        {QStringLiteral("não é versão"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("<none>")).toStdString());
        // The settings are shared by all cases, so a case without a stored version must remove
        // what the one before it left.
        if (c.stored)
            defaults.setString(SettingKeys::whatsNewLastSeenVersion, *c.stored);
        else
            defaults.remove(SettingKeys::whatsNewLastSeenVersion);
        center.checkAndPresent(true, defaults);
        EXPECT_EQ(center.isPresented(), c.presents);
        // A check of a user who completed onboarding stores nothing.
        EXPECT_EQ(stored(), c.stored);
        // Dismissing also closes the centre for the next case; otherwise a case that expects
        // nothing would find the notes still open.
        if (c.presents) {
            EXPECT_EQ(center.version(), QStringLiteral("3.9.1"));
            EXPECT_EQ(center.features().size(), 4);
            center.dismiss(defaults);
            EXPECT_FALSE(center.isPresented());
            // The version stored is that of the notes, whatever older one was there.
            EXPECT_EQ(stored(), QStringLiteral("3.9.1"));
        }
    }
}

TEST_F(WhatsNewCenterTest, NewUserNeverSeesTheNotesOfTheVersionTheyStartedWith)
{
    // False means that onboarding is not complete: the centre shows nothing but stores 3.9.1 as
    // seen.
    center.checkAndPresent(false, defaults);
    EXPECT_FALSE(center.isPresented());
    EXPECT_EQ(stored(), QStringLiteral("3.9.1"));
    // The same holds when an older version is stored: 2.0 would make the notes due, yet it is
    // replaced by 3.9.1 without showing them.
    defaults.setString(SettingKeys::whatsNewLastSeenVersion, QStringLiteral("2.0"));
    center.checkAndPresent(false, defaults);
    EXPECT_FALSE(center.isPresented());
    EXPECT_EQ(stored(), QStringLiteral("3.9.1"));
    // Onboarding done afterwards: already seen.
    center.checkAndPresent(true, defaults);
    EXPECT_FALSE(center.isPresented());
}

TEST_F(WhatsNewCenterTest, MenuCommandShowsSeenNotesAndEveryCloseMarksThemSeen)
{
    // Nothing presented: a dismissal stores nothing.
    center.dismiss(defaults);
    EXPECT_FALSE(stored().has_value());
    EXPECT_FALSE(center.isPresented());

    // With 3.9.1 stored a check would stay silent, so the presentation below comes from the direct
    // command, which does not look at the stored version.
    defaults.setString(SettingKeys::whatsNewLastSeenVersion, QStringLiteral("3.9.1"));
    ASSERT_TRUE(center.hasCurrentNotes());
    int changes = 0;
    QObject::connect(&center, &WhatsNewCenter::presentedChanged, [&] { ++changes; });
    center.presentCurrentNotes();
    EXPECT_TRUE(center.isPresented());
    center.dismiss(defaults);
    EXPECT_EQ(stored(), QStringLiteral("3.9.1"));
    // One change for opening and one for closing. The dismissal at the top came before the
    // connection and is not counted.
    EXPECT_EQ(changes, 2);

    // A build without notes never presents and never stores.
    QTemporaryDir other;
    UserDefaults fresh(other.filePath(QStringLiteral("settings.json")));
    // Both kinds of check and the direct command are tried. Even the check of a new user, which
    // normally stores a version, leaves the settings untouched because there is none to store.
    WhatsNewCenter empty(std::nullopt);
    EXPECT_FALSE(empty.hasCurrentNotes());
    empty.checkAndPresent(false, fresh);
    empty.checkAndPresent(true, fresh);
    empty.presentCurrentNotes();
    EXPECT_FALSE(empty.isPresented());
    EXPECT_FALSE(fresh.string(SettingKeys::whatsNewLastSeenVersion).has_value());
}

TEST(ClaudeConnectorTest, ReadsTheEntryOfEachClientConfiguration)
{
    // The command in a configuration is compared with this path: equal is current, different is
    // outdated.
    const QString helper = QStringLiteral("/opt/kovi/kovi-mcp");
    struct Case {
        const char *name;
        std::optional<QByteArray> file; // none: no file
        bool connected;
        bool outdated;
    };
    // Broken or unexpected JSON at each level, from the whole file down to the command, reads as
    // not connected instead of as an error. In the third case /usr/bin/kovi-mcp differs from the
    // helper's path, so that entry is connected and outdated at once.
    const Case cases[] = {
        {"no file", std::nullopt, false, false},
        {"this copy's entry", R"({"mcpServers":{"kovi-downloader":{"command":"/opt/kovi/kovi-mcp","args":[]}}})",
         true, false},
        {"another copy's entry", R"({"x":1,"mcpServers":{"kovi-downloader":{"command":"/usr/bin/kovi-mcp"}}})", true,
         true},
        {"other servers only", R"({"mcpServers":{"other":{"command":"/opt/kovi/kovi-mcp"}}})", false, false},
        {"not JSON", "{mcpServers", false, false},
        {"an array", "[1,2]", false, false},
        {"servers not an object", R"({"mcpServers":[]})", false, false},
        {"entry not an object", R"({"mcpServers":{"kovi-downloader":"kovi-mcp"}})", false, false},
        {"command not a text", R"({"mcpServers":{"kovi-downloader":{"command":5}}})", false, false},
        {"empty file", "", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ClaudeConnector connector(home.path(), helper, {}, {});
        if (c.file) {
            // Both clients get the same bytes, so the two statuses may differ in nothing but the
            // client.
            putTestFile(connector.codeConfigPath(), *c.file);
            putTestFile(connector.desktopConfigPath(), *c.file);
        }
        const QList<ClaudeConnector::ClientStatus> statuses = connector.statuses();
        // The order is fixed, Code first and Desktop second, and the checks by index below rely on
        // it.
        ASSERT_EQ(statuses.size(), 2);
        // A configuration file left behind counts as an installed client.
        const bool installed = c.file.has_value();
        EXPECT_EQ(statuses[0],
                  (ClaudeConnector::ClientStatus{ClaudeConnector::Client::code, installed, c.connected, c.outdated}));
        EXPECT_EQ(statuses[1], (ClaudeConnector::ClientStatus{ClaudeConnector::Client::desktop, installed,
                                                              c.connected, c.outdated}));
        // An entry that points to another copy is not enough: the third case is connected but
        // gives false here.
        EXPECT_EQ(ClaudeConnector::anyConnectedAndCurrent(statuses), c.connected && !c.outdated);
    }
}

TEST(ClaudeConnectorTest, FindsInstalledClientsAndTreatsAMissingHelperAsOutdated)
{
    QTemporaryDir home;
    QTemporaryDir system;
    const QString desktopApp = system.filePath(QStringLiteral("claude-desktop"));
    {
        // The list names the places where the desktop application may be. Nothing exists there
        // yet, and the home is empty.
        ClaudeConnector connector(home.path(), std::nullopt, {desktopApp}, {});
        const auto statuses = connector.statuses();
        EXPECT_FALSE(statuses[0].installed);
        EXPECT_FALSE(statuses[1].installed);
    }
    // The desktop application counts by being there: this file has no execute bit and is still
    // found below, unlike the command-line client.
    putTestFile(desktopApp, "app");
    // Only an executable `claude` counts as the command-line client.
    putTestFile(QDir(home.path()).filePath(QStringLiteral(".local/bin/claude")), "#!/bin/sh\n", false);
    {
        ClaudeConnector connector(home.path(), std::nullopt, {desktopApp}, {});
        EXPECT_FALSE(connector.claudeCodePath().has_value());
        EXPECT_TRUE(connector.statuses()[1].installed);
    }
    // The file in .local/bin is still there without its execute bit, so the search has to pass
    // over it and go on to this one.
    putTestFile(QDir(home.path()).filePath(QStringLiteral(".claude/local/claude")), "#!/bin/sh\n", true);
    ClaudeConnector connector(home.path(), std::nullopt, {}, {});
    EXPECT_EQ(connector.claudeCodePath(), QDir(home.path()).filePath(QStringLiteral(".claude/local/claude")));
    // With no helper there is no path to compare with, so an entry that is otherwise good is
    // reported as connected and outdated.
    putTestFile(connector.codeConfigPath(), R"({"mcpServers":{"kovi-downloader":{"command":"/opt/kovi/kovi-mcp"}}})");
    const auto statuses = connector.statuses();
    EXPECT_EQ(statuses[0], (ClaudeConnector::ClientStatus{ClaudeConnector::Client::code, true, true, true}));
    EXPECT_FALSE(ClaudeConnector::anyConnectedAndCurrent(statuses));
}

TEST(McpExecutableTest, OnlyAnExecutableFileBesideTheApplication)
{
    QTemporaryDir folder;
    // Three states of one folder: no file, a file that cannot be executed, and the same file after
    // the owner may execute it. The last one alone gives a path.
    EXPECT_FALSE(mcpExecutablePathIn(folder.path()).has_value());
    const QString path = folder.filePath(QStringLiteral("kovi-mcp"));
    putTestFile(path, "x", false);
    EXPECT_FALSE(mcpExecutablePathIn(folder.path()).has_value());
    QFile(path).setPermissions(QFile(path).permissions() | QFileDevice::ExeOwner);
    EXPECT_EQ(mcpExecutablePathIn(folder.path()), path);
}

namespace {

// The window's side over a real centre and state, with a detection the test controls and a sleeper
// that moves when told to. The notes object refers to the centre, the state and the settings, so
// it is declared after them and destroyed before them.
class MainWindowReleaseNotesTest : public ::testing::Test {
protected:
    MainWindowReleaseNotesTest()
    {
        MainWindowServices services;
        services.defaults = &defaults;
        state = std::make_unique<MainWindowState>(std::move(services));
        // Counts each detection and answers from a flag the test sets. Both values are atomic, so
        // the detection may run on another thread.
        notes = std::make_unique<MainWindowReleaseNotes>(center, *state, defaults, [this] {
            ++detections;
            return claudeConnected.load();
        });
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    WhatsNewCenter center{WhatsNew::current()};
    std::unique_ptr<MainWindowState> state;
    std::atomic<int> detections = 0;
    std::atomic<bool> claudeConnected = false;
    std::unique_ptr<MainWindowReleaseNotes> notes;
    ManualSleeper sleeper;
    // Installs the manual sleeper for the test's duration; declared after it, so it is taken out
    // before the sleeper is destroyed.
    Async::ScopedSleeper useSleeper{sleeper};
};

}

TEST_F(MainWindowReleaseNotesTest, DetectsClaudeThenWaitsThenAsksTheCentre)
{
    defaults.setBool(SettingKeys::onboardingCompleted, true);
    claudeConnected = true;
    auto shown = std::make_shared<bool>(false);
    auto task = kovi::test::detail::markDone(notes->windowShown(), shown);
    // One waiting sleep means that the detection has finished and the pause has begun.
    ASSERT_TRUE(waitUntil([&] { return sleeper.waitingCount() == 1; }));
    EXPECT_EQ(detections.load(), 1);
    EXPECT_TRUE(notes->claudeAlreadyConnected());
    // Nothing shows before the pause is over.
    EXPECT_FALSE(center.isPresented());
    // The pause is checked as a plain number, 600 ms, so a change of presentDelay has to be made
    // here as well.
    EXPECT_EQ(sleeper.requests().front().duration, std::chrono::nanoseconds(600'000'000));
    sleeper.advance(MainWindowReleaseNotes::presentDelay);
    ASSERT_TRUE(waitUntil([&] { return *shown; }));
    EXPECT_TRUE(center.isPresented());

    // "Conectar ao Claude": seen, settings section, the Claude card asked for.
    notes->connectClaude();
    // Connecting closes the notes and stores their version, as a dismissal does, and then moves
    // the window to the settings.
    EXPECT_FALSE(center.isPresented());
    EXPECT_EQ(defaults.string(SettingKeys::whatsNewLastSeenVersion), QString::fromUtf8(BuildConfig::version));
    EXPECT_EQ(state->section(), SidebarNav::settings);
    EXPECT_TRUE(center.openClaudeSettings());

    // Shown again: the same version is not presented twice, and Claude is
    // checked again each time.
    claudeConnected = false;
    auto again = std::make_shared<bool>(false);
    auto second = kovi::test::detail::markDone(notes->windowShown(), again);
    ASSERT_TRUE(waitUntil([&] { return sleeper.waitingCount() == 1; }));
    sleeper.advance(MainWindowReleaseNotes::presentDelay);
    // Nothing appears this time, so the end of the task is awaited first. Otherwise the check that
    // nothing is presented could pass merely by coming too early.
    ASSERT_TRUE(waitUntil([&] { return *again; }));
    EXPECT_EQ(detections.load(), 2);
    EXPECT_FALSE(notes->claudeAlreadyConnected());
    EXPECT_FALSE(center.isPresented());
}

TEST_F(MainWindowReleaseNotesTest, CloseMarksTheNotesSeenAndAWindowGoneEndsTheCheck)
{
    defaults.setBool(SettingKeys::onboardingCompleted, true);
    center.presentCurrentNotes();
    notes->close();
    EXPECT_FALSE(center.isPresented());
    EXPECT_EQ(defaults.string(SettingKeys::whatsNewLastSeenVersion), QString::fromUtf8(BuildConfig::version));
    // Unlike connecting, closing leaves the window on the section it had.
    EXPECT_EQ(state->section(), SidebarNav::home);

    // The notes become due again. With the version still stored nothing would be presented in
    // either case, and the last check would prove nothing.
    defaults.remove(SettingKeys::whatsNewLastSeenVersion);
    auto shown = std::make_shared<bool>(false);
    auto task = kovi::test::detail::markDone(notes->windowShown(), shown);
    ASSERT_TRUE(waitUntil([&] { return sleeper.waitingCount() == 1; }));
    // The window's side is destroyed in the middle of its pause. The sleeper is not advanced, so
    // the task can finish only by being ended early, and it must not present afterwards.
    notes.reset();
    ASSERT_TRUE(waitUntil([&] { return *shown; }));
    EXPECT_FALSE(center.isPresented());
}
