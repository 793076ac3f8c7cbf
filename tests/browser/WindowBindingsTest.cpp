// The main window's event bindings that the browser relies on, through the
// window's own controls: the rail's section buttons, the back button, the Drive
// search field, the invitation's end, and the two conflict sheets closed from
// the window's side.
#include "conflicts/ConflictCoordinator.h"
#include "foundation/UserDefaults.h"
#include "shell/conflictsheets/BulkConflictSheetModel.h"
#include "shell/conflictsheets/ConflictSheetModel.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/services/SignInState.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace kovi::test;

// Starts `task` and keeps its result when it ends.
template <typename T>
std::shared_ptr<std::optional<T>> startedTask(QCoro::Task<T> task)
{
    auto result = std::make_shared<std::optional<T>>();
    detail::storeResult(std::move(task), result);
    return result;
}

// A window over a folder stack held here: going back pops it, searches are
// recorded.
struct BindingsWindow {
    BindingsWindow()
    {
        signIn.setSignedIn(true);
        stack = {{QStringLiteral("root"), QStringLiteral("Meu Drive")}, {QStringLiteral("p"), QStringLiteral("Projetos")},
                 {QStringLiteral("r"), QStringLiteral("Relatórios")}};
        MainWindowServices services;
        services.signIn = &signIn;
        services.conflicts = &conflicts;
        services.defaults = &defaults;
        services.folderStack = [this] { return stack; };
        services.goBack = [this] {
            ++backs;
            if (stack.size() >= 2)
                stack.removeLast();
            state->driveFolderChanged();
        };
        services.search = [this](const QString &text) { searches.append(text); };
        services.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
        state = std::make_unique<MainWindowState>(std::move(services));
    }

