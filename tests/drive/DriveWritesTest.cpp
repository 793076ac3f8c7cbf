#include "DriveFixture.h"

#include "drive/DriveMessages.h"

namespace kovi::test {
namespace {

class DriveWrites : public DriveFixture
{
protected:
    DriveFile listed(const std::string &id)
    {
        for (const DriveFile &file : client->files()) {
            if (file.id == QString::fromStdString(id))
                return file;
        }
        ADD_FAILURE() << "not listed: " << id;
        return {};
    }
    std::vector<fakes::RecordedRequest> patches() const
    {
        std::vector<fakes::RecordedRequest> found;
        for (const auto &request : server.requests()) {
            if (request.method == "PATCH")
                found.push_back(request);
        }
        return found;
    }
    void failNextPatch(int status, const std::string &body = {}, int skip = 0)
    {
        fakes::FaultRule rule;
        rule.match.method = "PATCH";
        rule.skip = skip;
        rule.action.status = status;
        rule.action.body = body;
        server.addFault(rule);
    }
};

TEST_F(DriveWrites, CreateFolderPostsAndListsTheCurrentFolderAgain)
{
    drive.addFolder("pai", "Pai", "root");
    ASSERT_TRUE(awaitTask(client->openFolder({"pai", "Pai", DriveFile::folderMimeType})));
    const auto listsBefore = listRequests().size();

    const std::optional<bool> created = awaitTask(client->createFolder("Nova & 'pasta'", "pai"));
    ASSERT_TRUE(created);
    EXPECT_TRUE(*created);
    ASSERT_EQ(client->files().size(), 1);
    EXPECT_EQ(client->files()[0].name, "Nova & 'pasta'");
    EXPECT_TRUE(client->files()[0].isFolder());
    EXPECT_EQ(listRequests().size(), listsBefore + 1);

    const auto posts = requestsTo("POST", "/drive/v3/files");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(param(posts[0], "supportsAllDrives"), "true");
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
}

TEST_F(DriveWrites, CreateFolderInAPlaceDriveRefusesReturnsFalse)
{
    const std::optional<bool> created = awaitTask(client->createFolder("X", "kovi_shared_with_me"));
    ASSERT_TRUE(created);
    EXPECT_FALSE(*created);
    EXPECT_EQ(requestsTo("POST", "/drive/v3/files").size(), 1u); // sent unchanged, refused by Drive
    EXPECT_TRUE(listRequests().empty());
}

TEST_F(DriveWrites, NoWriteIsSentWhenWritingIsNotAllowedOrThereIsNoToken)
{
    drive.addFile("f", "f", "root", fakes::bytesOf("1"));
    const DriveFile file{"f", "f", "text/plain"};
    for (const bool writable : {false, true}) {
        canWrite = writable;
        tokens.token = writable ? std::nullopt : std::optional<QString>("t");
        EXPECT_EQ(awaitTask(client->createFolder("x", "root")), false);
        EXPECT_EQ(awaitTask(client->setStarred(file)), false);
        EXPECT_EQ(awaitTask(client->rename(file, "y")), false);
        EXPECT_EQ(awaitTask(client->trash(file)), false);
        EXPECT_TRUE(awaitTask(client->move({file}, "root")));
    }
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(client->error(), QStringLiteral("Sessão expirada.")); // the move without a token
}

TEST_F(DriveWrites, WritesRefuseIdsThatCannotBeDriveIdsBeforeSending)
{
    for (const char *bad : {"../about", "a?fields=*", "a#b", "a/b", "x' or '1"}) {
        const DriveFile item{QString::fromUtf8(bad), "mau", "text/plain"};
        EXPECT_EQ(awaitTask(client->setStarred(item)), false) << bad;
        EXPECT_EQ(awaitTask(client->rename(item, "novo")), false) << bad;
        EXPECT_EQ(awaitTask(client->trash(item)), false) << bad;
        EXPECT_EQ(awaitTask(client->createFolder("nova", QString::fromUtf8(bad))), false) << bad;
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(DriveWrites, StarFlipsTheCopyTheCallerHoldsAndListsTheFavourites)
{
    drive.addFile("f", "f", "root", fakes::bytesOf("1"));
    struct Case
    {
        std::optional<bool> shown;
        bool sent;
    };
    for (const Case &c : {Case{std::nullopt, true}, Case{false, true}, Case{true, false}}) {
        DriveFile file{"f", "f", "text/plain"};
        file.starred = c.shown;
        const auto favouritesBefore = listRequests().size();
        EXPECT_EQ(awaitTask(client->setStarred(file)), true);
        EXPECT_EQ(drive.item("f")->starred, c.sent);
        const auto patch = patches().back();
        EXPECT_EQ(param(patch, "supportsAllDrives"), "true");
        ASSERT_EQ(listRequests().size(), favouritesBefore + 1);
        EXPECT_EQ(param(listRequests().back(), "corpora"), "user");
    }
    EXPECT_EQ(client->sidebarFavorites().size(), 0); // the last change unstarred it
}

TEST_F(DriveWrites, StarAnsweredAfterAnAccountChangeFailsWithoutListing)
{
    drive.addFile("f", "f", "root", fakes::bytesOf("1"));
    held.holdNext("/files/f");
    const auto result = started(client->setStarred({"f", "f", "text/plain"}));
    ASSERT_TRUE(waitUntil([&] { return held.heldNow() == 1; }));
    client->resetForAccountChange();
    held.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
    EXPECT_TRUE(listRequests().empty());
}

TEST_F(DriveWrites, RenameAndTrashNeedExactly200)
{
    drive.addFile("f", "velho.txt", "root", fakes::bytesOf("1"));
    drive.addFile("g", "g.txt", "root", fakes::bytesOf("2"));
    ASSERT_TRUE(awaitTask(client->loadFolder("root")));

    failNextPatch(204, "{}");
    EXPECT_EQ(awaitTask(client->rename(listed("f"), "novo.txt")), false);
    failNextPatch(204, "{}");
    EXPECT_EQ(awaitTask(client->trash(listed("f"))), false);
    EXPECT_EQ(drive.item("f")->name, "velho.txt");
    EXPECT_EQ(client->files().size(), 2);

    EXPECT_EQ(awaitTask(client->rename(listed("f"), "novo.txt")), true);
    EXPECT_EQ(drive.item("f")->name, "novo.txt");
    EXPECT_EQ(listed("f").name, "novo.txt"); // listed again

    const auto lists = listRequests().size();
    EXPECT_EQ(awaitTask(client->trash(listed("f"))), true);
    EXPECT_TRUE(drive.item("f")->trashed);
    EXPECT_EQ(ids(client->files()), QStringList{"g"});
    EXPECT_EQ(listRequests().size(), lists); // removed in place, nothing listed
}

TEST_F(DriveWrites, MoveSendsOnePatchPerItemAndReportsEveryFailure)
{
    drive.addFolder("origem", "Origem", "root");
    drive.addFolder("destino", "Destino", "root");
    for (const char *id : {"m1", "m2", "m3"})
        drive.addFile(id, std::string("nome ") + id, "origem", fakes::bytesOf(id));
    ASSERT_TRUE(awaitTask(client->openFolder({"origem", "Origem", DriveFile::folderMimeType})));
    fakes::FaultRule forbidden;
    forbidden.match = {"PATCH", "/drive/v3/files/m2", {}, std::nullopt};
    forbidden.action.status = 403;
    forbidden.action.body = R"({"error":{"code":403,"message":"Sem permissão.","errors":[{"reason":"forbidden"}]}})";
    server.addFault(forbidden);

    EXPECT_EQ(awaitTask(client->move(client->files(), "destino")), 2) << "the items Drive moved";
    EXPECT_EQ(ids(client->files()), QStringList{"m2"});
    EXPECT_EQ(client->error(), QStringLiteral("Não foi possível mover nome m2: Sem permissão."));
    EXPECT_EQ(drive.item("m1")->parents, std::vector<std::string>{"destino"});
    EXPECT_EQ(drive.item("m2")->parents, std::vector<std::string>{"origem"});

    const auto sent = patches();
    ASSERT_EQ(sent.size(), 3u);
    for (const auto &patch : sent) {
        EXPECT_EQ(parameterOrder(patch),
                  (std::vector<std::string>{"addParents", "removeParents", "supportsAllDrives", "fields"}));
        EXPECT_EQ(param(patch, "addParents"), "destino");
        EXPECT_EQ(param(patch, "removeParents"), "origem");
        EXPECT_EQ(param(patch, "fields"), "id");
        EXPECT_FALSE(patch.hasHeader("Content-Type"));
    }
}

TEST_F(DriveWrites, MoveTakesOnlyTheFirstParentAndAnEmptyOneWhenThereIsNone)
{
    drive.addFolder("destino", "Destino", "root");
    fakes::FakeDriveItem twoParents;
    twoParents.id = "dois";
    twoParents.name = "dois";
    twoParents.parents = {"p1", "p2"};
    drive.addItem(twoParents);
    fakes::FakeDriveItem orphan;
    orphan.id = "orfao";
    orphan.name = "orfao";
    drive.addItem(orphan);

    DriveFile first{"dois", "dois", "text/plain"};
    first.parents = QStringList{"p1", "p2"};
    ASSERT_TRUE(awaitTask(client->move({first, DriveFile{"orfao", "orfao", "text/plain"}}, "destino")));
    EXPECT_FALSE(client->error());
    std::map<std::string, std::string> removed;
    for (const auto &patch : patches())
        removed[patch.path] = param(patch, "removeParents");
    EXPECT_EQ(removed["/drive/v3/files/dois"], "p1");
    EXPECT_EQ(removed["/drive/v3/files/orfao"], "");
    EXPECT_EQ(drive.item("dois")->parents, (std::vector<std::string>{"p2", "destino"}));
}

TEST_F(DriveWrites, AMoveOfManyItemsKeepsAFewRequestsInFlight)
{
    drive.addFolder("destino", "Destino", "root");
    QList<DriveFile> items;
    for (int i = 0; i < 40; ++i) {
        const std::string id = "item" + std::to_string(i);
        drive.addFile(id, id, "root", fakes::bytesOf("x"));
        DriveFile file{QString::fromStdString(id), QString::fromStdString(id), "text/plain"};
        file.parents = QStringList{"root"};
        items.append(file);
    }
    // Drive keeps throttling one of them: after its last attempt that one alone is reported.
    ManualSleeper instant(ManualSleeper::Mode::completeAtOnce);
    Async::ScopedSleeper scoped(instant);
    fakes::FaultRule limited;
    limited.match = {"PATCH", "/drive/v3/files/item7", {}, std::nullopt};
    limited.times = -1;
    limited.action.status = 429;
    limited.action.body = R"({"error":{"code":429,"message":"Rate Limit Exceeded","errors":[{"reason":"rateLimitExceeded"}]}})";
    server.addFault(limited);

    ASSERT_TRUE(awaitTask(client->move(items, "destino"), 20000));
    EXPECT_LE(held.mostInFlight(), DriveService::moveConcurrency);
    EXPECT_EQ(patches().size(), 43u); // item7 four times
    EXPECT_EQ(client->error(), QStringLiteral("Não foi possível mover item7: Rate Limit Exceeded"));
    for (int i = 0; i < 40; ++i) {
        const auto parents = drive.item("item" + std::to_string(i))->parents;
        EXPECT_EQ(parents, std::vector<std::string>{i == 7 ? fakes::kMyDriveRootId : "destino"}) << i;
    }
}

TEST_F(DriveWrites, AThrottledMoveIsSentAgainAfterThePauseDriveAsksFor)
{
    ManualSleeper instant(ManualSleeper::Mode::completeAtOnce);
    Async::ScopedSleeper scoped(instant);
    drive.addFolder("destino", "Destino", "root");
    for (const char *id : {"lento", "negado"})
        drive.addFile(id, id, "root", fakes::bytesOf("x"));
    server.addStatusSequence({"PATCH", "/drive/v3/files/lento", {}, std::nullopt}, {429, 503}, "7");
    fakes::FaultRule forbidden;
    forbidden.match = {"PATCH", "/drive/v3/files/negado", {}, std::nullopt};
    forbidden.action.status = 403;
    forbidden.action.body = R"({"error":{"code":403,"message":"Sem permissão.","errors":[{"reason":"forbidden"}]}})";
    server.addFault(forbidden);

    QList<DriveFile> items = {DriveFile{"lento", "lento", "text/plain"}, DriveFile{"negado", "negado", "text/plain"}};
    ASSERT_TRUE(awaitTask(client->move(items, "destino")));
    EXPECT_EQ(drive.item("lento")->parents, (std::vector<std::string>{fakes::kMyDriveRootId, "destino"}));
    EXPECT_EQ(client->error(), QStringLiteral("Não foi possível mover negado: Sem permissão."));
    std::map<std::string, int> sent;
    for (const auto &patch : patches())
        ++sent[patch.path];
    EXPECT_EQ(sent["/drive/v3/files/lento"], 3);
    EXPECT_EQ(sent["/drive/v3/files/negado"], 1); // refused, not throttled: never again
    const std::vector<ManualSleeper::Request> pauses = instant.requests();
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_EQ(pauses[0].duration, std::chrono::seconds(7));
    EXPECT_EQ(pauses[1].duration, std::chrono::seconds(7));
}

TEST_F(DriveWrites, MoveOfAnItemWithAnUnusableIdFailsThatItemOnly)
{
    drive.addFolder("destino", "Destino", "root");
    drive.addFile("bom", "bom", "root", fakes::bytesOf("1"));
    ASSERT_TRUE(awaitTask(client->loadFolder("root")));
    QList<DriveFile> items = {DriveFile{"../about", "mau", "text/plain"}, DriveFile{"bom", "bom", "text/plain"}};
    ASSERT_TRUE(awaitTask(client->move(items, "destino")));
    EXPECT_EQ(client->error(), DriveMessages::invalidURL);
    EXPECT_EQ(patches().size(), 1u);
    EXPECT_EQ(drive.item("bom")->parents, (std::vector<std::string>{fakes::kMyDriveRootId, "destino"}));
}

TEST_F(DriveWrites, EmptyMoveClearsAnOlderMessage)
{
    tokens.token.reset();
    ASSERT_TRUE(awaitTask(client->loadFolder("root")));
    ASSERT_TRUE(client->error());
    tokens.token = QStringLiteral("t");
    ASSERT_TRUE(awaitTask(client->move({}, "root")));
    EXPECT_FALSE(client->error());
    EXPECT_EQ(server.requestCount(), 0);
}

}
}
