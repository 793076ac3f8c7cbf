// Shared Drive folders: the whole tree below the link, listed a few folders at a
// time, each folder once, with folder names that are always one safe component
// and never shared by two siblings.
#include "LinkHostsFixture.h"

#include "drive/DriveMessages.h"
#include "drive/DrivePaging.h"
#include "fakes/GoogleErrors.h"
#include "links/DriveFolderWalk.h"
#include "links/LinkMessages.h"

#include <QSet>

#include <atomic>

using namespace kovi::test;

namespace {

// The links in the tests repeat this identifier as text, so both have to change together.
const std::string walkRoot = "1WalkRootFolder00";

// Builds an item of any MIME type with one parent and no content. A test that needs a second
// parent adds it to the list afterwards.
fakes::FakeDriveItem googleItem(const std::string &id, const std::string &name, const std::string &mimeType,
                                const std::string &parent)
{
    fakes::FakeDriveItem item;
    item.id = id;
    item.name = name;
    item.mimeType = mimeType;
    item.parents = {parent};
    return item;
}

// Adds two readings of the current preview. Both dereference it, so a test must assert that there
// is a preview before calling them.
class SharedFolderWalkTest : public LinkHostsFixture {
protected:
    // Every relative path of the preview's entries.
    QSet<QString> paths() const
    {
        // A set, so files of the same folder count once. Files directly below the link have an
        // empty path, which is one element of its own.
        QSet<QString> found;
        for (const LinkPreviewEntry &entry : radurevava->preview()->entries)
            found.insert(entry.relativePath);
        return found;
    }
    // Keeps the order of the entries, unlike paths(), so tests can compare the listing's order as
    // well.
    QStringList displayPaths() const
    {
        QStringList found;
        for (const LinkPreviewEntry &entry : radurevava->preview()->entries)
            found.append(entry.displayPath());
        return found;
    }
};

}

// Names in a shared folder come from someone else and can repeat, or hold characters that mean
// something in a path. The test puts the awkward cases side by side in one folder and checks the
// resulting local names.
TEST_F(SharedFolderWalkTest, FolderNamesBecomeSafeDistinctComponentsAndFilesSharingANameAreKeptApart)
{
    fakes::FakeDrive &drive = hosts->drive();
    drive.addFolder(walkRoot, "Raiz", "root").anyoneWithLink = true;
    // The slash would turn one folder into two levels; it becomes "a-b".
    drive.addFolder("1WalkSlashFolder0", "a/b", walkRoot);
    // Together with the "." below, this name would point to a parent or to the folder itself, so
    // neither may be kept as it is.
    drive.addFolder("1WalkDotDotFolder", "..", walkRoot);
    drive.addFolder("1WalkDotFolder000", ".", walkRoot);
    drive.addFolder("1WalkTwinFolderA0", "Fotos", walkRoot);
    // Differs from its sibling by case alone, which makes them the same directory on a file system
    // that ignores case.
    drive.addFolder("1WalkTwinFolderB0", "fotos", walkRoot);
    drive.addFile("1WalkFileNamedFot", "Fotos", walkRoot, fakes::bytesOf("arquivo com nome de pasta"));
    drive.addFile("1WalkTwinFileA000", "nota.txt", walkRoot, fakes::bytesOf("1"));
    drive.addFile("1WalkTwinFileB000", "nota.txt", walkRoot, fakes::bytesOf("2"));
    for (const char *folder : {"1WalkSlashFolder0", "1WalkDotDotFolder", "1WalkDotFolder000", "1WalkTwinFolderA0",
                               "1WalkTwinFolderB0"})
        drive.addFile(std::string(folder) + "f", "dentro.txt", folder, fakes::bytesOf(folder));

    resolver();
    inspect(QStringLiteral("https://drive.google.com/drive/folders/1WalkRootFolder00"));
    ASSERT_TRUE(radurevava->preview()) << radurevava->errorText().toStdString();
    // Three files at the top and one in each of the five folders.
    EXPECT_EQ(radurevava->preview()->entries.size(), 8);

    const QSet<QString> found = paths();
    // Five folders, five distinct names, none of them a path of its own.
    EXPECT_EQ(found.size(), 6); // five folders and the top
    for (const QString &path : found) {
        // All five folders lie directly below the link, so a slash in a path could come from
        // nothing but a folder's name.
        EXPECT_FALSE(path.contains(QLatin1Char('/'))) << path.toStdString();
        EXPECT_NE(path, QStringLiteral(".."));
        EXPECT_NE(path, QStringLiteral("."));
    }
    EXPECT_TRUE(found.contains(QStringLiteral("a-b")));
    // The name given when nothing usable is left. Both "." and ".." need one, so one of the two
    // must get something else for the six paths to stay distinct.
    EXPECT_TRUE(found.contains(QStringLiteral("Pasta")));

    // The two "nota.txt" and the file "Fotos" beside the folders "Fotos" and
    // "fotos" land under distinct names.
    QSet<QString> topNames;
    for (const LinkPreviewEntry &entry : radurevava->preview()->entries) {
        // Names are compared in lower case here and below, so two that differ by case alone count
        // as a clash.
        if (entry.relativePath.isEmpty())
            topNames.insert(entry.file.name.toLower());
    }
    EXPECT_EQ(topNames.size(), 3);
    // Files and folders share one directory, so a file must not take a folder's name either.
    for (const QString &folderPath : found)
        EXPECT_FALSE(topNames.contains(folderPath.toLower())) << folderPath.toStdString();
}

