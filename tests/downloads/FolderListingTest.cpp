// Listing a Drive folder tree for a folder download, against the loopback fake
// Drive over real libcurl: pages, retries, repeated page tokens, resource keys,
// folders with two parents, colliding and hostile names.
#include "DownloadManagerFixture.h"
#include "downloads/engine/DownloadErrors.h"
#include "downloads/folder/FolderListing.h"
#include "drive/DriveMessages.h"
#include "drive/DrivePaging.h"
#include "drive/DriveTransport.h"
#include "support/AwaitTask.h"

#include <QElapsedTimer>
#include <QUrlQuery>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <set>

namespace kovi::test {
namespace {

using FolderListing::Plan;

// Each test builds a folder tree in the fake Drive, runs the listing code to its end through the
// session's own HTTP client, then checks both the result and the requests the server recorded. Two
// entry points are used: one lists a single folder with its pages joined, the other walks a tree
// into a plan of folders and files. The server's record grows for as long as a test runs, so tests
// with several cases note its size first and compare the difference. Waits between retries go to a
// manual sleeper, which lets a test read their lengths without spending the time.
class FolderListingTest : public DownloadManagerFixture {
protected:
    DriveTransport transport() { return sessionTransport(session->http()); }

    // Walks the tree from root and blocks for up to 30 seconds. A timeout leaves the optional
    // empty: the expectation marks the test as failed, and a cancellation failure is returned so
    // that callers can still look at the result without reading an empty optional. A test that
    // expects a failure should therefore check its case or code too.
    DownloadResult<Plan> list(const QString &root, FolderListing::ResourceKeys keys = {})
    {
        std::optional<DownloadResult<Plan>> plan = awaitTask(
            FolderListing::listFolderRecursively(root, QString(), QStringLiteral("token-valido"), keys, transport(), {}),
            30000);
        EXPECT_TRUE(plan.has_value());
        return plan.value_or(DownloadResult<Plan>::failure(PlatformError::cancellation()));
    }

    // Reads one folder without going into its subfolders, following page tokens until the listing
    // ends. No resource keys are passed. A timeout is turned into a cancellation failure, as in
    // list().
    DownloadResult<QList<DriveFile>> page(const QString &folder)
    {
        std::optional<DownloadResult<QList<DriveFile>>> files =
            awaitTask(FolderListing::fetchFolderPage(folder, QStringLiteral("token-valido"), {}, transport(), {}), 30000);
        EXPECT_TRUE(files.has_value());
        return files.value_or(DownloadResult<QList<DriveFile>>::failure(PlatformError::cancellation()));
    }

    // Keeps the requests whose path is exactly the files endpoint, in the order the server
    // recorded them. The result is a copy covering the whole test so far, so later requests need a
    // new call.
    std::vector<fakes::RecordedRequest> listings() const
    {
        std::vector<fakes::RecordedRequest> found;
        for (const fakes::RecordedRequest &request : server.requests()) {
            if (request.path == "/drive/v3/files")
                found.push_back(request);
        }
        return found;
    }

