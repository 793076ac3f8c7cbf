// The application's main view as the shell assembles it (MainShell with the
// window's parts in the shell context) over the real Drive client and quota
// service talking to the loopback Drive fake: the Drive sidebar with shared
// drives and the quota bar at 50 %, 75 % and 95 %, at the window's minimum size
// and a wide size (pictures in <build>/screenshots), its clicks, its tooltips,
// and the offline banner across the top with its retry.
#include "drive/DriveFixture.h"

#include "conflicts/ConflictCoordinator.h"
#include "drive/DriveAboutService.h"
#include "foundation/NetworkMonitor.h"
#include "foundation/UserDefaults.h"
#include "shell/mainwindow/MainWindowAssembly.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/services/SignInState.h"
#include "shell/windows/ShellContext.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>
#include <QTemporaryDir>

namespace kovi::test {
namespace {

using kovi::test::itemInTree;

// A network path the test sets by hand.
class ManualPathSource final : public PathSource
{
public:
    void start() override {}
    void update(bool satisfied) { Q_EMIT pathUpdated(satisfied, false); }
};

// The offline delay ends at once: the delay itself is the monitor's own test.
class ImmediateTimer final : public BootTimer
{
public:
    void start(std::chrono::milliseconds, std::function<void()> fired) override { fired(); }
    void cancel() override {}
};

class MainWindowShellTest : public DriveFixture
{
protected:
    void SetUp() override
    {
        DriveFixture::SetUp();
        about = std::make_unique<DriveAboutService>(DriveAboutService::Services{
            base(), tokens, [] { return std::optional<QString>(QStringLiteral("pessoa@example.com")); },
            held.transport(session)});
        drive.addFolder("projetos", "Projetos", "root");
        drive.addFolder("clientes", "Clientes", "projetos");
        drive.addFolder("fotos", "Fotos de família", "root").starred = true;
        drive.addFile("contrato", "Contrato assinado.pdf", "root", fakes::bytesOf("pdf")).starred = true;
        drive.addSharedDrive({"equipe", "Equipe de Marketing"});
        drive.addSharedDrive({"juridico", "Jurídico"});
        signIn.setSignedIn(true);
    }
    void TearDown() override
    {
        assembly.reset();
        about.reset();
        DriveFixture::TearDown();
    }

    // The parts installed in the context views get; the first Drive load runs.
    void assemble()
    {
        MainWindowAssembly::Services services{&signIn, &defaults, &conflicts, client.get(), about.get(), true};
        services.network = &network;
        assembly = std::make_unique<MainWindowAssembly>(services, *ShellContext::current());
        ASSERT_TRUE(waitUntil([&] { return client->sharedDrives().size() == 2 && about->storage().has_value(); }));
        awaitTask(client->loadSidebarFavorites());
    }

