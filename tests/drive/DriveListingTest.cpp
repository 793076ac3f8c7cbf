/*
 * Checks Drive listings from both ends: the state the client publishes (files, error, loading
 * flag, folder stack) and the requests the fake server received. A typical test fills `drive`,
 * plants a fault on `server` or arms a hold on `held`, opens a listing and then compares. Faults
 * and holds go in before the call whose request they must catch. Where the outcome doesn't depend
 * on overlap, `awaitTask` runs the listing to its end; where two events must cross, `started`
 * launches it and `waitUntil` steps through the held replies. Page tokens read "page-N", and the
 * page they name begins after item N.
 */
#include "DriveFixture.h"

#include "drive/DriveMessages.h"
#include "drive/DrivePaging.h"
#include "foundation/CrashReporter.h"
#include "platform/http/HttpError.h"

namespace kovi::test {
namespace {

// Compared as one whole string with the request's `fields`, so adding, dropping or reordering a
// field in the client fails the paging test below. The comma closing the first literal is part of
// the value.
const std::string kFields =
    "files(id,name,mimeType,size,modifiedTime,parents,starred,thumbnailLink,driveId,resourceKey,md5Checksum),"
    "nextPageToken";

// Stands in for a row the user clicked: `openFolder` takes a whole DriveFile, not an id. Leaving
// `driveId` out describes a folder outside the shared drives, whose listing is then expected to
// carry no `driveId`.
DriveFile folder(const QString &id, const QString &name, std::optional<QString> driveId = std::nullopt)
{
    DriveFile file{id, name, DriveFile::folderMimeType};
    file.driveId = std::move(driveId);
    return file;
}

// Lets a test script the first page while the fake Drive answers the later ones from the 2,500
// real items. A scripted body can thus hand out "page-1000" or "page-2000" and the client lands on
// a page that exists.
class DriveListing : public DriveFixture
{
protected:
    // A folder "pasta" of 2,500 items whose first page is answered with `body`.
    void firstPageAnswers(std::string body)
    {
        drive.addFolder("pasta", "Pasta", "root");
        addFiles("pasta", 2500);
        fakes::FaultRule rule;
        rule.match.method = "GET";
        rule.match.pathPrefix = "/drive/v3/files";
        rule.action.status = 200;
        rule.action.body = std::move(body);
        server.addFault(rule);
    }
};

// With 1,000 items asked for per page, 2,500 items come as 1,000, 1,000 and 500. The rows must be
// gathered first and published together: a client that published page by page would still end with
// the right list, but with three model resets.
TEST_F(DriveListing, ABigFolderIsGatheredInThreePagesAndReplacesTheModelOnce)
{
    drive.addFolder("grande", "Grande", "root");
    addFiles("grande", 2500);
    int resets = 0;
    // Connected before the folder is opened, so a reset made early in the opening would be counted
    // too.
    QObject::connect(client->filesModel(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });

    ASSERT_TRUE(awaitTask(client->openFolder(folder("grande", "Grande")), 20000));

    EXPECT_EQ(resets, 1);
    ASSERT_EQ(client->files().size(), 2500);
    EXPECT_EQ(client->files().first().name, "arquivo-00001");
    EXPECT_EQ(client->files().last().name, "arquivo-02500");
    EXPECT_EQ(client->filesModel()->count(), 2500);
    EXPECT_FALSE(client->isLoading());
    EXPECT_FALSE(client->error());

    const auto requests = listRequests();
    ASSERT_EQ(requests.size(), 3u);
    // The order of the parameters is checked, not just their presence. Later pages must send the
    // same list with `pageToken` added at the end.
    const std::vector<std::string> firstOrder = {"q",         "fields",  "pageSize", "supportsAllDrives",
                                                 "includeItemsFromAllDrives", "corpora", "orderBy"};
    EXPECT_EQ(parameterOrder(requests[0]), firstOrder);
    std::vector<std::string> laterOrder = firstOrder;
    laterOrder.push_back("pageToken");
    for (std::size_t page = 1; page < 3; ++page) {
        EXPECT_EQ(parameterOrder(requests[page]), laterOrder);
        // A page token continues the query it was issued for, so these values must not change from
        // one page to the next.
        for (const char *name : {"q", "fields", "pageSize", "corpora", "orderBy"})
            EXPECT_EQ(param(requests[page], name), param(requests[0], name)) << name;
    }
    EXPECT_EQ(param(requests[0], "q"), "'grande' in parents and trashed=false");
    EXPECT_EQ(param(requests[0], "fields"), kFields); // resourceKey is asked for
    EXPECT_EQ(param(requests[0], "pageSize"), "1000");
    EXPECT_EQ(param(requests[0], "corpora"), "allDrives");
    EXPECT_EQ(param(requests[0], "orderBy"), "folder,name");
    EXPECT_EQ(param(requests[0], "driveId"), "<absent>");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-de-teste");
}

// The scope is seen in three parameters. Inside a shared drive the request carries its `driveId`,
// `corpora` "drive" and order "name"; back in My Drive the id is gone and `corpora` is
// "allDrives".
TEST_F(DriveListing, ScopeFollowsTheSharedDriveTheListingBeganIn)
{
    fakes::FakeDriveItem inDrive;
    inDrive.id = "dentro";
    inDrive.name = "Dentro";
    inDrive.parents = {"drive1"};
    // The item names the drive both as parent and as `driveId`: a shared drive's top level is
    // listed with the drive's own id as the folder id.
    inDrive.driveId = "drive1";
    drive.addItem(inDrive);
    drive.addFile("fora", "Fora", "root", fakes::bytesOf("x"));

    ASSERT_TRUE(awaitTask(client->openSharedDrive(SharedDrive{"drive1", "Equipe"})));
    EXPECT_EQ(ids(client->files()), QStringList{"dentro"});
    EXPECT_EQ(client->activeDriveId(), QStringLiteral("drive1"));
    // Opening a shared drive replaces the stack instead of adding to it, so "Meu Drive" is not
    // beneath it.
    EXPECT_EQ(client->folderStack(), (QList<DriveService::FolderEntry>{{"drive1", "Equipe"}}));

    ASSERT_TRUE(awaitTask(client->openMyDrive()));
    EXPECT_FALSE(client->error()) << client->error().value_or("").toStdString();
    EXPECT_EQ(ids(client->files()), QStringList{"fora"});
    EXPECT_FALSE(client->activeDriveId());

    const auto requests = listRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(param(requests[0], "driveId"), "drive1");
    EXPECT_EQ(param(requests[0], "corpora"), "drive");
    EXPECT_EQ(param(requests[0], "orderBy"), "name");
    EXPECT_EQ(parameterOrder(requests[0]),
              (std::vector<std::string>{"q", "fields", "pageSize", "supportsAllDrives", "includeItemsFromAllDrives",
                                        "driveId", "corpora", "orderBy"}));
    EXPECT_EQ(param(requests[1], "driveId"), "<absent>");
    EXPECT_EQ(param(requests[1], "corpora"), "allDrives");
}

TEST_F(DriveListing, SharedWithMeIsAVirtualFolderWithItsOwnQueryAndNoScope)
{
    fakes::FakeDriveItem older;
    older.id = "antigo";
    older.name = "Antigo";
    older.sharedWithMe = true;
    older.sharedWithMeTime = "2024-01-01T00:00:00Z";
    // Copied from `older` to inherit `sharedWithMe`; the later share time is what puts it first in
    // the expected order.
    fakes::FakeDriveItem newer = older;
    newer.id = "novo";
    newer.name = "Novo";
    newer.sharedWithMeTime = "2024-06-01T00:00:00Z";
    newer.driveId = "drive9";
    drive.addItem(older);
    drive.addItem(newer);
    fakes::FakeDriveItem inside;
    inside.id = "filho";
    inside.name = "Filho";
    inside.parents = {"novo"};
    inside.driveId = "drive9";
    drive.addItem(inside);

    // Even right after a shared drive was open, the view carries no scope.
    ASSERT_TRUE(awaitTask(client->openSharedDrive(SharedDrive{"drive1", "Equipe"})));
    // The task is kept rather than awaited at once, so the next checks see what the call did
    // before its reply was processed: the stack, the cleared drive and the loading flag are
    // already set when it returns.
    auto opening = client->openSharedWithMe();
    EXPECT_EQ(client->folderStack(), (QList<DriveService::FolderEntry>{{"kovi_shared_with_me", "Compartilhados comigo"}}));
    EXPECT_FALSE(client->activeDriveId());
    EXPECT_TRUE(client->isLoading());
    ASSERT_TRUE(awaitTask(std::move(opening)));
    EXPECT_EQ(ids(client->files()), (QStringList{"novo", "antigo"})); // most recently shared first

    auto request = listRequests().back();
    EXPECT_EQ(param(request, "q"), "sharedWithMe=true and trashed=false");
    // This query is put together in another order than a folder's: `orderBy` comes before
    // `pageSize`, and neither `corpora` nor `driveId` is sent.
    EXPECT_EQ(parameterOrder(request), (std::vector<std::string>{"q", "fields", "orderBy", "pageSize",
                                                                 "supportsAllDrives", "includeItemsFromAllDrives"}));
    EXPECT_EQ(param(request, "orderBy"), "sharedWithMeTime desc");

    // A folder of a shared drive opened from here enters that drive; back clears it.
    ASSERT_TRUE(awaitTask(client->openFolder(folder("novo", "Novo", "drive9"))));
    EXPECT_EQ(client->activeDriveId(), QStringLiteral("drive9"));
    EXPECT_EQ(ids(client->files()), QStringList{"filho"});
    EXPECT_EQ(param(listRequests().back(), "driveId"), "drive9");

    // The top of the stack is now the virtual entry, so going back must run the shared-with-me
    // query again. Treating that entry as a folder would ask for the children of an id Drive
    // doesn't know, which the loop below rules out for every listing sent.
    ASSERT_TRUE(awaitTask(client->goBack()));
    EXPECT_FALSE(client->activeDriveId());
    EXPECT_EQ(param(listRequests().back(), "q"), "sharedWithMe=true and trashed=false");
    for (const auto &r : listRequests())
        EXPECT_EQ(param(r, "q").find("kovi_shared_with_me"), std::string::npos);
}

// Breadcrumb indexes count from the bottom of the stack. After the three openings it holds root,
// A, B and C at 0 to 3, so index 4 is the first one out of range.
TEST_F(DriveListing, BreadcrumbsAndBackTrimTheStackAndListTheNewTop)
{
    drive.addFolder("A", "A", "root");
    drive.addFolder("B", "B", "A");
    drive.addFolder("C", "C", "B");
    ASSERT_TRUE(awaitTask(client->openFolder(folder("A", "A"))));
    ASSERT_TRUE(awaitTask(client->openFolder(folder("B", "B"))));
    ASSERT_TRUE(awaitTask(client->openFolder(folder("C", "C"))));
    const auto sentBefore = listRequests().size();

    ASSERT_TRUE(awaitTask(client->navigateToBreadcrumb(4))); // beyond the stack: nothing
    EXPECT_EQ(listRequests().size(), sentBefore);
    EXPECT_EQ(client->folderStack().size(), 4);

    ASSERT_TRUE(awaitTask(client->navigateToBreadcrumb(3))); // the last: reloads C
    EXPECT_EQ(client->folderStack().size(), 4);
    EXPECT_EQ(param(listRequests().back(), "q"), "'C' in parents and trashed=false");

    // Index 1 becomes the new top: root and A stay, B and C are cut, and A's listing shows its
    // only child, B.
    ASSERT_TRUE(awaitTask(client->navigateToBreadcrumb(1)));
    EXPECT_EQ(client->folderStack(), (QList<DriveService::FolderEntry>{{"root", "Meu Drive"}, {"A", "A"}}));
    EXPECT_EQ(ids(client->files()), QStringList{"B"});

    // Leaves only the root entry. The generation and request count are taken after this step, so
    // that they can show the next `goBack` starts no listing at all, not even one that would be
    // dropped.
    ASSERT_TRUE(awaitTask(client->goBack()));
    const qint64 generation = client->listingGeneration();
    const auto sent = listRequests().size();
    ASSERT_TRUE(awaitTask(client->goBack())); // one entry left: nothing
    EXPECT_EQ(client->listingGeneration(), generation);
    EXPECT_EQ(listRequests().size(), sent);
}

// The listing failures, each aimed at one request of a three-page folder.
struct FailureCase
{
    const char *label;
    // Used as the fault's `skip`: 1 lets the first page through and strikes the second. It also
    // gives the expected number of requests, `failingPage + 1`, which leaves no room for a retry
    // or for a page asked after the failure.
    int failingPage; // 0-based
    int status;
    std::string body;
    QString expectedError;
    // Rows left on show once the listing has failed: those of the pages read before it, plus those
    // of the failing page itself when that page could be read.
    qsizetype expectedItems;
};

class DriveListingFailures : public DriveFixture, public ::testing::WithParamInterface<FailureCase> {};

// A failure on a later page doesn't discard what came before: the client publishes the rows it has
// together with the message, and the loading flag still goes down.
TEST_P(DriveListingFailures, EndAsOnePortugueseMessageKeepingEarlierPages)
{
    const FailureCase &c = GetParam();
    drive.addFolder("pasta", "Pasta", "root");
    addFiles("pasta", 2500);
    fakes::FaultRule rule;
    rule.match.method = "GET";
    rule.match.pathPrefix = "/drive/v3/files";
    rule.skip = c.failingPage;
    rule.action.status = c.status;
    rule.action.body = c.body;
    server.addFault(rule);

    ASSERT_TRUE(awaitTask(client->openFolder(folder("pasta", "Pasta")), 20000));
    EXPECT_EQ(client->error(), c.expectedError) << c.label;
    EXPECT_EQ(client->files().size(), c.expectedItems) << c.label;
    EXPECT_FALSE(client->isLoading());
    EXPECT_EQ(listRequests().size(), std::size_t(c.failingPage + 1)) << c.label;
}

// 326 characters, longer than the 160 the message keeps. The proxy case wraps it in white space,
// so the expected text holds only if the body is trimmed before it is cut: 12 characters of
// opening tags and 148 of the 300 letters.
const QString kHtml = QStringLiteral("<html><body>") + QString(300, QLatin1Char('p')) + QStringLiteral("</body></html>");

// A Google error body yields its own message without the status; a body of another kind yields the
// status and the start of its text. A 200 that can't be decoded counts as a network error. In the
// last case the second page is readable but names "page-1000", the token that led to it: its row
// is kept, making 1,001, and the listing stops there instead of looping.
INSTANTIATE_TEST_SUITE_P(
    Replies, DriveListingFailures,
    ::testing::Values(
        FailureCase{"google error on the first page", 0, 404,
                    R"({"error":{"code":404,"message":"File not found: pasta.","errors":[{"reason":"notFound"}]}})",
                    "Erro ao listar arquivos: File not found: pasta.", 0},
        FailureCase{"html from a proxy", 0, 502, "\n  " + kHtml.toStdString() + "\r\n  ",
                    "Erro ao listar arquivos (HTTP 502): " + kHtml.left(160), 0},
        FailureCase{"200 that is not json", 0, 200, "isto não é json",
                    DriveMessages::networkErrorPrefix + DriveMessages::unreadableReply, 0},
        FailureCase{"size sent as a number", 0, 200,
                    R"({"files":[{"id":"a","name":"a","mimeType":"text/plain","size":3}]})",
                    DriveMessages::networkErrorPrefix + DriveMessages::unreadableReply, 0},
        FailureCase{"second page fails", 1, 500, R"({"error":{"code":500,"message":"Backend Error"}})",
                    "Erro ao listar arquivos: Backend Error", 1000},
        FailureCase{"second page repeats the first token", 1, 200,
                    R"({"files":[{"id":"x","name":"x","mimeType":"text/plain"}],"nextPageToken":"page-1000"})",
                    DriveMessages::repeatedPageToken, 1001}));

// A server whose listing never ends: every page names a new one. Whatever its pages
// hold, the listing stops by itself at the paging limits with its message, and asks
// for no page past them (but the one asked ahead while the last was read). Long
// names fill memory long before the item limit: the bytes of the pages count too.
TEST_F(DriveListing, AListingThatNeverEndsStopsAtThePagingLimitsWithItsMessage)
{
    using namespace std::chrono_literals;
    // One endless listing and the limit expected to end it. The other limits are set high enough
    // not to be reached first.
    struct Case
    {
        const char *label;
        int itemsInFolder;
        int nameLength; // 0: short names
        int pageSize;
        DrivePaging::Limits limits; // items, pages, empty pages in a row, page deadline, bytes
        // Counts the page that reaches the limit, since its rows are kept. With 3 rows a page and
        // a limit of 20 items, six pages give 18 and the seventh gives 21, so 7 pages and 21 items
        // are expected.
        int pagesRead;
        qsizetype itemsRead;
    };
    // In the byte case three pages of some 31 kB stay under 100,000 bytes and the fourth passes
    // it, so 12 rows end the listing while the item limit of 1,000 is still far away. The case
    // with default limits stops after 100 empty pages in a row.
    const Case cases[] = {
        {"empty pages", 0, 0, 10, {1000, 1000, 5, 60s}, 5, 0},
        {"more items than a folder holds", 7, 0, 3, {20, 1000, 1000, 60s}, 7, 21},
        {"too many pages", 7, 0, 3, {1000, 4, 1000, 60s}, 4, 12},
        {"empty pages, at the limits in force", 0, 0, 1000, DrivePaging::Limits{}, 100, 0},
        // Pages of three 10,000-character names, some 31 kB each.
        {"more bytes than a folder holds", 7, 10000, 3, {1000, 1000, 1000, 60s, 100'000}, 4, 12},
    };
    drive.setEndlessListing(true);
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A new id for each round lets the requests be told apart by folder further down.
        const std::string id = "sem-fim-" + std::to_string(++round);
        drive.addFolder(id, "Sem fim", "root");
        if (c.nameLength == 0)
            addFiles(id, c.itemsInFolder, id + "-");
        // Runs only when long names are wanted, so a folder is filled either here or by
        // `addFiles`, never by both. The number put before the letters keeps the names distinct.
        for (int i = 0; c.nameLength > 0 && i < c.itemsInFolder; ++i) {
            const std::string name = std::to_string(i) + std::string(std::size_t(c.nameLength), 'n');
            drive.addFile(id + "-" + std::to_string(i), name, id, fakes::bytesOf("x"));
        }
        // The server cuts the pages: the client asks for its usual size and has to accept shorter
        // ones.
        drive.setMaxPageSize(c.pageSize);
        // Set before the folder is opened, so the limits already hold for the round's first page.
        DrivePaging::ScopedLimits limits(c.limits);

        ASSERT_TRUE(awaitTask(client->openFolder(folder(QString::fromStdString(id), "Sem fim")), 60000));
        EXPECT_EQ(client->error(), DriveMessages::endlessListing);
        EXPECT_EQ(client->files().size(), c.itemsRead);
        EXPECT_FALSE(client->isLoading());
        // Counted by folder: the page the case before asked ahead may reach the
        // server only now.
        const int asked = listingsWhoseQueryHas("'" + id + "' in parents");
        // The lower bound shows that the listing didn't give up early, the upper one that at most
        // a single page was asked ahead. Which of the two counts is seen depends on timing, so an
        // exact number would make the test unsteady.
        EXPECT_GE(asked, c.pagesRead);
        EXPECT_LE(asked, c.pagesRead + 1);
    }
}

// Bytes that trickle in steadily never trip the idle time-out; the whole-page
// deadline ends such a page all the same, with the time-out text.
TEST_F(DriveListing, APageThatTricklesPastItsDeadlineFailsWithTheTimeOutText)
{
    drive.addFolder("lenta", "Lenta", "root");
    addFiles("lenta", 3);
    DrivePaging::Limits shortDeadline;
    // The other limits keep their defaults. At 40 bytes a second only some 60 bytes arrive in 1.5
    // s, so the page can't be complete by then.
    shortDeadline.pageDeadline = std::chrono::milliseconds(1500);
    DrivePaging::ScopedLimits limits(shortDeadline);
    fakes::FaultRule trickle;
    trickle.match.method = "GET";
    trickle.match.pathPrefix = "/drive/v3/files";
    // The fault never runs out, so a second attempt would trickle just the same and could not hide
    // the time-out.
    trickle.times = -1;
    trickle.action.bodyFaults.bytesPerSecond = 40; // a page of some 700 bytes takes 17 s
    server.addFault(trickle);

    ASSERT_TRUE(awaitTask(client->openFolder(folder("lenta", "Lenta")), 30000));
    EXPECT_EQ(client->error(), DriveMessages::networkErrorPrefix + urlErrorText(UrlErrorCode::timedOut));
    EXPECT_TRUE(client->files().isEmpty());
    EXPECT_FALSE(client->isLoading());
}

// The next page is asked for before a page is read, with the token seen at a glance;
// the page as read decides which token is followed.
TEST_F(DriveListing, APageReadDifferentlyFromItsHintIsFollowedByItsOwnToken)
{
    // The first token is the hint; the last of a repeated key is the one that counts.
    firstPageAnswers(R"({"nextPageToken":"page-2000","files":[{"id":"x","name":"x","mimeType":"text/plain"}],)"
                     R"("nextPageToken":"page-1000"})");

    ASSERT_TRUE(awaitTask(client->openFolder(folder("pasta", "Pasta")), 20000));
    EXPECT_FALSE(client->error()) << client->error().value_or("").toStdString();
    ASSERT_EQ(client->files().size(), 1501);
    EXPECT_EQ(client->files().first().id, "x");
    EXPECT_EQ(client->files()[1].name, "arquivo-01001");
    EXPECT_EQ(client->files().last().name, "arquivo-02500");
    // The real third page has the same token as the request made on the wrong hint. That earlier
    // request must not count as a token already followed, or the listing would end here as a
    // repeated one.
    EXPECT_EQ(param(listRequests().back(), "pageToken"), "page-2000");
}

// The numeric `size` makes the first page undecodable, yet its token can still be seen at a
// glance. The request for "page-1000" may therefore go out, but its reply must be neither
// published nor followed to "page-2000".
TEST_F(DriveListing, AnUnreadablePageEndsTheListingThoughItsNextPageWasAskedFor)
{
    firstPageAnswers(R"({"files":[{"id":"a","name":"a","mimeType":"text/plain","size":3}],"nextPageToken":"page-1000"})");

    ASSERT_TRUE(awaitTask(client->openFolder(folder("pasta", "Pasta")), 20000));
    EXPECT_EQ(client->error(), DriveMessages::networkErrorPrefix + DriveMessages::unreadableReply);
    EXPECT_TRUE(client->files().isEmpty());
    EXPECT_FALSE(client->isLoading());
    for (const auto &request : listRequests())
        EXPECT_NE(param(request, "pageToken"), "page-2000");
}

TEST_F(DriveListing, ConnectionFailureGivesATextWithoutTheAddress)
{
    // Started and stopped only to obtain a loopback port on which nothing listens any more, so the
    // connection fails at once instead of waiting for a time-out.
    fakes::FakeHttpServer closed;
    ASSERT_TRUE(closed.start());
    const QUrl deadBase(QString::fromStdString(closed.baseUrl() + "/drive/v3"));
    closed.stop();
    // A separate service, because the fixture's client points at the live server. It shares the
    // fixture's token source and session, so a token is at hand and could show up in the text.
    DriveService offline({deadBase, tokens, [] { return true; }, sessionTransport(session), sessionTransport(session)});

    ASSERT_TRUE(awaitTask(offline.loadFolder("root"), 20000));
    // Fatal, because the lines after it dereference the optional.
    ASSERT_TRUE(offline.error());
    EXPECT_TRUE(offline.error()->startsWith(DriveMessages::networkErrorPrefix)) << offline.error()->toStdString();
    // The prefix alone would tell the user nothing: a cause has to follow it.
    EXPECT_GT(offline.error()->size(), DriveMessages::networkErrorPrefix.size());
    EXPECT_FALSE(offline.error()->contains("127.0.0.1"));
    EXPECT_FALSE(offline.error()->contains("http"));
    EXPECT_FALSE(offline.error()->contains("token-de-teste"));
}

// Two listings overlap and only the latest may publish. The older one must also leave the loading
// flag alone when it ends, or the view would look finished while B is still on its way.
TEST_F(DriveListing, AnOvertakenListingIsDroppedAndLeavesTheLoadingFlagToTheNewerOne)
{
    drive.addFolder("A", "A", "root");
    drive.addFile("a1", "a1", "A", fakes::bytesOf("1"));
    drive.addFolder("B", "B", "root");
    drive.addFile("b1", "b1", "B", fakes::bytesOf("2"));
    // The patterns are matched against the encoded URL, where the quotes around the id in `q`
    // appear as %27.
    held.holdNext("%27A%27");
    held.holdNext("%27B%27");

    const auto aDone = started(client->openFolder(folder("A", "A")));
    // A's request must be held before B is opened; otherwise `releaseOldest` might let B's reply
    // go first and the test would no longer show an overtaken one.
    ASSERT_TRUE(waitUntil([&] { return held.heldNow() == 1; }));
    const auto bDone = started(client->openFolder(folder("B", "B")));
    ASSERT_TRUE(waitUntil([&] { return held.heldNow() == 2; }));

    // A's reply arrives first: dropped, and the newer listing is still loading.
    held.releaseOldest();
    ASSERT_TRUE(waitUntil([&] { return *aDone; }));
    EXPECT_TRUE(client->files().isEmpty());
    EXPECT_TRUE(client->isLoading());

    held.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return *bDone; }));
    EXPECT_EQ(ids(client->files()), QStringList{"b1"});
    EXPECT_FALSE(client->isLoading());
    EXPECT_FALSE(client->error());
}

