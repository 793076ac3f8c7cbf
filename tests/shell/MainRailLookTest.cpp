// The icon rail of the main window against a real window state: rendered in
// each of its looks (written to <build>/screenshots), and driven by mouse and
// keyboard events on the real QML.
#include "conflicts/ConflictCoordinator.h"
#include "foundation/UserDefaults.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/services/SignInState.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;

namespace {

// Wires a MainWindowState to services the fixture itself owns, hands it to the MainRail view as
// its windowState property, and lets the tests read the outcome from the state, the rail's items
// and a counter. One test draws the rail once per look, with a new fixture and harness each time;
// the other drives a single rail through clicks and keys in a fixed order, because its later
// checks depend on the earlier clicks. Both declare the fixture before the harness, so the harness
// goes first and the state outlives it.
struct RailFixture {
    RailFixture()
    {
        MainWindowServices services;
        services.signIn = &signIn;
        services.conflicts = &conflicts;
        services.defaults = &defaults;
        services.downloads = &downloads;
        services.uploads = &uploads;
        // Only counts the calls, so a test can tell how often My Drive was asked for without a
        // Drive client behind the state.
        services.openMyDrive = [this] { ++myDriveOpenings; };
        state = std::make_unique<MainWindowState>(std::move(services));
    }

    QQuickItem *load(QmlViewHarness &harness)
    {
        return harness.loadItem(QStringLiteral("MainRail"),
                                {{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(state.get())}},
                                QSize(56, 600));
    }

    // The order of these members matters: the settings path comes from the folder, conflicts is
    // built on defaults, and the state holds pointers to the members above it. Being last, the
    // state is destroyed before them.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator conflicts{defaults};
    StaticSignInState signIn;
    StaticTransferActivity downloads;
    StaticTransferActivity uploads;
    int myDriveOpenings = 0;
    std::unique_ptr<MainWindowState> state;
};

QQuickItem *child(QQuickItem *root, const char *name)
{
    return kovi::test::itemInTree(root, QString::fromLatin1(name));
}

// A failed assertion here returns from this helper only; the calling test goes on to its next
// check.
void click(QmlViewHarness &harness, QQuickItem *item)
{
    ASSERT_NE(item, nullptr);
    kovi::test::clickItem(*harness.window(), *item);
}

TEST(MainRailLook, SelectionAndTransfersDot)
{
    struct Case {
        const char *picture;
        SidebarNav section;
        TransferActivitySummary activity;
        bool dot;
    };
    // In the transfers-only-failed case the first number is 0, so the flag alone has to light the
    // dot; an empty summary leaves it dark.
    const Case cases[] = {
        {"main-rail-home", SidebarNav::home, {}, false},
        {"main-rail-drive-active", SidebarNav::favorites, {3, false, 1000}, true},
        {"main-rail-social-failed", SidebarNav::youtube, {2, true, 0}, true},
        {"main-rail-transfers-only-failed", SidebarNav::transfers, {0, true, 0}, true},
        {"main-rail-settings", SidebarNav::settings, {}, false},
    };
    for (const auto &c : cases) {
        RailFixture fixture;
        QmlViewHarness harness;
        fixture.state->setSection(c.section);
        fixture.downloads.setSummary(c.activity);
        QQuickItem *rail = fixture.load(harness);
        ASSERT_NE(rail, nullptr) << harness.warningText().toStdString();
        QQuickItem *dot = child(child(rail, "railTransfers"), "railDot");
        ASSERT_NE(dot, nullptr);
        EXPECT_EQ(dot->isVisible(), c.dot) << c.picture;
        EXPECT_FALSE(harness.saveScreenshot(QString::fromLatin1(c.picture)).isEmpty());
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

TEST(MainRailLook, ClicksAndKeysSelectSections)
{
    RailFixture fixture;
    QmlViewHarness harness;
    QQuickItem *rail = fixture.load(harness);
    ASSERT_NE(rail, nullptr) << harness.warningText().toStdString();
    harness.settle();

    struct Step {
        const char *button;
        SidebarNav section;
    };
    const Step steps[] = {{"railHistory", SidebarNav::history},
                          {"railTransfers", SidebarNav::transfers},
                          {"railSocial", SidebarNav::social},
                          {"railDrive", SidebarNav::drive},
                          {"railSettings", SidebarNav::settings},
                          {"railHome", SidebarNav::home}};
    for (const auto &step : steps) {
        click(harness, child(rail, step.button));
        EXPECT_EQ(fixture.state->section(), step.section) << step.button;
    }
    EXPECT_EQ(fixture.myDriveOpenings, 1);
    // History was on screen when railTransfers was clicked, and the four clicks after it must not
    // overwrite that.
    EXPECT_EQ(fixture.state->transfersReturnSection(), SidebarNav::history);

    // Keyboard: focus on a button and Space selects its section.
    QQuickItem *history = child(rail, "railHistory");
    // The last click left Home selected, so the check below passes only if Space really changes
    // the section.
    history->forceActiveFocus();
    kovi::test::pressKey(*harness.window(), Qt::Key_Space);
    EXPECT_EQ(fixture.state->section(), SidebarNav::history);
    // Tab moves to the next button.
    kovi::test::pressKey(*harness.window(), Qt::Key_Tab);
    EXPECT_TRUE(child(rail, "railTransfers")->hasActiveFocus());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

}