// The same folder is read twice, first without an account and then with one: items that have no
// public download are dropped and counted in the first reading and kept in the second.
TEST_F(SharedFolderWalkTest, PublicFoldersDropGoogleItemsWithoutPublicFormSignedInKeepsThem)
{
    fakes::FakeDrive &drive = hosts->drive();
    drive.addFolder(walkRoot, "Raiz", "root").anyoneWithLink = true;
    drive.addFile("1WalkPlainFile000", "a.pdf", walkRoot, fakes::bytesOf("a"));
    // The two shortcuts and the form are the three items that the warning counts.
    drive.addItem(googleItem("1WalkShortcut0001", "atalho 1", "application/vnd.google-apps.shortcut", walkRoot));
    drive.addItem(googleItem("1WalkShortcut0002", "atalho 2", "application/vnd.google-apps.shortcut", walkRoot));
    drive.addItem(googleItem("1WalkForm00000001", "formulário", "application/vnd.google-apps.form", walkRoot));
    // A spreadsheet is a Google item as well, but it can be exported without an account, so it
    // stays and shows the extension of its export.
    drive.addItem(googleItem("1WalkSheet0000001", "Planilha", "application/vnd.google-apps.spreadsheet", walkRoot));
    // Has no file in it and adds no entry to either reading.
    drive.addFolder("1WalkEmptyFolder1", "Vazia", walkRoot);

    resolver();
    inspect(QStringLiteral("https://drive.google.com/drive/folders/1WalkRootFolder00?usp=sharing"));
    ASSERT_TRUE(radurevava->preview());
    EXPECT_EQ(displayPaths(), (QStringList{"a.pdf", "Planilha.xlsx"}));
    EXPECT_EQ(radurevava->listingWarning(),
              QStringLiteral("3 itens do Google (atalhos ou formulários) não podem ser baixados sem conta."));
    EXPECT_TRUE(radurevava->preview()->isPublic);

    resolver(QStringLiteral("token-da-conta"));
    inspect(QStringLiteral("https://drive.google.com/drive/folders/1WalkRootFolder00"));
    ASSERT_TRUE(radurevava->preview());
    // The file, the spreadsheet, both shortcuts and the form.
    EXPECT_EQ(radurevava->preview()->entries.size(), 5);
    EXPECT_FALSE(radurevava->listingWarning());
    EXPECT_FALSE(radurevava->preview()->isPublic);
}