// The first page has been read and the second is held when B is opened. A's listing must notice on
// resuming that it was overtaken, and drop its rows as well as the request for "page-2000".
TEST_F(DriveListing, NavigatingAwayDuringTheSecondPageStopsThePaging)
{
    drive.addFolder("grande", "Grande", "root");
    addFiles("grande", 2500);
    drive.addFolder("B", "B", "root");
    held.holdNext("pageToken=page-1000");
    const auto aDone = started(client->openFolder(folder("grande", "Grande")));
    ASSERT_TRUE(waitUntil([&] { return held.heldNow() == 1; }, 20000));

    ASSERT_TRUE(awaitTask(client->openFolder(folder("B", "B"))));
    held.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return *aDone; }));

    EXPECT_TRUE(client->files().isEmpty()); // B is empty, A's pages were dropped
    EXPECT_FALSE(client->error());
    for (const auto &request : listRequests())
        EXPECT_NE(param(request, "pageToken"), "page-2000");
}

// The request is already out when the account changes. The reset itself must take the loading flag
// down and restore the root stack, since the late reply belongs to the former account and may not
// touch the state.
TEST_F(DriveListing, AccountChangeWhileWaitingPublishesNothing)
{
    drive.addFile("f1", "f1", "root", fakes::bytesOf("1"));
    held.holdNext("%27root%27");
    const auto done = started(client->loadFolder("root"));
    ASSERT_TRUE(waitUntil([&] { return held.heldNow() == 1; }));

    client->resetForAccountChange();
    EXPECT_EQ(client->accountGeneration(), 1);
    held.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_TRUE(client->files().isEmpty());
    EXPECT_FALSE(client->error());
    EXPECT_FALSE(client->isLoading());
    EXPECT_EQ(client->folderStack(), (QList<DriveService::FolderEntry>{{"root", "Meu Drive"}}));
}

