// The signed-in main window content against a real window state, at the
// window's minimum size and a wide size (pictures in <build>/screenshots), and
// a walk through it with mouse and keyboard events.
#include "conflicts/ConflictCoordinator.h"
#include "platform/UserDefaults.h"
#include "shell/conflictsheets/ConflictSheetModel.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/services/SignInState.h"
#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;

namespace {

struct ViewFixture {
    ViewFixture()
    {
        MainWindowServices services;
        services.signIn = &signIn;
        services.conflicts = &conflicts;
        services.defaults = &defaults;
        services.downloads = &downloads;
        services.uploads = &uploads;
        services.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
        state = std::make_unique<MainWindowState>(std::move(services));
    }

    QQuickItem *load(QmlViewHarness &harness, QSize size)
    {
        return load(harness, size, {});
    }

    QQuickItem *load(QmlViewHarness &harness, QSize size, QVariantMap extra)
    {
        QVariantList stack;
        for (const QString &name : {QStringLiteral("Meu Drive"), QStringLiteral("Projetos"),
                                    QStringLiteral("Cliente Álvares & Filhos"), QStringLiteral("2026"),
                                    QStringLiteral("Vídeos em 4K")})
            stack.append(QVariantMap{{QStringLiteral("id"), name}, {QStringLiteral("name"), name}});
        extra.insert(QStringLiteral("windowState"), QVariant::fromValue<QObject *>(state.get()));
        extra.insert(QStringLiteral("folderStack"), stack);
        return harness.loadItem(QStringLiteral("MainWindowView"), extra, size);
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator conflicts{defaults};
    StaticSignInState signIn;
    StaticTransferActivity downloads;
    StaticTransferActivity uploads;
    std::unique_ptr<MainWindowState> state;
};

QQuickItem *child(QQuickItem *root, const QString &name) { return root->findChild<QQuickItem *>(name); }

// An item anywhere in the visual tree below `root`, popups included.
QQuickItem *itemInTree(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem *item : root->childItems()) {
        if (QQuickItem *found = itemInTree(item, name))
            return found;
    }
    return nullptr;
}

TEST(MainWindowViewLook, SectionsAtMinimumAndWideSizes)
{
    struct Case {
        const char *picture;
        bool signedIn;
        SidebarNav section;
        TransferActivitySummary activity;
        const char *toast;
    };
    const Case cases[] = {
        {"main-window-drive-deep-path", true, SidebarNav::drive, {24, false, 12'500'000}, ""},
        {"main-window-shared-failed", true, SidebarNav::sharedWithMe, {0, true, 0}, ""},
        {"main-window-history-toast", true, SidebarNav::history, {1, false, 0}, "Pasta \"Fotos\" criada"},
        {"main-window-home-signed-out", false, SidebarNav::home, {}, ""},
        {"main-window-drop-overlay", true, SidebarNav::drive, {}, ""},
    };
    for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
        for (const auto &c : cases) {
            ViewFixture fixture;
            fixture.signIn.setSignedIn(c.signedIn);
            fixture.state->setSection(c.section);
            fixture.downloads.setSummary(c.activity);
            if (*c.toast)
                fixture.state->showToast(QString::fromUtf8(c.toast));
            if (QByteArray(c.picture).endsWith("drop-overlay"))
                fixture.state->updateDropTargeting(true);
            QmlViewHarness harness;
            QQuickItem *view = fixture.load(harness, size);
            ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
            harness.settle();
            EXPECT_EQ(child(view, QStringLiteral("driveSidebarColumn"))->isVisible(),
                      c.signedIn && SidebarNavs::isDriveSection(c.section));
            const QString name = QStringLiteral("%1-%2x%3").arg(QString::fromLatin1(c.picture)).arg(size.width()).arg(size.height());
            EXPECT_FALSE(harness.saveScreenshot(name).isEmpty());
            EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
        }
    }
}