    // Joins each entry's folder and name with a slash, leaving the slash out for files at the top.
    // Being a set, it drops both order and duplicates, so it suits membership checks but cannot
    // show that a path was planned twice.
    static std::set<std::string> paths(const Plan &plan)
    {
        std::set<std::string> out;
        for (const FolderListing::Entry &entry : plan.entries)
            out.insert((entry.relPath.isEmpty() ? entry.localName : entry.relPath + "/" + entry.localName).toStdString());
        return out;
    }
};

TEST(FolderListingKeys, HeaderValueIsSortedByIdAndJoinedWithoutSpaces)
{
    // No keys gives no value rather than an empty text, which lets the caller leave the header
    // out.
    EXPECT_FALSE(FolderListing::resourceKeysHeaderValue({}).has_value());
    FolderListing::ResourceKeys keys;
    // The ids go in against alphabetical order, so the expected text cannot come from insertion
    // order by luck.
    keys.insert(QStringLiteral("zeta"), QStringLiteral("k2"));
    keys.insert(QStringLiteral("alfa"), QStringLiteral("k1"));
    EXPECT_EQ(FolderListing::resourceKeysHeaderValue(keys), QStringLiteral("alfa/k1,zeta/k2"));
}

TEST_F(FolderListingTest, ABigFolderTakesThreePagesInOrder)
{
    drive.addFolder("grande", "Grande", "root");
    // At 1000 files a page, 2500 files make pages of 1000, 1000 and 500, hence the three requests
    // expected below.
    for (int i = 0; i < 2500; ++i)
        drive.addFile("g" + std::to_string(i), "f" + std::to_string(i), "grande", fakes::bytesOf("x"));
    DownloadResult<QList<DriveFile>> files = page(QStringLiteral("grande"));
    ASSERT_TRUE(files.ok());
    ASSERT_EQ(files.value->size(), 2500);
    // The first and last ids, together with the count, show that the pages were appended in the
    // order they arrived.
    EXPECT_EQ(files.value->first().id, QStringLiteral("g0"));
    EXPECT_EQ(files.value->last().id, QStringLiteral("g2499"));
    const auto requests = listings();
    ASSERT_EQ(requests.size(), 3u);
    // The first request has no token to send; each later one must carry the token from the page
    // before it.
    EXPECT_FALSE(requests[0].params.count("pageToken"));
    EXPECT_TRUE(requests[1].params.count("pageToken"));
    EXPECT_TRUE(requests[2].params.count("pageToken"));
    EXPECT_EQ(requests[0].params.find("q")->second, "'grande' in parents and trashed=false");
    // Drive returns only the fields named here. Without nextPageToken the listing would stop after
    // one page, and without resourceKey the keys of subfolders could not be passed on.
    EXPECT_EQ(requests[0].params.find("fields")->second,
              "nextPageToken,files(id,name,mimeType,size,modifiedTime,md5Checksum,resourceKey)");
    EXPECT_EQ(requests[0].params.find("pageSize")->second, "1000");
    EXPECT_EQ(requests[0].params.find("includeItemsFromAllDrives")->second, "true");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-valido");
    // This listing was given no keys, so the header must be absent.
    EXPECT_FALSE(requests[0].hasHeader("X-Goog-Drive-Resource-Keys"));
}

TEST_F(FolderListingTest, StatusesAreRetriedOrNotByClass)
{
    drive.addFolder("p", "P", "root");
    drive.addFile("a", "a.txt", "p", fakes::bytesOf("a"));
    // The request count includes the first attempt. A finalStatus of 0 marks a case that succeeds,
    // where the field is not read.
    struct Case {
        const char *label;
        std::vector<int> statuses;
        bool succeeds;
        std::size_t requests;
        int finalStatus;
    };
    // Three attempts are the limit: two 429 answers still leave one for success, while three 503
    // answers use them up and the last status is reported. A 403 is tried again, but 404 and 400
    // end the listing at the first answer.
    const Case cases[] = {
        {"429 twice then 200", {429, 429}, true, 3, 0},
        {"503 three times", {503, 503, 503}, false, 3, 503},
        {"403 once", {403}, true, 2, 0},
        {"404 is final", {404}, false, 1, 404},
        {"400 is final", {400}, false, 1, 400},
    };
    for (const Case &c : cases) {
        // Clears what an earlier case may have left queued, so that a leftover status cannot
        // answer this case's requests.
        server.clearFaults();
        const std::size_t before = listings().size();
        const std::size_t sleepsBefore = sleeper.requests().size();
        // Each queued status answers one request; once they run out, the fake Drive answers
        // normally. That is how the first case gets its 200 on the third request.
        server.queueStatuses(c.statuses, {}, "/drive/v3/files");
        DownloadResult<QList<DriveFile>> files = page(QStringLiteral("p"));
        EXPECT_EQ(files.ok(), c.succeeds) << c.label;
        EXPECT_EQ(listings().size() - before, c.requests) << c.label;
        if (!c.succeeds) {
            // Stops here if there is no error, because the next lines read through it.
            ASSERT_TRUE(files.error) << c.label;
            EXPECT_EQ(files.error->typeName, DownloadHTTPStatusError::typeName) << c.label;
            EXPECT_EQ(files.error->code, c.finalStatus) << c.label;
        }
        // Three requests have two waits between them, 1 s and then 2 s. The indexes start at
        // sleepsBefore because the sleeper also keeps the waits of earlier cases.
        if (c.requests == 3) {
            const std::vector<ManualSleeper::Request> waits = sleeper.requests();
            ASSERT_EQ(waits.size() - sleepsBefore, 2u) << c.label;
            EXPECT_EQ(waits[sleepsBefore].duration, std::chrono::seconds(1)) << c.label;
            EXPECT_EQ(waits[sleepsBefore + 1].duration, std::chrono::seconds(2)) << c.label;
        }
    }
}

TEST_F(FolderListingTest, RepeatedPageTokensAndBadBodiesEndTheListing)
{
    fakes::FakeHttpServer scripted;
    // The handler runs on the HTTP server's thread while the test swaps the bodies between cases,
    // so both sides take this lock.
    std::mutex mutex;
    std::vector<std::string> bodies;
    std::size_t served = 0;
    scripted.server().Get("/drive/v3/files", [&](const httplib::Request &, httplib::Response &response) {
        std::lock_guard lock(mutex);
        // Once the script runs out its last body is repeated, so a listing that asks too often
        // still gets an answer. The list must hold at least one body before a request arrives:
        // with none, size() - 1 wraps around and index 0 is read from an empty vector.
        response.set_content(bodies[std::min(served, bodies.size() - 1)], "application/json");
        ++served;
    });
    ASSERT_TRUE(scripted.start());
    // Sends the Google endpoints to the scripted server, which must be running first because its
    // base URL is needed. From here on page() talks to it and not to the fixture's fake Drive.
    GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(QString::fromStdString(scripted.baseUrl()))));
    const std::string file = R"({"id":"x","name":"x","mimeType":"text/plain"})";
    struct Case {
        const char *label;
        std::vector<std::string> bodies;
        QString caseName;
    };
    // In the second case the tokens run A, B, A, so comparing a token only with the one just
    // before it would miss the loop. The first case already holds a file from page one, yet the
    // whole listing must fail. The last case is valid JSON but gives the size as a number, where
    // the parser accepts only text.
    const Case cases[] = {
        {"same token again", {R"({"files":[)" + file + R"(],"nextPageToken":"A"})", R"({"files":[],"nextPageToken":"A"})"},
         QStringLiteral("repeatedPageToken")},
        {"back to a token two pages earlier",
         {R"({"files":[],"nextPageToken":"A"})", R"({"files":[],"nextPageToken":"B"})",
          R"({"files":[],"nextPageToken":"A"})"},
         QStringLiteral("repeatedPageToken")},
        {"not a page", {"isto não é json"}, QStringLiteral("invalidResponse")},
        {"size as a number", {R"({"files":[{"id":"x","name":"x","mimeType":"a","size":3}]})"},
         QStringLiteral("invalidResponse")},
    };
    for (const Case &c : cases) {
        {
            // The script and its position change together under the lock, so each case starts from
            // its first body.
            std::lock_guard lock(mutex);
            bodies = c.bodies;
            served = 0;
        }
        DownloadResult<QList<DriveFile>> files = page(QStringLiteral("pasta"));
        ASSERT_FALSE(files.ok()) << c.label;
        EXPECT_EQ(files.error->typeName, DriveFolderListingError::typeName) << c.label;
        EXPECT_EQ(files.error->caseName, c.caseName) << c.label;
    }
    scripted.stop();
}

