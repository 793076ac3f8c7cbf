/*
 * Checks which drags and drops the browser accepts and what an accepted one starts: a move of
 * Drive items on a fake drive, or an upload handed to a recording queue. The fixture wires client,
 * file model, selection, actions and drops together, then opens the folder "origem", which holds
 * three files and one subfolder. Tests call the drop methods directly and read back the selection,
 * the toast, the recorded uploads and the parents kept by the fake drive. Moves finish later than
 * the call that starts them, so their toast is awaited before the parents are read.
 */
#include "browser/BrowserActions.h"
#include "browser/BrowserDoors.h"
#include "browser/BrowserDrops.h"
#include "browser/BrowserFileModel.h"
#include "browser/BrowserSelection.h"
#include "browser/ToastState.h"
#include "drive/DriveFilesBatch.h"
#include "drive/DriveFixture.h"
#include "foundation/UserDefaults.h"

#include <QMimeData>
#include "SignalCount.h"
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace kovi::test;

struct NoDownloads final : BrowserDownloadQueue {
    void enqueueFile(const DriveFile &, const QString &) override {}
    void enqueueFolder(const DriveFile &, const QString &) override {}
};
struct NoPicker final : BrowserFolderPicker {
    void chooseDownloadFolder(const QString &, std::function<void(std::optional<QString>, bool)> chosen) override
    {
        // Answers inside the call itself, with no folder, so nothing here ever waits on a dialog.
        chosen(std::nullopt, true);
    }
};
// Records upload requests instead of running them. Calls add up across the drops of one test, so a
// test compares the count, reads the last entry or clears the list between drops.
struct Uploads final : BrowserUploadQueue {
    struct Call {
        QStringList paths;
        QString folderId;
        QString folderName;
    };
    std::vector<Call> calls;
    void uploadHere(const QStringList &paths, const QString &id, const QString &name) override
    {
        calls.push_back({paths, id, name});
    }
};

class BrowserDropsTest : public DriveFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the client used below comes from it.
        DriveFixture::SetUp();
        defaults = std::make_unique<UserDefaults>(scratch.filePath("defaults.json"));
        files.setSelection(&selection);
        files.setSource(client->filesModel());
        // The sign-in callback reads the member when it is called, so a test can flip signedIn
        // after construction and the next check sees the new value.
        actions = std::make_unique<BrowserActions>(BrowserActions::Services{
            *client, files, selection, toast, downloads, uploads, picker, *defaults, [this] { return signedIn; },
            [](const QString &) {}, [](const DriveFile &) {}});
        drops = std::make_unique<BrowserDrops>(*client, files, selection, *actions, uploads);

        // The tree is root / origem / (destino, a1, a2, a3) and root / alheia / fora. "fora"
        // therefore exists on the drive but not in the listing on screen.
        drive.addFolder("origem", "Origem", "root");
        drive.addFolder("destino", "Destino", "origem");
        for (const char *id : {"a1", "a2", "a3"})
            drive.addFile(id, id, "origem", fakes::bytesOf(id));
        drive.addFolder("alheia", "Alheia", "root");
        drive.addFile("fora", "fora", "alheia", fakes::bytesOf("x"));
        ASSERT_TRUE(awaitTask(client->openFolder({"origem", "Origem", DriveFile::folderMimeType})));
    }
    void TearDown() override
    {
        // Teardown runs against the order of construction: drops was given actions, and the model
        // still points at the client's list, so both links are cut before the base fixture shuts
        // down.
        drops.reset();
        actions.reset();
        files.setSource(nullptr);
        DriveFixture::TearDown();
    }

    // Encodes items exactly as a batch encodes itself, so a refused payload is refused for its
    // contents or its origin and not for a malformed format.
    static std::unique_ptr<QMimeData> payload(const QList<DriveFile> &items)
    {
        return DriveFilesBatch{items}.toMimeData();
    }
    // Each id must be visible in the model, because the lookup result is dereferenced unchecked.
    QList<DriveFile> listed(const QStringList &ids) const
    {
        QList<DriveFile> result;
        for (const QString &id : ids)
            result.append(*files.visibleFile(id));
        return result;
    }
    // Asks the fake drive, not the client's listing, so it shows what really moved. The id must
    // exist there.
    std::vector<std::string> parentsOf(const std::string &id) const { return drive.item(id)->parents; }

    // Holds the toast's clearing callbacks without running them, so a message does not expire in
    // the middle of a test. Declared before toast, whose scheduler appends to it.
    std::vector<std::function<void()>> timers;
    ToastState toast{[this](std::chrono::milliseconds, std::function<void()> clear) { timers.push_back(std::move(clear)); }};
    QTemporaryDir scratch;
    std::unique_ptr<UserDefaults> defaults;
    BrowserSelection selection;
    BrowserFileModel files;
    NoDownloads downloads;
    NoPicker picker;
    Uploads uploads;
    // Signed in with the Drive permission granted.
    bool signedIn = true;
    std::unique_ptr<BrowserActions> actions;
    std::unique_ptr<BrowserDrops> drops;
};