TEST_F(SharedFolderWalkTest, AFailedPageKeepsWhatWasReadAndWarnsOnce)
{
    fakes::FakeDrive &drive = hosts->drive();
    // The root has six children, the folder "Sub" and five files, so pages of two make three pages
    // and the second can fail after the first was read.
    drive.setMaxPageSize(2);
    drive.addFolder(walkRoot, "Raiz", "root").anyoneWithLink = true;
    drive.addFolder("1WalkSubFolder001", "Sub", walkRoot);
    drive.addFile("1WalkSubFile00001", "sub.txt", "1WalkSubFolder001", fakes::bytesOf("s"));
    for (int i = 0; i < 5; ++i)
        drive.addFile("1WalkPagedFile00" + std::to_string(i), "arquivo " + std::to_string(i) + ".txt", walkRoot,
                      fakes::bytesOf(std::to_string(i)));
    fakes::FaultRule failingPage;
    failingPage.match = {"GET", "/drive/v3/files", {{"pageToken", "page-2"}}};
    // Leaves the fault in force for all requests for this page, so that trying again does not get
    // past it.
    failingPage.times = -1;
    failingPage.action.status = 500;
    hosts->googleServer().addFault(failingPage);

    resolver();
    inspect(QStringLiteral("https://drive.google.com/drive/folders/1WalkRootFolder00"));
    ASSERT_TRUE(radurevava->preview());
    // The first page (the folder "Sub" and one file) and everything below "Sub".
    EXPECT_EQ(displayPaths(), (QStringList{"arquivo 0.txt", "Sub/sub.txt"}));
    EXPECT_EQ(radurevava->listingWarning(), LinkMessages::partialListing);
    // One report for the whole inspection, at the level of a warning, because a preview is still
    // shown.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].message, QStringLiteral("LinkRadurevava: listagem de pasta parcial"));
    EXPECT_EQ(reports[0].level, ReportLevel::warning);
    // Counts the entries that made it into the preview: "arquivo 0.txt" and "Sub/sub.txt".
    EXPECT_EQ(reports[0].context.value(QStringLiteral("visibleCount")).toLongLong(), 2);
    // The mark also travels with the size figure, so whoever shows the total can tell that it
    // covers part of the folder.
    EXPECT_TRUE(radurevava->preview()->selectedBytes(std::nullopt, true).listingIsPartial);
}

// A page of the listing that Google refuses for the API key, the first or a later
// one: every other page would be refused too, so the inspection ends with the
// text that says which key to mend, and no preview of what was read.
TEST_F(SharedFolderWalkTest, AKeyRefusedOnAPageEndsTheInspectionWithTheKeysText)
{
    fakes::FakeDrive &drive = hosts->drive();
    // Splits five files over three pages, so that a later page exists to be refused.
    drive.setMaxPageSize(2);
    drive.addFolder(walkRoot, "Raiz", "root").anyoneWithLink = true;
    for (int i = 0; i < 5; ++i)
        drive.addFile("1WalkPagedFile00" + std::to_string(i), "arquivo " + std::to_string(i) + ".txt", walkRoot,
                      fakes::bytesOf(std::to_string(i)));
    // The first row matches on the page size the client asks for, 1000, whatever the fake's own
    // limit of two then returns. The second matches on the token that leads to the next page.
    const std::pair<const char *, std::vector<std::pair<std::string, std::string>>> pages[] = {
        {"the first page", {{"pageSize", "1000"}}},
        {"a later page", {{"pageToken", "page-2"}}},
    };
    resolver();
    for (const auto &[situation, query] : pages) {
        SCOPED_TRACE(situation);
        // The rule of the previous turn never runs out, so it must be removed or it would answer
        // in this turn too.
        hosts->googleServer().clearFaults();
        fakes::FaultRule refused;
        refused.match = {"GET", "/drive/v3/files", query};
        refused.times = -1;
        refused.action.status = 400;
        refused.action.body = fakes::invalidAPIKeyBody();
        hosts->googleServer().addFault(refused);
        inspect(QStringLiteral("https://drive.google.com/drive/folders/1WalkRootFolder00"));
        // Here the files read before the refusal are dropped, in contrast to a page that fails
        // with a server error.
        EXPECT_FALSE(radurevava->preview());
        // Compared as standard strings so that a mismatch prints readable text.
        EXPECT_EQ(radurevava->errorText().toStdString(), DriveMessages::rejectedAPIKey.toStdString());
    }
}

