#include "DriveFixture.h"

#include "drive/DriveMessages.h"

namespace kovi::test {
namespace {

class DriveFavorites : public DriveFixture
{
protected:
    void star(const std::string &id, const std::string &name, bool isFolder, const std::string &driveId = {})
    {
        fakes::FakeDriveItem item;
        item.id = id;
        item.name = name;
        item.parents = {driveId.empty() ? "root" : driveId};
        item.driveId = driveId;
        item.starred = true;
        if (isFolder)
            item.mimeType = fakes::kDriveFolderMime;
        drive.addItem(item);
    }
    static QStringList names(const QList<DriveFile> &files)
    {
        QStringList list;
        for (const DriveFile &file : files)
            list.append(file.name);
        return list;
    }
    void answerFavouritesPage(int skip, const std::string &body)
    {
        fakes::FaultRule rule;
        rule.match = {"GET", "/drive/v3/files", {{"corpora", "user"}}, std::nullopt};
        rule.skip = skip;
        rule.action.status = 200;
        rule.action.body = body;
        server.addFault(rule);
    }
};

TEST_F(DriveFavorites, SidebarListsStarredItemsFoldersFirstInNaturalOrder)
{
    star("b", "b.txt", false);
    star("z", "Zeta", true);
    star("a", "a.txt", false);
    star("r10", "Relatório 10", false);
    star("r2", "relatório 2", false);
    star("al", "alfa", true);
    drive.addFile("nao", "não favorito", "root", fakes::bytesOf("1"));

    ASSERT_TRUE(awaitTask(client->loadSidebarFavorites()));
    EXPECT_EQ(names(client->sidebarFavorites()),
              (QStringList{"alfa", "Zeta", "a.txt", "b.txt", "relatório 2", "Relatório 10"}));
    EXPECT_FALSE(client->sidebarFavoritesError());
    EXPECT_FALSE(client->isLoadingSidebarFavorites());

    const auto request = listRequests().back();
    EXPECT_EQ(parameterOrder(request), (std::vector<std::string>{"q", "fields", "pageSize", "corpora",
                                                                 "supportsAllDrives", "includeItemsFromAllDrives"}));
    EXPECT_EQ(param(request, "q"), "starred=true and trashed=false");
    EXPECT_NE(param(request, "fields").find("resourceKey"), std::string::npos);
}

TEST_F(DriveFavorites, AnItemListedOnTwoPagesAppearsOnce)
{
    answerFavouritesPage(0, R"({"files":[{"id":"x","name":"X","mimeType":"text/plain"}],"nextPageToken":"p2"})");
    answerFavouritesPage(0, R"({"files":[{"id":"x","name":"X","mimeType":"text/plain"},{"id":"y","name":"Y","mimeType":"text/plain"}]})");

    ASSERT_TRUE(awaitTask(client->loadSidebarFavorites()));
    EXPECT_EQ(ids(client->sidebarFavorites()), (QStringList{"x", "y"}));
    EXPECT_EQ(param(listRequests().back(), "pageToken"), "p2");
}

TEST_F(DriveFavorites, FailuresKeepThePreviousListBesideAFixedMessage)
{
    star("a", "a.txt", false);
    ASSERT_TRUE(awaitTask(client->loadSidebarFavorites()));
    ASSERT_EQ(client->sidebarFavorites().size(), 1);

    struct Case
    {
        const char *label;
        std::function<void()> arrange;
        QString message;
    };
    const std::vector<Case> cases = {
        {"repeated token", [&] {
             answerFavouritesPage(0, R"({"files":[{"id":"n","name":"n","mimeType":"m"}],"nextPageToken":"t"})");
             answerFavouritesPage(0, R"({"files":[],"nextPageToken":"t"})");
         },
         DriveMessages::favoritesIncomplete},
        {"server error", [&] { server.addStatusSequence({"GET", "/drive/v3/files", {}, std::nullopt}, {500}); },
         DriveMessages::favoritesFailed},
        {"not a page", [&] { answerFavouritesPage(0, R"({"files":"nada"})"); }, DriveMessages::favoritesFailed},
        {"no token", [&] { tokens.token.reset(); }, DriveMessages::favoritesNeedSignIn},
    };
    for (const Case &c : cases) {
        c.arrange();
        ASSERT_TRUE(awaitTask(client->loadSidebarFavorites()));
        EXPECT_EQ(client->sidebarFavoritesError(), c.message) << c.label;
        EXPECT_EQ(ids(client->sidebarFavorites()), QStringList{"a"}) << c.label;
        EXPECT_FALSE(client->isLoadingSidebarFavorites()) << c.label;
        EXPECT_FALSE(client->error()) << c.label; // the browser's message is not touched
    }
}

TEST_F(DriveFavorites, AnAccountChangeDropsTheFavouritesInFlight)
{
    star("a", "a.txt", false);
    held.holdNext("corpora=user");
    const auto done = started(client->loadSidebarFavorites());
    ASSERT_TRUE(waitUntil([&] { return held.heldNow() == 1; }));
    client->resetForAccountChange();
    held.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_TRUE(client->sidebarFavorites().isEmpty());
    EXPECT_FALSE(client->isLoadingSidebarFavorites());
}

TEST_F(DriveFavorites, OpeningAFavouriteBuildsAStackFromTheRootOfItsDrive)
{
    star("f", "Fotos", true, "d1");
    fakes::FakeDriveItem inside;
    inside.id = "dentro";
    inside.name = "dentro.jpg";
    inside.parents = {"f"};
    inside.driveId = "d1";
    drive.addItem(inside);

    DriveFile favourite{"f", "Fotos", DriveFile::folderMimeType};
    favourite.driveId = QStringLiteral("d1");

    // Before the shared drives are known the drive has a generic title.
    ASSERT_TRUE(awaitTask(client->openFavorite(favourite)));
    EXPECT_EQ(client->folderStack(),
              (QList<DriveService::FolderEntry>{{"d1", "Drive compartilhado"}, {"f", "Fotos"}}));
    EXPECT_EQ(client->activeDriveId(), QStringLiteral("d1"));
    EXPECT_EQ(ids(client->files()), QStringList{"dentro"});
    EXPECT_EQ(param(listRequests().back(), "driveId"), "d1");

    drive.addSharedDrive({"d1", "Projetos"});
    ASSERT_TRUE(awaitTask(client->loadSharedDrives()));
    ASSERT_TRUE(awaitTask(client->openFavorite(favourite)));
    EXPECT_EQ(client->folderStack(), (QList<DriveService::FolderEntry>{{"d1", "Projetos"}, {"f", "Fotos"}}));

    // The top of a shared drive itself is one entry.
    DriveFile top{"d1", "Projetos", DriveFile::folderMimeType};
    top.driveId = QStringLiteral("d1");
    ASSERT_TRUE(awaitTask(client->openFavorite(top)));
    EXPECT_EQ(client->folderStack(), (QList<DriveService::FolderEntry>{{"d1", "Projetos"}}));

    // A favourite of My Drive leaves the shared drive.
    ASSERT_TRUE(awaitTask(client->openFavorite({"minha", "Minha", DriveFile::folderMimeType})));
    EXPECT_FALSE(client->activeDriveId());
    EXPECT_EQ(client->folderStack(), (QList<DriveService::FolderEntry>{{"root", "Meu Drive"}, {"minha", "Minha"}}));
}

TEST_F(DriveFavorites, OpeningAFileFavouriteDoesNothing)
{
    useManualTime(); // the search never fires
    client->search(QStringLiteral("abc"));
    const auto sent = server.requestCount();
    ASSERT_TRUE(awaitTask(client->openFavorite({"f", "f.txt", "text/plain"})));
    EXPECT_EQ(server.requestCount(), sent);
    EXPECT_TRUE(client->isSearching());
    EXPECT_EQ(client->searchQuery(), "abc");
}

TEST_F(DriveFavorites, StarredViewFollowsTheActiveSharedDrive)
{
    star("s1", "s1", false, "d1");
    star("s2", "s2", false);
    ASSERT_TRUE(awaitTask(client->openStarred()));
    EXPECT_EQ(ids(client->files()).size(), 2);
    EXPECT_EQ(param(listRequests().back(), "corpora"), "allDrives");

    ASSERT_TRUE(awaitTask(client->openSharedDrive({"d1", "Equipe"})));
    ASSERT_TRUE(awaitTask(client->openStarred()));
    EXPECT_EQ(ids(client->files()), QStringList{"s1"});
    EXPECT_EQ(param(listRequests().back(), "corpora"), "drive");
    EXPECT_EQ(param(listRequests().back(), "orderBy"), "name");
    EXPECT_EQ(client->folderStack(), (QList<DriveService::FolderEntry>{{"d1", "Equipe"}})); // stack untouched
}

}
}
