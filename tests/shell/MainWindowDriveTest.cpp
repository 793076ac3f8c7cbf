// The main window's Drive side against the real Drive client and quota service,
// over real libcurl, talking to the loopback Drive fake.
#include "drive/DriveFixture.h"

#include "drive/DriveAboutService.h"
#include "foundation/UserDefaults.h"
#include "shell/mainwindow/MainWindowDrive.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/services/SignInState.h"

#include <QTemporaryDir>

namespace kovi::test {
namespace {

// Puts MainWindowDrive between a MainWindowState and the client and fake server of DriveFixture,
// over a small tree with one starred folder, one starred file and one shared drive. The tests act
// through the window state, the client or MainWindowDrive itself, then run the event loop until
// the path, the client's lists or the server's request log shows the result. Those that need a
// window call makeState first and sign in afterwards; the others work on MainWindowDrive alone.
class MainWindowDriveTest : public DriveFixture
{
protected:
    void SetUp() override
    {
        // The base part comes first, since the services below are built on its client, tokens and
        // transport.
        DriveFixture::SetUp();
        about = std::make_unique<DriveAboutService>(DriveAboutService::Services{
            base(), tokens, [] { return std::optional<QString>(QStringLiteral("pessoa@example.com")); },
            held.transport(session)});
        windowDrive = std::make_unique<MainWindowDrive>(*client, *about);
        drive.addFolder("projetos", "Projetos", "root");
        // Clientes lies inside Projetos, which gives the navigation test a path of three names to
        // walk back through.
        drive.addFolder("clientes", "Clientes", "projetos");
        auto &starredFolder = drive.addFolder("fotos", "Fotos", "root");
        starredFolder.starred = true;
        auto &starredFile = drive.addFile("contrato", "Contrato.pdf", "root", fakes::bytesOf("pdf"));
        starredFile.starred = true;
        drive.addSharedDrive({"equipe", "Equipe"});
    }
    void TearDown() override
    {
        // Taken down in the reverse order of building: the state uses services filled in by
        // windowDrive, which refers to about and the client. Left to the members' own destruction,
        // they would go only after the base's TearDown.
        state.reset();
        windowDrive.reset();
        about.reset();
        DriveFixture::TearDown();
    }

    MainWindowState &makeState()
    {
        MainWindowServices services;
        services.signIn = &signIn;
        services.defaults = &defaults;
        // The services have to be filled before they are moved into the state, while follow needs
        // the finished state, so the two calls stand on either side of its construction.
        windowDrive->fillServices(services);
        state = std::make_unique<MainWindowState>(std::move(services));
        windowDrive->follow(*state);
        return *state;
    }

    // The paths the fake was asked for, in order, without repeats in a row.
    std::vector<std::string> pathsInOrder() const
    {
        std::vector<std::string> paths;
        for (const auto &request : server.requests()) {
            // Only neighbours are merged: files, files, about, files becomes files, about, files,
            // so a listing that comes late still shows up in the order.
            if (paths.empty() || paths.back() != request.path)
                paths.push_back(request.path);
        }
        return paths;
    }

    // Reads through state, so makeState has to run first. The names go from the root down to the
    // open folder.
    QStringList crumbNames() const
    {
        QStringList names;
        for (const QVariant &entry : state->folderStackForViews())
            names.append(entry.toMap().value(QStringLiteral("name")).toString());
        return names;
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    StaticSignInState signIn;
    std::unique_ptr<DriveAboutService> about;
    std::unique_ptr<MainWindowDrive> windowDrive;
    std::unique_ptr<MainWindowState> state;
};

TEST_F(MainWindowDriveTest, SignInLoadsRootThenQuotaThenSharedDrives)
{
    // Each call has just one of the two flags set, and neither may send a request. The wait on a
    // condition that stays false gives a request sent by mistake time to reach the fake.
    windowDrive->loadDriveOnAppear(false, true);
    windowDrive->loadDriveOnAppear(true, false);
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(server.requests().empty());

    windowDrive->loadDriveOnAppear(true, true);
    // The shared drives are the last of the three loads, so once they are there the quota and the
    // whole order can be checked without another wait.
    ASSERT_TRUE(waitUntil([&] { return !client->sharedDrives().isEmpty(); }));
    EXPECT_TRUE(about->storage().has_value());
    EXPECT_EQ(pathsInOrder(),
              (std::vector<std::string>{"/drive/v3/files", "/drive/v3/about", "/drive/v3/drives"}));
}

TEST_F(MainWindowDriveTest, WindowStateFollowsTheServicesFolderStackAndItsNavigation)
{
    MainWindowState &window = makeState();
    signIn.setSignedIn(true);
    window.showMyDrive();
    ASSERT_TRUE(waitUntil([&] { return crumbNames() == QStringList{QStringLiteral("Meu Drive")}; }));
    EXPECT_FALSE(window.showsBackButton());

    // A starred file from the sidebar is previewed, once a preview is there,
    // and the section stays; a starred folder opens in the list.
    awaitTask(client->loadSidebarFavorites());
    ASSERT_EQ(client->sidebarFavorites().size(), 2);
    // The favourite is in the list, but no preview is set yet, so the call reports that it opened
    // nothing.
    EXPECT_FALSE(windowDrive->openFavorite(QStringLiteral("contrato")));
    QStringList previewed;
    windowDrive->setPreview([&](const DriveFile &file) { previewed << file.id + QLatin1Char('/') + file.name; });
    EXPECT_TRUE(windowDrive->openFavorite(QStringLiteral("contrato")));
    EXPECT_EQ(previewed, QStringList{QStringLiteral("contrato/Contrato.pdf")});
    EXPECT_EQ(window.section(), SidebarNav::drive);
    EXPECT_FALSE(windowDrive->openFavorite(QStringLiteral("nenhum")));
    EXPECT_TRUE(windowDrive->openFavorite(QStringLiteral("fotos")));
    // Still one entry: the folder went to the list and not to the preview callback.
    EXPECT_EQ(previewed.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return crumbNames().endsWith(QStringLiteral("Fotos")); }));
    EXPECT_EQ(window.currentFolderId(), QStringLiteral("fotos"));