    MainWindowState &state() const { return *qobject_cast<MainWindowState *>(ShellContext::current()->mainWindow()); }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator conflicts{defaults};
    StaticSignInState signIn;
    std::unique_ptr<DriveAboutService> about;
    ManualPathSource *path = new ManualPathSource;
    NetworkMonitor network{std::unique_ptr<PathSource>(path), std::make_unique<ImmediateTimer>()};
    std::unique_ptr<MainWindowAssembly> assembly;
};


// The sidebar row whose text is `title`.
QQuickItem *textItem(QQuickItem *root, const QString &text)
{
    if (root->property("text").toString() == text && root->isVisible())
        return root;
    for (QQuickItem *item : root->childItems()) {
        if (QQuickItem *found = textItem(item, text))
            return found;
    }
    return nullptr;
}

TEST_F(MainWindowShellTest, DriveSidebarWithQuotaBarsAtBothSizes)
{
    const qint64 limit = 15'000'000'000;
    for (const auto &[percent, used] : {std::pair{50, limit / 2}, std::pair{75, limit * 3 / 4},
                                        std::pair{95, limit * 95 / 100}}) {
        drive.setStorageQuota(limit, used);
        assemble();
        for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
            QmlViewHarness harness;
            QQuickItem *view = harness.loadItem(QStringLiteral("MainShell"), {}, size);
            ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
            harness.settle(800);
            QQuickItem *root = harness.window()->contentItem();
            ASSERT_NE(itemInTree(root, QStringLiteral("mainWindowView")), nullptr);
            EXPECT_NE(textItem(root, QStringLiteral("%1%").arg(percent)), nullptr) << percent;
            EXPECT_NE(textItem(root, QStringLiteral("Equipe de Marketing")), nullptr);
            EXPECT_NE(textItem(root, QStringLiteral("Fotos de família")), nullptr);
            const QString name = QStringLiteral("main-window-quota-%1-%2x%3").arg(percent).arg(size.width()).arg(size.height());
            EXPECT_FALSE(harness.saveScreenshot(name).isEmpty());
            EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
        }
        assembly.reset();
    }
    EXPECT_EQ(ShellContext::current()->mainWindow(), nullptr);
}

TEST_F(MainWindowShellTest, SidebarClicksChangeTheSectionAndTheListing)
{
    assemble();
    QmlViewHarness harness;
    QQuickItem *view = harness.loadItem(QStringLiteral("MainShell"), {}, QSize(1100, 720));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    harness.settle();
    QQuickWindow &window = *harness.window();
    QQuickItem *root = window.contentItem();
    EXPECT_EQ(state().section(), SidebarNav::drive);

    kovi::test::clickItem(window, *textItem(root, QStringLiteral("Compartilhados")));
    EXPECT_EQ(state().section(), SidebarNav::sharedWithMe);
    harness.settle();
    kovi::test::clickItem(window, *textItem(root, QStringLiteral("Favoritos")));
    EXPECT_EQ(state().section(), SidebarNav::favorites);
    harness.settle();

    // A starred folder opens in "Meu Drive" and the path follows the service.
    kovi::test::clickItem(window, *textItem(root, QStringLiteral("Fotos de família")));
    EXPECT_EQ(state().section(), SidebarNav::drive);
    ASSERT_TRUE(waitUntil([&] {
        const auto stack = client->folderStack();
        return !stack.isEmpty() && stack.last().id == QStringLiteral("fotos");
    }));
    harness.settle();
    QQuickItem *crumbs = itemInTree(root, QStringLiteral("headerBreadcrumb"));
    ASSERT_NE(crumbs, nullptr);
    EXPECT_TRUE(crumbs->isVisible());
    EXPECT_EQ(crumbs->property("folderStack").toList().last().toMap().value(QStringLiteral("name")).toString(),
              QStringLiteral("Fotos de família"));

    // A starred file is previewed and leaves the section as it is.
    QStringList previewed;
    assembly->connectPreview([&](const DriveFile &file) { previewed << file.id; });
    kovi::test::clickItem(window, *textItem(root, QStringLiteral("Favoritos")));
    harness.settle();
    kovi::test::clickItem(window, *textItem(root, QStringLiteral("Contrato assinado.pdf")));
    EXPECT_EQ(state().section(), SidebarNav::favorites);
    EXPECT_EQ(previewed, QStringList{QStringLiteral("contrato")});

    // A shared drive opens its root in "Meu Drive".
    kovi::test::clickItem(window, *textItem(root, QStringLiteral("Jurídico")));
    EXPECT_EQ(state().section(), SidebarNav::drive);
    ASSERT_TRUE(waitUntil([&] { return client->activeDriveId() == std::optional<QString>(QStringLiteral("juridico")); }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST_F(MainWindowShellTest, OfflineBannerSitsAboveTheWindowAndItsRetryListsTheDriveAgain)
{
    assemble();
    const auto rootListings = [&] { return listingsWhoseQueryHas("'root' in parents"); };
    for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
        QmlViewHarness harness;
        QQuickItem *view = harness.loadItem(QStringLiteral("MainShell"), {}, size);
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        harness.settle();
        QQuickItem *root = harness.window()->contentItem();
        QQuickItem *banner = itemInTree(root, QStringLiteral("offlineBanner"));
        QQuickItem *strip = itemInTree(root, QStringLiteral("offlineStrip"));
        QQuickItem *rail = itemInTree(root, QStringLiteral("mainRail"));
        ASSERT_TRUE(banner && strip && rail);
        const auto railTop = [&] { return rail->mapToScene(QPointF(0, 0)).y(); };
        EXPECT_FALSE(banner->isVisible());
        EXPECT_EQ(railTop(), 0);

        // Offline: the strip slides in across the top and everything else
        // moves down below it, nothing lies under it.
        path->update(false);
        ASSERT_TRUE(waitUntil([&] {
            return banner->isVisible() && strip->opacity() == 1 && banner->height() == strip->height()
                && railTop() == banner->height();
        })) << banner->height() << " " << strip->height() << " " << railTop();
        EXPECT_GT(banner->height(), 30);
        EXPECT_EQ(banner->mapToScene(QPointF(0, 0)), QPointF(0, 0));
        EXPECT_EQ(banner->width(), size.width());
        harness.settle(100);
        EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("main-window-offline-%1x%2").arg(size.width()).arg(size.height()))
                         .isEmpty());

        // The retry lists the folder on screen again and is offered again once
        // that has ended, while the strip stays until the network is back.
        const int listings = rootListings();
        QQuickItem *retry = itemInTree(root, QStringLiteral("offlineRetryButton"));
        ASSERT_NE(retry, nullptr);
        kovi::test::clickItem(*harness.window(), *retry);
        ASSERT_TRUE(waitUntil([&] { return !banner->property("retrying").toBool(); }));
        EXPECT_EQ(rootListings(), listings + 1);
        EXPECT_TRUE(retry->isEnabled());
        EXPECT_TRUE(banner->isVisible());

        path->update(true);
        ASSERT_TRUE(waitUntil([&] { return !banner->isVisible() && railTop() == 0; }));
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

}
}