// A shared folder whose listing never ends, with full pages or empty ones: the
// walk stops at the paging limits, and the sheet shows the paging error and no
// preview, instead of reading for ever.
TEST_F(SharedFolderWalkTest, AListingThatNeverEndsEndsTheInspectionWithItsMessage)
{
    using namespace std::chrono_literals;
    fakes::FakeDrive &drive = hosts->drive();
    // From here on the fake goes on offering a next page, so the limits alone can end the listing.
    drive.setEndlessListing(true);
    drive.setMaxPageSize(2);
    struct Case {
        const char *folder;
        bool hasFile;
        DrivePaging::Limits limits;
    };
    // In each row one limit lies far below the others and is the one meant to stop the walk: 40
    // for the folder with a file, 5 for the folder without any.
    const Case cases[] = {
        {"1WalkEndlessFull0", true, {40, 1000, 1000, 1min}},
        {"1WalkEndlessNone0", false, {1000, 1000, 5, 1min}},
    };
    resolver();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        drive.addFolder(c.folder, "Sem fim", "root").anyoneWithLink = true;
        // The file is what gives the pages content; without it they come back empty.
        if (c.hasFile)
            drive.addFile(std::string(c.folder) + "f", "a.txt", c.folder, fakes::bytesOf("a"));
        // Bound to the loop body and declared before the inspection, so each case runs under its
        // own limits.
        DrivePaging::ScopedLimits limits(c.limits);
        inspect(QStringLiteral("https://drive.google.com/drive/folders/") + QString::fromLatin1(c.folder));
        EXPECT_FALSE(radurevava->preview());
        EXPECT_EQ(radurevava->error(), DriveMessages::endlessListing);
    }
}