TEST(MainWindowViewLook, WalkThroughSectionsWithMouseAndKeys)
{
    ViewFixture fixture;
    fixture.signIn.setSignedIn(true);
    fixture.downloads.setSummary({2, false, 0});
    QmlViewHarness harness;
    QQuickItem *view = fixture.load(harness, QSize(900, 600));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    harness.settle();
    QQuickWindow &window = *harness.window();
    QQuickItem *title = child(view, QStringLiteral("sectionTitle"));
    QQuickItem *crumbs = child(view, QStringLiteral("headerBreadcrumb"));

    // The Drive: the breadcrumb shows, the title does not.
    EXPECT_TRUE(crumbs->isVisible());
    EXPECT_FALSE(title->isVisible());

    kovi::test::clickItem(window, *child(view, QStringLiteral("railHistory")));
    EXPECT_EQ(fixture.state->section(), SidebarNav::history);
    harness.settle();
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Histórico"));
    EXPECT_FALSE(crumbs->isVisible());

    // The transfers capsule opens the panel; its back action returns.
    kovi::test::clickItem(window, *child(view, QStringLiteral("transfersStatus")));
    EXPECT_EQ(fixture.state->section(), SidebarNav::transfers);
    fixture.state->closeTransfers();
    EXPECT_EQ(fixture.state->section(), SidebarNav::history);

    // Keyboard: focus the Drive button and press Space.
    child(view, QStringLiteral("railDrive"))->forceActiveFocus();
    kovi::test::pressKey(window, Qt::Key_Space);
    EXPECT_EQ(fixture.state->section(), SidebarNav::drive);
    harness.settle();
    EXPECT_TRUE(crumbs->isVisible());
    EXPECT_TRUE(child(view, QStringLiteral("newFolderButton"))->isVisible());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}


QCoro::Task<void> waitForAnswer(ConflictCoordinator *coordinator, ConflictInfo info, std::stop_token stop,
                                std::shared_ptr<std::optional<ConflictResolution>> answer)
{
    *answer = co_await coordinator->requestResolution(std::move(info), QUuid::createUuid(), std::move(stop));
}

TEST(MainWindowViewLook, ConflictSheetAnswersForEveryWayItCloses)
{
    ViewFixture fixture;
    fixture.signIn.setSignedIn(true);
    ConflictSheetModel sheet{fixture.conflicts};
    QmlViewHarness harness;
    QQuickItem *view = fixture.load(harness, QSize(900, 600),
                                    {{QStringLiteral("conflictSheet"), QVariant::fromValue<QObject *>(&sheet)}});
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    QObject *popup = view->findChild<QObject *>(QStringLiteral("conflictPopup"));
    ASSERT_NE(popup, nullptr);

    // A choice clicked in the sheet.
    ConflictInfo info;
    info.id = QUuid::createUuid();
    info.fileName = QStringLiteral("Relatório.pdf");
    auto answer = std::make_shared<std::optional<ConflictResolution>>();
    std::stop_source stop;
    waitForAnswer(&fixture.conflicts, info, stop.get_token(), answer);
    harness.settle();
    ASSERT_TRUE(popup->property("visible").toBool());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("main-window-conflict-sheet-900x600")).isEmpty());
    QQuickItem *replace = nullptr;
    ASSERT_TRUE(kovi::test::waitUntil([&] {
        replace = itemInTree(harness.window()->contentItem(), QStringLiteral("choiceReplace"));
        return replace != nullptr && replace->width() > 0;
    }));
    kovi::test::clickItem(*harness.window(), *replace);
    ASSERT_TRUE(kovi::test::waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, ConflictResolution::replace);

    // A transfer paused while its sheet shows takes the sheet away.
    info.id = QUuid::createUuid();
    auto second = std::make_shared<std::optional<ConflictResolution>>();
    std::stop_source pause;
    waitForAnswer(&fixture.conflicts, info, pause.get_token(), second);
    ASSERT_TRUE(kovi::test::waitUntil([&] { return popup->property("visible").toBool(); }));
    pause.request_stop();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return second->has_value() && !popup->property("visible").toBool(); }));
    EXPECT_EQ(**second, ConflictResolution::ignore);
    EXPECT_FALSE(fixture.conflicts.canAnswer());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

}