// A folder whose listing never ends fails the folder download's plan with the
// paging rule's error, whatever its pages hold and whichever limit it meets first:
// nothing is planned from what was read, and no page is asked past the limit.
TEST_F(FolderListingTest, AListingThatNeverEndsFailsThePlan)
{
    using namespace std::chrono_literals;
    drive.setEndlessListing(true);
    // Small pages make the limits cheap to reach and the request counts easy to work out.
    drive.setMaxPageSize(2);
    drive.addFolder("vazia", "Vazia", "root");
    drive.addFolder("cheia", "Cheia", "root");
    drive.addFile("cheia-1", "a.txt", "cheia", fakes::bytesOf("a"));
    drive.addFolder("pastas", "Pastas", "root");
    drive.addFolder("dentro", "Dentro", "pastas");
    struct Case {
        const char *root;
        DrivePaging::Limits limits;
        std::size_t mostRequests;
    };
    // Each case lowers one limit and leaves the other counts at 1000 and the time at a minute, so
    // the lowered one is met first. For "cheia", a limit of 30 with two items a page allows 15
    // requests.
    const Case cases[] = {
        {"vazia", {1000, 1000, 6, 1min}, 6},
        {"cheia", {30, 1000, 1000, 1min}, 15},
        {"pastas", {1000, 8, 1000, 1min}, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.root);
        // Lives for one pass of the loop, so each case runs under its own limits.
        DrivePaging::ScopedLimits limits(c.limits);
        const std::size_t before = listings().size();
        const DownloadResult<Plan> plan = list(QString::fromLatin1(c.root));
        ASSERT_FALSE(plan.ok());
        EXPECT_EQ(plan.error->caseName, QStringLiteral("endlessListing"));
        EXPECT_EQ(plan.error->description, DriveMessages::endlessListing);
        // An upper bound and not an exact count: stopping earlier is allowed, going past the limit
        // is not.
        EXPECT_LE(listings().size() - before, c.mostRequests);
    }
}