TEST_F(BrowserDropsTest, ADragCarriesTheSelectionOnlyFromASelectedRow)
{
    // Selected as a3, a1, a2 but expected back as a1, a2, a3: a drag follows the order of the
    // listing, not the order of the clicks.
    selection.toggleFileSelection("a3");
    selection.toggleFileSelection("a1");
    selection.toggleFileSelection("a2");
    const QList<DriveFile> dragged = drops->filesToDrag("a2");
    EXPECT_EQ(BrowserListing::ids(dragged), (QStringList{"a1", "a2", "a3"}));
    EXPECT_EQ(BrowserDrops::dragPreviewText(dragged), QStringLiteral("3 itens"));
    // "destino" is outside the selection, so it is dragged alone even though three other rows are
    // selected.
    EXPECT_EQ(BrowserListing::ids(drops->filesToDrag("destino")), QStringList{"destino"});
    EXPECT_EQ(BrowserDrops::dragPreviewText(drops->filesToDrag("destino")), QStringLiteral("Destino"));
}

TEST_F(BrowserDropsTest, DroppingItemsOnAFolderRowMovesThemAndClearsTheSelection)
{
    // Only a1 is selected while the payload carries three items, so the payload decides what
    // moves. "destino" is dropped from the batch as its own target, which leaves the 2 in the
    // toast.
    selection.toggleFileSelection("a1");
    const auto data = payload(listed({"a1", "a2", "destino"}));
    drops->updateRowDropTargeting("destino", true);
    EXPECT_EQ(drops->dropTargetFolderId(), QStringLiteral("destino"));
    ASSERT_TRUE(drops->handleRowBatchDrop("destino", data.get(), true));
    EXPECT_EQ(drops->dropTargetFolderId(), QString());
    EXPECT_EQ(selection.count(), 0);
    ASSERT_TRUE(waitUntil([this] { return toast.message() == QStringLiteral("2 itens movidos para \"Destino\""); }));
    EXPECT_EQ(parentsOf("a1"), std::vector<std::string>{"destino"});
    EXPECT_EQ(parentsOf("a2"), std::vector<std::string>{"destino"});
    EXPECT_EQ(parentsOf("destino"), std::vector<std::string>{"origem"}) << "the target never moves into itself";

    // A grid cell's drop leaves the selection alone.
    selection.toggleFileSelection("a3");
    const auto single = payload(listed({"a3"}));
    // The last argument set to false is what keeps a3 selected here; the earlier call left it out
    // and the selection was emptied.
    ASSERT_TRUE(drops->handleRowBatchDrop("destino", single.get(), true, false));
    EXPECT_EQ(selection.count(), 1);
    ASSERT_TRUE(waitUntil([this] { return toast.message() == QStringLiteral("Movido para \"Destino\""); }));
}

