#include "DriveFixture.h"

namespace kovi::test {
namespace {

using namespace std::chrono_literals;

class DriveSearch : public DriveFixture
{
protected:
    void SetUp() override
    {
        DriveFixture::SetUp();
        useManualTime();
    }

    // Lets the typing pause pass and waits for the search listing it starts.
    void pauseEndsAndSearchRuns()
    {
        const auto before = listRequests().size();
        sleeper.advance(DriveService::searchPause);
        ASSERT_TRUE(waitUntil([&] { return listRequests().size() > before && !client->isLoading(); }));
    }
    std::string lastQuery() const { return param(listRequests().back(), "q"); }
};

TEST_F(DriveSearch, TypingSendsOneSearchForTheWholeWordAfterThePause)
{
    drive.addFile("r", "relatório.pdf", "root", fakes::bytesOf("1"));
    for (const char *typed : {"r", "re", "rel"})
        client->search(QString::fromUtf8(typed));
    EXPECT_TRUE(client->isSearching());
    EXPECT_EQ(client->searchQuery(), "rel");
    sleeper.advance(DriveService::searchPause - 1ms);
    waitUntil([] { return false; }, 30);
    EXPECT_TRUE(listRequests().empty());

    sleeper.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !listRequests().empty() && !client->isLoading(); }));
    waitUntil([] { return false; }, 30);
    ASSERT_EQ(listRequests().size(), 1u);
    EXPECT_EQ(lastQuery(), "name contains 'rel' and trashed=false");
    EXPECT_EQ(param(listRequests().back(), "corpora"), "allDrives");
    EXPECT_EQ(ids(client->files()), QStringList{"r"});
    for (const auto &request : sleeper.requests())
        EXPECT_EQ(request.duration, std::chrono::nanoseconds(400'000'000));
}

TEST_F(DriveSearch, OutsideTextReachesDriveUnchangedInsideItsLiteral)
{
    struct Case
    {
        const char *name; // the file's name and the text searched
        const char *query;
    };
    const std::vector<Case> cases = {
        {"O'Brien", R"(name contains 'O\'Brien' and trashed=false)"},
        {R"(a\'b)", R"(name contains 'a\\\'b' and trashed=false)"},
        {R"(diz "oi")", R"(name contains 'diz \"oi\"' and trashed=false)"},
        {"C++ & #1 / .. ?x=1%20", "name contains 'C++ & #1 / .. ?x=1%20' and trashed=false"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        drive.addFile("f" + std::to_string(i), cases[i].name, "root", fakes::bytesOf("x"));
    drive.addFile("outro", "outro", "root", fakes::bytesOf("x"));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        client->search(QString::fromUtf8(cases[i].name));
        pauseEndsAndSearchRuns();
        EXPECT_EQ(lastQuery(), cases[i].query) << cases[i].name;
        EXPECT_EQ(ids(client->files()), QStringList{QString::fromStdString("f" + std::to_string(i))}) << cases[i].name;
        EXPECT_FALSE(client->error()) << client->error().value_or("").toStdString();
    }
}

TEST_F(DriveSearch, BlankTextListsTheFolderAgainAndLineBreaksAreSearched)
{
    client->search(QStringLiteral(" \t "));
    EXPECT_FALSE(client->isSearching());
    EXPECT_EQ(client->searchQuery(), " \t ");
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 1 && !client->isLoading(); }));
    EXPECT_EQ(lastQuery(), "'root' in parents and trashed=false");

    client->search(QStringLiteral("\n\n"));
    EXPECT_TRUE(client->isSearching());
    pauseEndsAndSearchRuns();
    EXPECT_EQ(lastQuery(), "name contains '' and trashed=false");
}

TEST_F(DriveSearch, LongTextIsCutTo255Characters)
{
    client->search(QString(300, QLatin1Char('a')));
    pauseEndsAndSearchRuns();
    EXPECT_EQ(lastQuery(), "name contains '" + std::string(255, 'a') + "' and trashed=false");
}

TEST_F(DriveSearch, ScopeFollowsTheView)
{
    ASSERT_TRUE(awaitTask(client->openSharedWithMe()));
    client->search(QStringLiteral("x"));
    pauseEndsAndSearchRuns();
    EXPECT_EQ(lastQuery(), "sharedWithMe=true and trashed=false and name contains 'x'");
    EXPECT_EQ(param(listRequests().back(), "orderBy"), "sharedWithMeTime desc");
    EXPECT_EQ(param(listRequests().back(), "corpora"), "<absent>");

    // Opening a shared drive keeps the search state; the next search is scoped to it.
    ASSERT_TRUE(awaitTask(client->openSharedDrive({"d1", "Equipe"})));
    EXPECT_TRUE(client->isSearching());
    EXPECT_EQ(client->searchQuery(), "x");
    client->search(QStringLiteral("y"));
    pauseEndsAndSearchRuns();
    EXPECT_EQ(param(listRequests().back(), "driveId"), "d1");
    EXPECT_EQ(param(listRequests().back(), "corpora"), "drive");

    // A reload repeats the search; opening a folder from the results ends it.
    const auto before = listRequests().size();
    ASSERT_TRUE(awaitTask(client->reloadCurrentFolder()));
    ASSERT_EQ(listRequests().size(), before + 1);
    EXPECT_EQ(lastQuery(), "name contains 'y' and trashed=false");
    ASSERT_TRUE(awaitTask(client->openFolder({"pasta", "Pasta", DriveFile::folderMimeType})));
    EXPECT_FALSE(client->isSearching());
    EXPECT_EQ(client->searchQuery(), "");
    EXPECT_EQ(lastQuery(), "'pasta' in parents and trashed=false");
}

TEST_F(DriveSearch, NoTokenWhenThePauseEndsLeavesNoMessage)
{
    drive.addFile("f", "f", "root", fakes::bytesOf("1"));
    ASSERT_TRUE(awaitTask(client->loadFolder("root")));
    tokens.token.reset();
    client->search(QStringLiteral("f"));
    sleeper.advance(DriveService::searchPause);
    ASSERT_TRUE(waitUntil([&] { return tokens.calls >= 2 && !client->isLoading(); }));
    EXPECT_FALSE(client->error());
    EXPECT_EQ(ids(client->files()), QStringList{"f"});
}

TEST_F(DriveSearch, AccountResetCancelsThePendingSearch)
{
    client->search(QStringLiteral("abc"));
    client->resetForAccountChange();
    EXPECT_FALSE(client->isSearching());
    sleeper.advance(DriveService::searchPause);
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(listRequests().empty());
}

}
}