TEST_F(FolderListingTest, IdsThatAreNotDriveIdsNeverReachTheQuery)
{
    // The folder id is placed between single quotes in the search query, so a quote in it would
    // end the text early and add conditions of its own. A slash and a null id are refused in the
    // same way.
    for (const QString &id : {QStringLiteral("x' or trashed=true or '"), QStringLiteral("a/b"), QString()}) {
        DownloadResult<QList<DriveFile>> files = page(id);
        ASSERT_FALSE(files.ok());
        EXPECT_EQ(files.error->caseName, QStringLiteral("invalidPageURL"));
    }
    // Checked after all three ids: the refusal must come before a request is sent, not from the
    // server's answer.
    EXPECT_TRUE(listings().empty());
}

TEST_F(FolderListingTest, ATreeBecomesSafeUniquePathsAndEachFolderIsListedOnce)
{
    drive.addFolder("raiz", "Raiz", "root");
    drive.addFolder("docs", "Docs", "raiz");
    drive.addFolder("vazia", "Vazia", "raiz");
    drive.addFolder("fotos", "Fotos", "docs");
    // A folder with two parents in the tree.
    fakes::FakeDriveItem shared;
    shared.id = "comum";
    shared.name = "Comum";
    shared.mimeType = fakes::kDriveFolderMime;
    // "fotos" lies inside "docs", so this folder can be reached as Docs/Comum and as
    // Docs/Fotos/Comum. The plan must keep the first, which is met one level higher.
    shared.parents = {"docs", "fotos"};
    drive.addItem(shared);
    drive.addFile("c1", "dentro.txt", "comum", fakes::bytesOf("c"));
    // These two names differ only in case, which would make them one file on a file system that
    // ignores case.
    drive.addFile("f1", "Foto.jpg", "raiz", fakes::bytesOf("1"));
    drive.addFile("f2", "foto.jpg", "raiz", fakes::bytesOf("2"));
    drive.addFile("f3", "Docs", "raiz", fakes::bytesOf("3")); // a file named like a folder
    fakes::FakeDriveItem sheet;
    sheet.id = "plano";
    sheet.name = "Plano";
    // A Google spreadsheet has no bytes of its own to download and is exported, which is why the
    // plan is expected to name it Plano.xlsx.
    sheet.mimeType = "application/vnd.google-apps.spreadsheet";
    sheet.parents = {"docs"};
    drive.addItem(sheet);
    // Three hostile shapes follow: a file named as the parent folder, a file name holding a path,
    // and a folder whose name climbs two levels and has a file inside.
    drive.addFile("mal1", "..", "raiz", fakes::bytesOf("m"));
    drive.addFile("mal2", "../../fora.txt", "raiz", fakes::bytesOf("m"));
    fakes::FakeDriveItem evilFolder;
    evilFolder.id = "malpasta";
    evilFolder.name = "../..";
    evilFolder.mimeType = fakes::kDriveFolderMime;
    evilFolder.parents = {"raiz"};
    drive.addItem(evilFolder);
    drive.addFile("mal3", "x.txt", "malpasta", fakes::bytesOf("m"));

    DownloadResult<Plan> plan = list(QStringLiteral("raiz"));
    ASSERT_TRUE(plan.ok());
    // c1, f1, f2, f3, plano, mal1, mal2 and mal3 make eight. Hostile names are changed rather than
    // dropped, and the file in the shared folder counts once.
    EXPECT_EQ(plan.value->entries.size(), 8u);
    for (const FolderListing::Entry &entry : plan.value->entries) {
        EXPECT_FALSE(entry.localName.contains(QLatin1Char('/'))) << entry.localName.toStdString();
        EXPECT_NE(entry.localName, QStringLiteral(".."));
        // Empty parts are skipped because files at the top have an empty relPath.
        for (const QString &part : entry.relPath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            EXPECT_NE(part, QStringLiteral("..")) << entry.relPath.toStdString();
    }
    const std::set<std::string> files = paths(*plan.value);
    // The folder and the file named "Docs" cannot both keep that name, and the test does not fix
    // which one changes. It looks up the name the folder really got and builds the later paths
    // from it.
    std::string docs;
    for (const QString &folder : plan.value->folders) {
        if (!folder.contains(QLatin1Char('/')) && folder.startsWith(QStringLiteral("Docs")))
            docs = folder.toStdString();
    }
    ASSERT_FALSE(docs.empty());
    EXPECT_TRUE(files.count(docs + "/Plano.xlsx"));
    EXPECT_TRUE(files.count(docs + "/Comum/dentro.txt"));
    // Matches the ending under either parent, so a second copy below Fotos would raise the count
    // to 2.
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [](const std::string &path) { return path.find("Comum/dentro.txt") != std::string::npos; }),
              1);
    // Foto.jpg and foto.jpg, and the folder Docs and the file Docs, never share a name.
    std::set<std::string> folded;
    for (const FolderListing::Entry &entry : plan.value->entries) {
        if (entry.relPath.isEmpty()) {
            // insert() reports false when the lowercased name is already there, which is how a
            // clash at the top level shows up.
            EXPECT_TRUE(folded.insert(entry.localName.toLower().toStdString()).second) << entry.localName.toStdString();
        }
    }
    EXPECT_FALSE(folded.count(QString::fromStdString(docs).toLower().toStdString()));
    EXPECT_TRUE(plan.value->folders.contains(QStringLiteral("Vazia")));
    EXPECT_TRUE(plan.value->folders.contains(QString::fromStdString(docs) + QStringLiteral("/Comum")));
    // In sorted order a folder's path comes before the paths inside it, for example "Docs" before
    // "Docs/Comum".
    EXPECT_TRUE(std::is_sorted(plan.value->folders.begin(), plan.value->folders.end()));
    // raiz, docs, vazia, malpasta, fotos, comum: six folders, each listed once.
    std::multiset<std::string> listed;
    // A multiset keeps repeats, so listing "comum" through both parents would give seven entries
    // instead of six.
    for (const fakes::RecordedRequest &request : listings())
        listed.insert(request.params.find("q")->second);
    EXPECT_EQ(listed.size(), 6u);
    EXPECT_EQ(listed.count("'comum' in parents and trashed=false"), 1u);
}