TEST_F(BrowserDropsTest, ForeignOrForgedPayloadsMoveNothing)
{
    // Taken before the first drop, so the comparison below proves that a refusal happens without a
    // single request to the server.
    const auto before = server.requests().size();
    const auto legit = payload(listed({"a1"}));
    struct Case {
        const char *name;
        QString target;
        std::unique_ptr<QMimeData> data;
        bool fromThisProcess;
    };
    // Names a real item and claims "origem" as its parent, while the drive has it under "alheia".
    // The listing has to decide, not the parents written in the payload.
    DriveFile forged{"fora", "fora", "text/plain"};
    forged.parents = QStringList{"origem"};
    // Slashes and a question mark would change the shape of a request path if this id were pasted
    // into one.
    DriveFile pathTrick{"a1/../../about?x=", "x", "text/plain"};
    auto plainText = std::make_unique<QMimeData>();
    plainText->setText("a1");
    // Filled with push_back because a Case owns its payload and cannot be copied, which an
    // initializer list would require.
    std::vector<Case> cases;
    cases.push_back({"another program's drag", "destino", payload(listed({"a1"})), false});
    cases.push_back({"an item not in the listing", "destino", payload({forged}), true});
    cases.push_back({"an id that is not a Drive id", "destino", payload({pathTrick}), true});
    cases.push_back({"only the target itself", "destino", payload(listed({"destino"})), true});
    cases.push_back({"a target that is a file", "a2", payload(listed({"a1"})), true});
    cases.push_back({"no batch at all", "destino", std::move(plainText), true});
    for (const Case &c : cases)
        EXPECT_FALSE(drops->handleRowBatchDrop(c.target, c.data.get(), c.fromThisProcess)) << c.name;
    // The condition never holds, so this is a plain wait that gives a wrongly started request time
    // to show up in the count.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_EQ(parentsOf("fora"), std::vector<std::string>{"alheia"});
    EXPECT_EQ(toast.message(), QString());

    // The same kind of payload and target moves files in the drive section; switching the section
    // alone is enough to refuse both the hover and the drop.
    actions->setSection(BrowserActions::Section::sharedWithMe);
    drops->updateRowDropTargeting("destino", true);
    EXPECT_EQ(drops->dropTargetFolderId(), QString());
    EXPECT_FALSE(drops->handleRowBatchDrop("destino", legit.get(), true));
}