    // Back to the root first, so that the exact path compared below does not depend on the Fotos
    // folder opened above.
    awaitTask(client->openMyDrive());
    DriveFile projetos;
    projetos.id = QStringLiteral("projetos");
    projetos.name = QStringLiteral("Projetos");
    projetos.mimeType = DriveFile::folderMimeType;
    awaitTask(client->openFolder(projetos));
    // Copied from projetos to keep the folder type; only the id and the name differ.
    DriveFile clientes = projetos;
    clientes.id = QStringLiteral("clientes");
    clientes.name = QStringLiteral("Clientes");
    awaitTask(client->openFolder(clientes));
    EXPECT_EQ(crumbNames(),
              (QStringList{QStringLiteral("Meu Drive"), QStringLiteral("Projetos"), QStringLiteral("Clientes")}));
    EXPECT_TRUE(window.showsBackButton());
    EXPECT_EQ(window.currentFolderId(), QStringLiteral("clientes"));

    window.navigateBack();
    // Each step is waited for before the next one, so the path shrinks from three names to two,
    // and then the jump to entry 0 leaves only the root.
    ASSERT_TRUE(waitUntil([&] { return crumbNames().size() == 2; }));
    window.navigateToBreadcrumb(0);
    ASSERT_TRUE(waitUntil([&] { return crumbNames().size() == 1; }));
    EXPECT_FALSE(window.showsBackButton());
}

TEST_F(MainWindowDriveTest, SearchFieldEmptiesWhenOpeningAFolderEndsTheSearch)
{
    MainWindowState &window = makeState();
    signIn.setSignedIn(true);
    awaitTask(client->openMyDrive());
    window.setSearchText(QStringLiteral("Proj"));
    EXPECT_EQ(client->searchQuery(), QStringLiteral("Proj"));
    DriveFile projetos;
    projetos.id = QStringLiteral("projetos");
    projetos.name = QStringLiteral("Projetos");
    projetos.mimeType = DriveFile::folderMimeType;
    awaitTask(client->openFolder(projetos));
    // The typed text is checked in the client at once, but the field is given turns of the event
    // loop to follow the folder's opening.
    ASSERT_TRUE(waitUntil([&] { return window.searchText().isEmpty(); }));
    EXPECT_TRUE(client->searchQuery().isEmpty());
}

TEST_F(MainWindowDriveTest, OfflineRetryListsTheFolderOnScreenAgainThenSaysItEnded)
{
    MainWindowState &window = makeState();
    signIn.setSignedIn(true);
    DriveFile projetos;
    projetos.id = QStringLiteral("projetos");
    projetos.name = QStringLiteral("Projetos");
    projetos.mimeType = DriveFile::folderMimeType;
    awaitTask(client->openFolder(projetos));
    const auto listingsOfProjetos = [&] { return listingsWhoseQueryHas("'projetos' in parents"); };
    // Opening the folder may list it more than once, so the count before the retry is kept and
    // only the difference of one is checked.
    const int before = listingsOfProjetos();
    ASSERT_GE(before, 1);

    int finished = 0;
    QObject::connect(&window, &MainWindowState::offlineRetryFinished, [&] { ++finished; });
    window.retryAfterOffline();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_EQ(listingsOfProjetos(), before + 1);
    // The retry lists the folder in place: the path must neither grow nor fall back to the root.
    EXPECT_EQ(crumbNames(), (QStringList{QStringLiteral("Meu Drive"), QStringLiteral("Projetos")}));

    // A retry whose listing fails (no token to be had) ends all the same.
    tokens.token = std::nullopt;
    window.retryAfterOffline();
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
}

TEST_F(MainWindowDriveTest, TheSidebarLoadsTheStarredListWhenItAppearsForAnAccount)
{
    // Counts the requests the fake received, not the client's results, so a repeated load shows
    // even when it brings the same two entries.
    const auto favouriteLoads = [&] { return listingsWhoseQueryHas("starred"); };
    // Nobody signed in, or a window that loads nothing by itself: no load.
    windowDrive->sidebarAppeared(QString());
    windowDrive->setLoadsFavorites(false);
    windowDrive->sidebarAppeared(QStringLiteral("conta-1"));
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(favouriteLoads(), 0);

    windowDrive->setLoadsFavorites(true);
    windowDrive->sidebarAppeared(QStringLiteral("conta-1"));
    ASSERT_TRUE(waitUntil([&] { return client->sidebarFavorites().size() == 2; }));
    EXPECT_EQ(favouriteLoads(), 1);
    // Shown again (another Drive section), or for another account: loaded again.
    windowDrive->sidebarAppeared(QStringLiteral("conta-2"));
    // The list already holds two entries from the first load, so its size would prove nothing
    // here. The request count shows that a second load began, and the loading flag that it ended
    // before the test is taken down.
    ASSERT_TRUE(waitUntil([&] { return favouriteLoads() == 2 && !client->isLoadingSidebarFavorites(); }));
}

}
}