TEST_F(FolderListingTest, ResourceKeysAreInheritedDownTheTree)
{
    drive.addFolder("raiz", "Raiz", "root").resourceKey = "kr";
    fakes::FakeDriveItem sub;
    sub.id = "sub";
    sub.name = "Sub";
    sub.mimeType = fakes::kDriveFolderMime;
    sub.parents = {"raiz"};
    // The caller does not pass this key; the walk has to pick it up from the listing of "raiz".
    sub.resourceKey = "ks";
    drive.addItem(sub);
    drive.addFile("a", "a.txt", "sub", fakes::bytesOf("a"));
    FolderListing::ResourceKeys keys;
    // The root's key has to come from the caller, as no listing above it was read.
    keys.insert(QStringLiteral("raiz"), QStringLiteral("kr"));
    DownloadResult<Plan> plan = list(QStringLiteral("raiz"), keys);
    ASSERT_TRUE(plan.ok());
    std::map<std::string, std::string> sent;
    // Keyed by query, so each folder's header can be checked whatever order the requests came in.
    // A folder that was not asked for reads back as an empty text and fails the comparison.
    for (const fakes::RecordedRequest &request : listings())
        sent[request.params.find("q")->second] = request.header("X-Goog-Drive-Resource-Keys");
    EXPECT_EQ(sent["'raiz' in parents and trashed=false"], "raiz/kr");
    // The subfolder's request carries its ancestor's key as well as its own, sorted by id.
    EXPECT_EQ(sent["'sub' in parents and trashed=false"], "raiz/kr,sub/ks");
}