TEST_F(BrowserDropsTest, LocalFilesUploadIntoTheRowOrTheFolderOnScreen)
{
    QFile file(scratch.filePath("foto.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Only the first of the four survives: the next two are not local files, and "sumiu.txt" is
    // never created in the scratch folder.
    const QList<QUrl> urls = {QUrl::fromLocalFile(file.fileName()), QUrl("https://example.com/x.jpg"),
                              QUrl("smb://servidor/pasta"), QUrl::fromLocalFile(scratch.filePath("sumiu.txt"))};
    const auto transfers = countEmissions(actions.get(), &BrowserActions::showTransfersRequested);

    ASSERT_TRUE(drops->handleRowFileDrop("destino", urls));
    ASSERT_EQ(uploads.calls.size(), 1u);
    EXPECT_EQ(uploads.calls[0].paths, QStringList{file.fileName()}) << "only existing local files";
    EXPECT_EQ(uploads.calls[0].folderId, QStringLiteral("destino"));
    EXPECT_EQ(uploads.calls[0].folderName, QStringLiteral("Destino"));
    EXPECT_EQ(*transfers, 1);

    // The drop lowers the hover flag by itself; no updateDropTargeting(false) comes in between.
    // With no row given, the folder on screen becomes the destination.
    drops->updateDropTargeting(true);
    EXPECT_TRUE(drops->isDroppingFiles());
    ASSERT_TRUE(drops->handleFileDrop(urls));
    EXPECT_FALSE(drops->isDroppingFiles());
    EXPECT_EQ(uploads.calls.back().folderId, QStringLiteral("origem"));

    EXPECT_FALSE(drops->handleFileDrop({QUrl("https://example.com/x.jpg")}));
    EXPECT_FALSE(drops->handleRowFileDrop("a1", urls)) << "a file row takes no drop";
    actions->setSection(BrowserActions::Section::starred);
    drops->updateDropTargeting(true);
    EXPECT_FALSE(drops->isDroppingFiles()) << "no folder on screen to upload into";
    EXPECT_FALSE(drops->handleFileDrop(urls));
    // Still the two accepted drops from above, so none of the three refused ones reached the
    // queue.
    EXPECT_EQ(uploads.calls.size(), 2u);
}

// The window's drop area and overlay use the same rules as the browser's own:
// files dropped anywhere but on a folder go into the folder on screen, and only
// where that is a real Drive folder the user may write to.
TEST_F(BrowserDropsTest, WindowDropsGoOnlyIntoAWritableFolderOnScreen)
{
    QFile file(scratch.filePath("nota.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QList<QUrl> urls{QUrl::fromLocalFile(file.fileName())};
    using Section = BrowserActions::Section;
    // Two separate answers per case: overlay depends on the place alone, taken also on the
    // content. The last two cases hover over a valid folder, so the overlay shows, yet they bring
    // no local file and upload nothing.
    struct Case {
        const char *name;
        bool signedIn;
        Section section;
        bool sharedWithMeOnTop;
        QList<QUrl> urls;
        bool overlay; // while the files hover
        bool taken;
    };
    const Case cases[] = {
        {"the folder on screen", true, Section::drive, false, urls, true, true},
        {"signed out or without the Drive permission", false, Section::drive, false, urls, false, false},
        {"shared with me", true, Section::sharedWithMe, false, urls, false, false},
        {"favourites: no folder on screen", true, Section::starred, false, urls, false, false},
        {"home, history, social: no folder on screen", true, Section::other, false, urls, false, false},
        {"the shared-with-me entry on top of the stack", true, Section::drive, true, urls, false, false},
        {"nothing that is a local file", true, Section::drive, false, {QUrl("https://example.com/a.txt")}, true, false},
        {"nothing dropped", true, Section::drive, false, {}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the shared entry on top while the section stays drive, which shows that the section
        // alone does not settle whether an upload is possible.
        if (c.sharedWithMeOnTop) {
            ASSERT_TRUE(awaitTask(client->openSharedWithMe()));
        }
        signedIn = c.signedIn;
        actions->setSection(c.section);
        uploads.calls.clear();

        drops->updateDropTargeting(true);
        EXPECT_EQ(drops->isDroppingFiles(), c.overlay) << "the overlay shows only where an upload is possible";
        EXPECT_EQ(drops->handleFileDrop(c.urls), c.taken);
        EXPECT_FALSE(drops->isDroppingFiles());
        // Must be an ASSERT, since calls[0] is read next and would be out of range if nothing had
        // been recorded.
        ASSERT_EQ(uploads.calls.size(), c.taken ? 1u : 0u);
        if (c.taken) {
            EXPECT_EQ(uploads.calls[0].folderId, QStringLiteral("origem"));
            EXPECT_EQ(uploads.calls[0].folderName, QStringLiteral("Origem"));
        }
        // The cases share one client, so the normal folder is put back on screen for whichever
        // case follows.
        if (c.sharedWithMeOnTop) {
            ASSERT_TRUE(awaitTask(client->openFolder({"origem", "Origem", DriveFile::folderMimeType})));
        }
    }
}

TEST_F(BrowserDropsTest, AFolderRowUnderTheDragHidesTheWindowOverlay)
{
    drops->updateDropTargeting(true);
    EXPECT_TRUE(drops->isDroppingFiles());
    drops->updateRowDropTargeting("destino", true);
    EXPECT_FALSE(drops->isDroppingFiles()) << "the row's ring replaces the overlay";
    // A window-level update that arrives while a folder row is still the target must not bring the
    // overlay back.
    drops->updateDropTargeting(true);
    EXPECT_FALSE(drops->isDroppingFiles());
    // Moving on to a file row clears the earlier target, which lets the next window update show
    // the overlay again.
    drops->updateRowDropTargeting("a1", true);
    EXPECT_EQ(drops->dropTargetFolderId(), QString()) << "a file row is no target";
    drops->updateDropTargeting(true);
    EXPECT_TRUE(drops->isDroppingFiles());
    drops->updateDropTargeting(false);
    EXPECT_FALSE(drops->isDroppingFiles());
}

}