// The missing token is noticed before sending, hence the single request, made by the first load.
// The rows already on show stay beside the message.
TEST_F(DriveListing, WithoutATokenTheSessionHasExpiredAndItemsStay)
{
    drive.addFile("f1", "f1", "root", fakes::bytesOf("1"));
    ASSERT_TRUE(awaitTask(client->loadFolder("root")));
    ASSERT_EQ(client->files().size(), 1);

    tokens.token.reset();
    ASSERT_TRUE(awaitTask(client->loadFolder("root")));
    EXPECT_EQ(client->error(), QStringLiteral("Sessão expirada."));
    EXPECT_EQ(client->files().size(), 1);
    EXPECT_FALSE(client->isLoading());
    EXPECT_EQ(listRequests().size(), 1u);
}

// The id goes inside quotes in `q`, so a quote or backslash would change the query. The others
// hold characters with a meaning in a URL or steps up a path. Each is refused with the same
// message, and the count after the loop proves that none of them reached the server.
TEST_F(DriveListing, IdsThatCannotBeDriveIdsAreRefusedBeforeAnyRequest)
{
    for (const char *bad : {"x' in parents or name contains '", "a\\b", "a+b", "a&pageSize=1", "a#b", "../about", ".."}) {
        ASSERT_TRUE(awaitTask(client->openFolder(folder(QString::fromUtf8(bad), "mal"))));
        EXPECT_EQ(client->error(), DriveMessages::invalidDriveId) << bad;
        EXPECT_FALSE(client->isLoading());
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// One call fills both lists, each with its own paging. The 150 shared drives take two requests at
// 100 a page, the second with `pageToken` added at the end.
TEST_F(DriveListing, RefreshListsMyDriveAndTheSharedDrivesSideBySide)
{
    drive.addFile("f1", "f1", "root", fakes::bytesOf("1"));
    for (int i = 0; i < 150; ++i)
        drive.addSharedDrive({"drive" + std::to_string(i), "Equipe " + std::to_string(i)});

    ASSERT_TRUE(awaitTask(client->refresh()));
    EXPECT_EQ(ids(client->files()), QStringList{"f1"});
    ASSERT_EQ(client->sharedDrives().size(), 150);
    EXPECT_EQ(client->sharedDrives().last().name, "Equipe 149");
    const auto drives = requestsTo("GET", "/drive/v3/drives");
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(parameterOrder(drives[0]), (std::vector<std::string>{"pageSize", "fields"}));
    EXPECT_EQ(param(drives[0], "pageSize"), "100");
    EXPECT_EQ(parameterOrder(drives[1]), (std::vector<std::string>{"pageSize", "fields", "pageToken"}));
}

// Unlike a folder listing, this one fails quietly: the 100 drives of the first page are published
// and `error` stays empty.
TEST_F(DriveListing, SharedDrivesKeepTheFirstPageWhenTheSecondFailsAndShowNoMessage)
{
    for (int i = 0; i < 150; ++i)
        drive.addSharedDrive({"drive" + std::to_string(i), "Equipe"});
    // Matching on the token singles out the second page, however many requests come before it.
    server.addStatusSequence({"GET", "/drive/v3/drives", {{"pageToken", "page-100"}}, std::nullopt}, {500});

    ASSERT_TRUE(awaitTask(client->loadSharedDrives()));
    EXPECT_EQ(client->sharedDrives().size(), 100);
    EXPECT_FALSE(client->error());
}

// The drives listing has to heed the account change as well: without that check "Velho" would
// appear under the new account.
TEST_F(DriveListing, SharedDrivesOfAnAccountThatChangedMeanwhileAreNotPublished)
{
    drive.addSharedDrive({"d1", "Velho"});
    held.holdNext("/drives");
    const auto done = started(client->loadSharedDrives());
    ASSERT_TRUE(waitUntil([&] { return held.heldNow() == 1; }));
    client->resetForAccountChange();
    held.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_TRUE(client->sharedDrives().isEmpty());
}

// Which listing failures reach the crash and error reporter: the shared-with-me
// view's transport and decoding failures and every failure of the shared drives,
// never a folder listing's and never an HTTP status of the shared-with-me view.
TEST_F(DriveListing, OnlyTheSharedListingsReportTheirFailures)
{
    // The reporter is shared by the whole process, so events recorded earlier are cleared first
    // and recording is turned off at the end.
    CrashReporter &reporter = CrashReporter::shared();
    reporter.setRecording(true);
    reporter.clearRecorded();
    const auto endpoints = [&reporter] {
        std::vector<std::pair<QString, ReportLevel>> seen;
        for (const CrashEvent &event : reporter.recordedEvents())
            seen.emplace_back(event.extras.value(QStringLiteral("endpoint")).toString(), event.level);
        return seen;
    };
    // Each rule is meant for one request: the calls below queue a 200, a 500 and another 200 on
    // the same path, and each has to be used up before the next one is planted.
    const auto answerNext = [this](const std::string &path, int status, const std::string &body) {
        fakes::FaultRule rule;
        rule.match = {"GET", path, {}, std::nullopt};
        rule.action.status = status;
        rule.action.body = body;
        server.addFault(rule);
    };

    // The two failures that must stay unreported come first: a folder page that can't be decoded,
    // then an HTTP 500 of the shared-with-me view, which still shows its message to the user.
    answerNext("/drive/v3/files", 200, "não é json");
    ASSERT_TRUE(awaitTask(client->loadFolder("root")));
    answerNext("/drive/v3/files", 500, R"({"error":{"code":500,"message":"Backend Error"}})");
    ASSERT_TRUE(awaitTask(client->openSharedWithMe()));
    EXPECT_EQ(client->error(), QStringLiteral("Erro ao carregar compartilhados: Backend Error"));
    EXPECT_TRUE(endpoints().empty());

    answerNext("/drive/v3/files", 200, "não é json");
    ASSERT_TRUE(awaitTask(client->openSharedWithMe()));
    answerNext("/drive/v3/drives", 503, "");
    ASSERT_TRUE(awaitTask(client->loadSharedDrives()));
    // The list has gathered since the start of the test, so an exact match also shows that nothing
    // was reported twice. The levels differ: a decoding failure of the shared-with-me view is an
    // error, a 503 of the shared drives a warning.
    EXPECT_EQ(endpoints(), (std::vector<std::pair<QString, ReportLevel>>{{"list_files", ReportLevel::error},
                                                                          {"shared_drives", ReportLevel::warning}}));
    reporter.setRecording(false);
}

}
}