// One slow folder holds back neither the listings after it (a folder starts as
// soon as another ends, not when a batch of four has) nor the order of the plan:
// its files still come right after the folders met before it.
TEST_F(FolderListingTest, ASlowFolderHoldsUpNeitherTheNextListingsNorThePlanOrder)
{
    drive.addFolder("raiz", "Raiz", "root");
    drive.addFile("r", "r.txt", "raiz", fakes::bytesOf("r"));
    const std::vector<std::string> subfolders = {"a", "b", "c", "d", "e", "f"};
    for (const std::string &id : subfolders) {
        drive.addFolder(id, "Pasta " + id, "raiz");
        drive.addFile(id + "1", id + "1.txt", id, fakes::bytesOf(id));
        drive.addFile(id + "2", id + "2.txt", id, fakes::bytesOf(id));
    }
    // This folder becomes known only once the slow folder "a" has answered, so it is the last to
    // be asked for.
    drive.addFolder("a-sub", "Funda", "a");
    drive.addFile("a-sub1", "funda.txt", "a-sub", fakes::bytesOf("x"));

    // The first subfolder's answer waits until every other subfolder was asked
    // for (at most 20 s: a window that waits for its whole batch never gets there).
    struct Gate {
        QStringList asked;
        qsizetype askedWhileHeld = 0;
    };
    auto gate = std::make_shared<Gate>();
    DriveTransport inner = transport();
    // The request and stop token are taken by value, so the coroutine owns them across its waits.
    // The captures stay in the lambda object, which must outlive the requests it has started.
    DriveTransport gated = [inner, gate](HttpRequest request, std::stop_token stop) -> QCoro::Task<HttpResult> {
        // Splitting "'a' in parents and trashed=false" at the quotes gives an empty part, then the
        // id, then the rest; part 1 is the folder id.
        const QString folder = QUrlQuery(request.url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).section(QLatin1Char('\''), 1, 1);
        // Recorded before the hold, so "a" itself is among the seven counted.
        gate->asked.append(folder);
        if (folder == QLatin1String("a")) {
            QElapsedTimer waited;
            waited.start();
            // Seven is "raiz" plus its six subfolders. With batches of four only "raiz" and "a" to
            // "d" would be asked for, the count would stay at 5, and the loop would end by time.
            while (gate->asked.size() < 7 && waited.elapsed() < 20000)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5)); // a real wait: the fixture's sleeps are instant
            // Taken before "a" is answered, so the request for "a-sub" cannot be part of it.
            gate->askedWhileHeld = gate->asked.size();
        }
        co_return co_await inner(std::move(request), std::move(stop));
    };
    // The 60 seconds exceed the 20 second hold, so a listing that waits for its batch fails on the
    // count below rather than by timing out here.
    std::optional<DownloadResult<Plan>> plan = awaitTask(
        FolderListing::listFolderRecursively(QStringLiteral("raiz"), QString(), QStringLiteral("token-valido"), {},
                                             gated, {}),
        60000);
    ASSERT_TRUE(plan.has_value());
    ASSERT_TRUE(plan->ok());
    EXPECT_EQ(gate->askedWhileHeld, 7) << gate->asked.join(QLatin1Char(' ')).toStdString();
    // The seven from before plus "a-sub".
    EXPECT_EQ(gate->asked.size(), 8);

    QStringList order;
    for (const FolderListing::Entry &entry : plan->value->entries)
        order.append(entry.relPath.isEmpty() ? entry.localName : entry.relPath + QLatin1Char('/') + entry.localName);
    // The order goes level by level: the root's file, the subfolders as they were listed, then the
    // deeper folder. "Pasta a" stays ahead of "Pasta b" although its answer came last.
    const QStringList expected = {
        QStringLiteral("r.txt"),
        QStringLiteral("Pasta a/a1.txt"), QStringLiteral("Pasta a/a2.txt"),
        QStringLiteral("Pasta b/b1.txt"), QStringLiteral("Pasta b/b2.txt"),
        QStringLiteral("Pasta c/c1.txt"), QStringLiteral("Pasta c/c2.txt"),
        QStringLiteral("Pasta d/d1.txt"), QStringLiteral("Pasta d/d2.txt"),
        QStringLiteral("Pasta e/e1.txt"), QStringLiteral("Pasta e/e2.txt"),
        QStringLiteral("Pasta f/f1.txt"), QStringLiteral("Pasta f/f2.txt"),
        QStringLiteral("Pasta a/Funda/funda.txt"),
    };
    // Compared as one text so that a failure shows the two lists line by line.
    EXPECT_EQ(order.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

TEST_F(FolderListingTest, OneFailingFolderFailsTheWholeListing)
{
    drive.addFolder("raiz", "Raiz", "root");
    for (int i = 0; i < 5; ++i)
        drive.addFolder("s" + std::to_string(i), "S" + std::to_string(i), "raiz");
    fakes::FaultRule rule;
    rule.match.pathPrefix = "/drive/v3/files";
    // Only the listing of "s2" is refused; the root and the other four subfolders get normal
    // answers.
    rule.match.query = {{"q", "'s2' in parents and trashed=false"}};
    rule.action.status = 404;
    rule.times = -1;
    server.addFault(rule);
    DownloadResult<Plan> plan = list(QStringLiteral("raiz"));
    ASSERT_FALSE(plan.ok());
    // The plan carries the failing folder's own status, and the subfolders that were read do not
    // turn it into a partial success.
    EXPECT_EQ(plan.error->code, 404);
}

}
}