    QQuickItem *load(QmlViewHarness &harness, QVariantMap extra = {})
    {
        extra.insert(QStringLiteral("windowState"), QVariant::fromValue<QObject *>(state.get()));
        QQuickItem *view = harness.loadItem(QStringLiteral("MainWindowView"), extra, QSize(1200, 760));
        if (view) {
            harness.window()->requestActivate();
            harness.settle();
        }
        return view;
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator conflicts{defaults};
    StaticSignInState signIn;
    QList<DropUploadFolder> stack;
    QStringList searches;
    int backs = 0;
    std::unique_ptr<MainWindowState> state;
};

TEST(WindowBindings, SectionButtonsOfTheRail)
{
    BindingsWindow fixture;
    QmlViewHarness harness;
    QQuickItem *view = fixture.load(harness);
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    const std::pair<const char *, SidebarNav> buttons[] = {
        {"railHome", SidebarNav::home},
        {"railHistory", SidebarNav::history},
        {"railTransfers", SidebarNav::transfers},
        {"railSettings", SidebarNav::settings},
    };
    for (const auto &[name, section] : buttons) {
        SCOPED_TRACE(name);
        fixture.state->setSection(SidebarNav::drive);
        harness.settle(30);
        clickItem(*harness.window(), *itemInTree(view, QString::fromLatin1(name)));
        EXPECT_EQ(fixture.state->section(), section);
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST(WindowBindings, BackButtonGoesUpOnlyWhereThereIsAFolderToLeave)
{
    BindingsWindow fixture;
    QmlViewHarness harness;
    QQuickItem *view = fixture.load(harness);
    ASSERT_NE(view, nullptr);
    QQuickItem *back = itemInTree(view, QStringLiteral("backButton"));
    ASSERT_NE(back, nullptr);

    struct Case {
        SidebarNav section;
        int stackSize;
        bool shown;
    };
    for (const Case &c : {Case{SidebarNav::drive, 3, true}, Case{SidebarNav::sharedWithMe, 2, true},
                          Case{SidebarNav::drive, 1, false}, Case{SidebarNav::favorites, 3, false},
                          Case{SidebarNav::history, 3, false}}) {
        fixture.stack = fixture.stack.mid(0, 1);
        while (fixture.stack.size() < c.stackSize)
            fixture.stack.append({QStringLiteral("f%1").arg(fixture.stack.size()), QStringLiteral("Pasta")});
        fixture.state->setSection(c.section);
        fixture.state->driveFolderChanged();
        harness.settle(30);
        EXPECT_EQ(back->isVisible(), c.shown) << int(c.section) << " with " << c.stackSize;
    }

    fixture.state->setSection(SidebarNav::drive);
    fixture.stack = fixture.stack.mid(0, 3);
    fixture.state->driveFolderChanged();
    harness.settle(30);
    clickItem(*harness.window(), *back);
    EXPECT_EQ(fixture.backs, 1);
    EXPECT_EQ(fixture.stack.size(), 2);
}

TEST(WindowBindings, EveryChangeOfTheSearchFieldSearchesUntrimmed)
{
    BindingsWindow fixture;
    fixture.state->setSection(SidebarNav::drive);
    QmlViewHarness harness;
    QQuickItem *view = fixture.load(harness);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(fixture.searches.isEmpty()) << "the initial value searches nothing";
    QQuickItem *input = itemInTree(view, QStringLiteral("driveSearchInput"));
    ASSERT_NE(input, nullptr);
    clickItem(*harness.window(), *input);
    typeText(*harness.window(), QStringLiteral(" ab"));
    EXPECT_EQ(fixture.searches, (QStringList{QStringLiteral(" "), QStringLiteral(" a"), QStringLiteral(" ab")}));
    pressKey(*harness.window(), Qt::Key_Backspace);
    EXPECT_EQ(fixture.searches.last(), QStringLiteral(" a"));
}

TEST(WindowBindings, InvitationEndIsRemembered)
{
    BindingsWindow fixture;
    EXPECT_FALSE(fixture.state->chromeExtensionInviteSeen());
    fixture.state->finishChromeExtensionInvite();
    EXPECT_TRUE(fixture.state->chromeExtensionInviteSeen());
    fixture.defaults.flushSynchronously();
    UserDefaults again(fixture.folder.filePath(QStringLiteral("settings.json")));
    MainWindowServices services;
    services.defaults = &again;
    EXPECT_TRUE(MainWindowState(std::move(services)).chromeExtensionInviteSeen());
}

TEST(WindowBindings, ConflictSheetsClosedFromTheWindowAnswerTheirRequests)
{
    BindingsWindow fixture;
    ConflictSheetModel sheet{fixture.conflicts};
    BulkConflictSheetModel bulk{fixture.conflicts};
    QmlViewHarness harness;
    QQuickItem *view = fixture.load(harness, {{QStringLiteral("conflictSheet"), QVariant::fromValue<QObject *>(&sheet)},
                                              {QStringLiteral("bulkConflictSheet"), QVariant::fromValue<QObject *>(&bulk)}});
    ASSERT_NE(view, nullptr);

    // The single sheet closed by the window: the transfer is answered "ignore".
    ConflictInfo info;
    info.id = QUuid::createUuid();
    info.fileName = QStringLiteral("relatorio.pdf");
    auto answer = startedTask(fixture.conflicts.requestResolution(info, QUuid::createUuid()));
    QObject *popup = view->findChild<QObject *>(QStringLiteral("conflictPopup"));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(waitUntil([&] { return popup->property("visible").toBool(); }));
    QMetaObject::invokeMethod(popup, "close");
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, ConflictResolution::ignore);
    EXPECT_FALSE(fixture.conflicts.hasPendingConflict());

    // The bulk sheet closed by the window: the request gets no conflicts back.
    ConflictInfo first;
    first.id = QUuid::createUuid();
    first.fileName = QStringLiteral("a.mov");
    auto bulkAnswer = startedTask(fixture.conflicts.requestBulkResolution({first}));
    QObject *bulkPopup = view->findChild<QObject *>(QStringLiteral("bulkConflictPopup"));
    ASSERT_TRUE(waitUntil([&] { return bulkPopup->property("visible").toBool(); }));
    QMetaObject::invokeMethod(bulkPopup, "close");
    ASSERT_TRUE(waitUntil([&] { return bulkAnswer->has_value(); }));
    EXPECT_TRUE((*bulkAnswer)->isEmpty());
    EXPECT_FALSE(fixture.conflicts.hasPendingBulkConflicts());
}

}