// Measures two promises of the walk at once: how many requests are open at the same time, and how
// often a folder reached by two ways is read.
TEST_F(SharedFolderWalkTest, AWideTreeIsListedAFewFoldersAtATimeEachFolderOnce)
{
    fakes::FakeDrive &drive = hosts->drive();
    drive.addFolder(walkRoot, "Raiz", "root").anyoneWithLink = true;
    for (int i = 0; i < 30; ++i) {
        // Starting at 100 keeps the number at three digits, so all identifiers have the same
        // length.
        const std::string folder = "1WalkWideFolder" + std::to_string(100 + i);
        drive.addFolder(folder, "Pasta " + std::to_string(i), walkRoot);
        drive.addFile(folder + "f", "item.txt", folder, fakes::bytesOf(std::to_string(i)));
    }
    // A folder with two parents in the tree is listed once.
    fakes::FakeDriveItem twoParents = googleItem("1WalkTwoParents01", "Compartilhada", DriveFile::folderMimeType.toStdString(),
                                                 "1WalkWideFolder100");
    // The second parent makes the walk meet this folder in two different listings.
    twoParents.parents.push_back("1WalkWideFolder101");
    drive.addItem(twoParents);
    drive.addFile("1WalkTwoParentsF1", "uma vez.txt", "1WalkTwoParents01", fakes::bytesOf("1"));
    // Slow answers let requests overlap; if each were over at once, the highest count would say
    // little about the bound.
    hosts->googleServer().setLatency(std::chrono::milliseconds(30));

    // Counted at the transport: the walk's own bound, below the session's.
    auto inFlight = std::make_shared<std::atomic<int>>(0);
    // Holds the highest number of requests seen at once. Both counters are shared pointers because
    // the transport below keeps its own copies of them.
    auto most = std::make_shared<std::atomic<int>>(0);
    LinkRadurevavaServices services;
    services.isSignedIn = [] { return false; };
    services.googleAPIKey = []() -> QCoro::Task<GoogleAPIKey::InForce> { co_return GoogleAPIKey::InForce{publicKey}; };
    DriveTransport inner = sessionTransport(HttpSession::shared());
    // Wraps the real transport and counts a request as open from before it is sent until its
    // result is back.
    services.transport = [inner, inFlight, most](HttpRequest request, std::stop_token stop) -> QCoro::Task<HttpResult> {
        const int now = ++*inFlight;
        int seen = most->load();
        // Raises the maximum without a lock. If another request changed it in between, the
        // exchange fails, loads the current value into seen and the loop checks again: with now at
        // 3 and a stored 2 it stores 3, but with a stored 4 it stops.
        while (now > seen && !most->compare_exchange_weak(seen, now)) {
        }
        HttpResult result = co_await inner(std::move(request), std::move(stop));
        --*inFlight;
        co_return result;
    };
    services.listingsInFlight = 4;
    // Built by hand in place of resolver(), because this test needs its own transport and bound.
    radurevava = std::make_unique<LinkRadurevava>(std::move(services));
    inspect(QStringLiteral("https://drive.google.com/drive/folders/1WalkRootFolder00"));
    ASSERT_TRUE(radurevava->preview());
    // Thirty files of the wide folders and the single one in the shared folder, which would appear
    // twice if both ways were followed.
    EXPECT_EQ(radurevava->preview()->entries.size(), 31);
    // An upper bound, not an exact figure: how many requests overlap depends on timing.
    EXPECT_LE(most->load(), 4);
    int listingsOfTwoParents = 0;
    // Looks for the folder's identifier in the request targets. The file inside it has a different
    // identifier, so it cannot add to the count.
    for (const fakes::RecordedRequest &request : hosts->googleServer().requests())
        listingsOfTwoParents += request.target.find("1WalkTwoParents01") != std::string::npos ? 1 : 0;
    EXPECT_EQ(listingsOfTwoParents, 1);
}

// Two Google documents named "Ata" are saved as "Ata.docx", and a plain file already has that
// name, so all three want the same place on disk.
TEST(SharedFolderNames, RenamedGoogleDocumentsKeepTheirExportExtensionOnce)
{
    DriveFile first;
    first.id = QStringLiteral("1DocFirst0000000");
    first.name = QStringLiteral("Ata");
    first.mimeType = QStringLiteral("application/vnd.google-apps.document");
    DriveFile second = first;
    second.id = QStringLiteral("1DocSecond000000");
    DriveFile pdf;
    pdf.id = QStringLiteral("1PdfNamedAta0000");
    pdf.name = QStringLiteral("Ata.docx");
    // Not a Google type, so this file's name is used as it stands, with no extension added.
    pdf.mimeType = QStringLiteral("application/octet-stream");
    // Calls the naming step directly, without a walk; the second argument is the relative path
    // that each entry must carry.
    const DriveFolderWalk::Children named = DriveFolderWalk::nameChildren({first, second, pdf}, QStringLiteral("x"));
    ASSERT_EQ(named.entries.size(), 3);
    QSet<QString> localNames;
    for (const LinkPreviewEntry &entry : named.entries) {
        EXPECT_EQ(entry.relativePath, QStringLiteral("x"));
        const bool native = entry.file.mimeType.startsWith(QLatin1String("application/vnd.google-apps."));
        // An entry for a Google document keeps its name without the export extension, so the test
        // adds it here to get the name on disk.
        const QString local = native ? entry.file.name + QStringLiteral(".docx") : entry.file.name;
        // Guards against a new name that already includes the extension and would then get it
        // twice.
        EXPECT_FALSE(local.endsWith(QLatin1String(".docx.docx")));
        localNames.insert(local.toLower());
    }
    // Compared in lower case, so the three names also stay apart where case is ignored.
    EXPECT_EQ(localNames.size(), 3);
}
