// The way into the resolver: a "kovidownloader://link" request and the window's
// "Baixar por link" open the sheet's view-model, which inspects the link, chooses
// every file and hands the choice over; and the hand-off's own rules.
#include "LinkHostsFixture.h"

#include "conflicts/ConflictCoordinator.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "links/ExternalLinkRequests.h"
#include "links/LinkMessages.h"
#include "links/LinkSheetModel.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/mainwindow/SidebarNav.h"
#include "shell/mainwindow/TransferActivity.h"
#include "control/AppURLIntake.h"
#include "shell/services/SignInState.h"
#include "support/PropertyNotifications.h"


using namespace kovi::test;

namespace {

// The tests spell this identifier out again inside their Drive links, so a change here has to be
// made there too.
const std::string sheetFolderId = "1SheetFolderAbCd";

// Drives the sheet's view-model over the fake hosts, with a temporary home directory so that
// settings and folders made by a hand-off stay out of the real profile.
class LinkSheetTest : public LinkHostsFixture {
protected:
    void SetUp() override
    {
        LinkHostsFixture::SetUp();
        ASSERT_TRUE(home.isValid());
        fakes::FakeDrive &drive = hosts->drive();
        // The share flag is set on the top folder and not on what lies below it: the tests expect
        // the subfolder and its files to be reached through the shared parent.
        drive.addFolder(sheetFolderId, "Viagem", "root").anyoneWithLink = true;
        // With the two files of "Dia 2" this makes three files, the count that the folder tests
        // expect to find chosen.
        drive.addFile("1SheetTopFile0001", "mapa.pdf", sheetFolderId, fakes::bytesOf("m"));
        drive.addFolder("1SheetSubFolder01", "Dia 2", sheetFolderId);
        drive.addFile("1SheetSubFile0001", "foto.jpg", "1SheetSubFolder01", fakes::bytesOf("f"));
        drive.addFile("1SheetSubFile0002", "video.mp4", "1SheetSubFolder01", fakes::bytesOf("v"));
        hosts->dropbox().addShare({"/s/x9y8z7/foto.jpg", "foto.jpg", "image/jpeg", fakes::bytesOf("jpeg")});
        drive.addFolder("1SheetEmptyFold01", "Vazia", "root").anyoneWithLink = true;
        // Has to run before the next line, which dereferences radurevava to build the sheet.
        resolver();
        sheet = std::make_unique<LinkSheetModel>(*radurevava, [this] { return destination(); }, defaults);
    }

    // Gives a path without creating it. The test of a folder that is a link makes the directory
    // itself, because it must plant something there first.
    QString destination() const { return home.filePath(QStringLiteral("Downloads")); }

    // The services hold plain pointers to members of the fixture and to the sheet, so a window
    // must be gone before they are. The tests keep it in a local variable, which ends before the
    // fixture does.
    std::unique_ptr<MainWindowState> windowState()
    {
        MainWindowServices services;
        services.signIn = &signIn;
        services.conflicts = &conflicts;
        services.defaults = &defaults;
        services.downloads = &downloads;
        services.uploads = &uploads;
        services.externalLinks = &inbox;
        services.linkSheet = sheet.get();
        // Drops the callback without running it: whatever the window wants to do after a delay
        // never happens in these tests.
        services.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
        return std::make_unique<MainWindowState>(std::move(services));
    }

    // Members are built in the order they are declared, and this one must stay first: defaults
    // takes its file path from home, and conflicts in turn takes defaults.
    QTemporaryDir home;
    UserDefaults defaults{home.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator conflicts{defaults};
    StaticSignInState signIn;
    StaticTransferActivity downloads;
    StaticTransferActivity uploads;
    ExternalLinkRequests inbox;
    // Declared last, so it is destroyed first, while the defaults it was given still exist.
    std::unique_ptr<LinkSheetModel> sheet;
};

}

// Follows one link the whole way: request, inbox, window, sheet, preview, choice, hand-off and the
// queue.
TEST_F(LinkSheetTest, ALinkSentFromOutsideOpensTheSheetResolvesAndIsHandedOver)
{
    std::unique_ptr<MainWindowState> window = windowState();
    AppURLIntake intake({inbox});
    QUrl request(QStringLiteral("kovidownloader://link"));
    // The link is percent-encoded so that its own "?" and "=" stay inside the single "url" value
    // instead of being read as part of the request's query.
    request.setQuery(QStringLiteral("url=")
                     + QString::fromLatin1(QUrl::toPercentEncoding(
                         QStringLiteral("https://drive.google.com/drive/folders/1SheetFolderAbCd?usp=sharing"))));
    intake.handleOpenURL(request);
    // There is no wait before these checks: the sheet is open and the inbox emptied by the time
    // handleOpenURL returns.
    EXPECT_TRUE(window->isLinkSheetShown());
    EXPECT_FALSE(inbox.pendingLink());
    EXPECT_EQ(sheet->destination(), destination());

    // Inspection runs asynchronously, and the preview alone is not enough: the choice of all three
    // files must be in place before the rows are read and one is taken out.
    ASSERT_TRUE(waitUntil([&] { return sheet->hasPreview() && sheet->selectedCount() == 3; }, 20000))
        << sheet->error().toStdString();
    EXPECT_TRUE(sheet->previewIsFolder());
    EXPECT_EQ(sheet->rootName(), QStringLiteral("Viagem"));
    EXPECT_EQ(sheet->entryCount(), 3);
    QAbstractItemModel *rows = qobject_cast<QAbstractItemModel *>(sheet->entriesModel());
    ASSERT_EQ(rows->rowCount(), 3);
    // The rest of the test leans on this order: row 0 is "foto.jpg", row 1 is "video.mp4", and
    // "mapa.pdf" of the top folder comes after both.
    EXPECT_EQ(rows->data(rows->index(0, 0), LinkPreviewEntryModel::DisplayPathRole).toString(), QStringLiteral("Dia 2/foto.jpg"));

    // One file left out of the choice.
    const QString video = rows->data(rows->index(1, 0), LinkPreviewEntryModel::FileIdRole).toString();
    sheet->setSelected(video, false);
    EXPECT_EQ(sheet->selectedCount(), 2);
    // A file left out keeps its row; its selected role alone turns false.
    EXPECT_FALSE(rows->data(rows->index(1, 0), LinkPreviewEntryModel::SelectedRole).toBool());

    QList<bool> finished;
    // Connected before the download starts, so that a signal sent early is not missed. The list
    // also lets the wait below count the signals.
    QObject::connect(sheet.get(), &LinkSheetModel::handOverFinished, [&finished](bool handed) { finished.append(handed); });
    sheet->downloadSelection();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }, 10000));
    EXPECT_TRUE(finished.at(0));
    ASSERT_EQ(queue.queued.size(), 2);
    EXPECT_EQ(queue.queued[0].file.name, QStringLiteral("foto.jpg"));
    // The target is the destination plus the entry's relative path. "foto.jpg" goes to "Dia 2",
    // while "mapa.pdf" has an empty relative path and goes to the destination itself.
    EXPECT_EQ(queue.queued[0].folder, destination() + QStringLiteral("/Dia 2"));
    EXPECT_EQ(queue.queued[1].folder, destination());
    // The hand-off itself makes the subfolder on disk.
    EXPECT_TRUE(QFileInfo(destination() + QStringLiteral("/Dia 2")).isDir());

    // The sheet closed, the transfers show, and the resolver forgot the link.
    EXPECT_FALSE(window->isLinkSheetShown());
    EXPECT_EQ(window->sectionTitle(), SidebarNavs::rawValue(SidebarNav::transfers));
    EXPECT_FALSE(sheet->hasPreview());
}

// Opening and inspecting are separate steps: openLinkSheet shows the sheet, setLink stores the
// text, and startInspection is what goes to the host.
TEST_F(LinkSheetTest, TheWindowsOwnButtonOpensAnEmptySheetThatInspectsWhatIsTyped)
{
    std::unique_ptr<MainWindowState> window = windowState();
    window->openLinkSheet();
    EXPECT_TRUE(window->isLinkSheetShown());
    EXPECT_FALSE(sheet->isResolving());
    EXPECT_EQ(requestsToAnyHost(), 0);

    // The blanks on both sides are deliberate: typed or pasted text must resolve in spite of them.
    sheet->setLink(QStringLiteral("  https://www.dropbox.com/s/x9y8z7/foto.jpg?dl=0 "));
    sheet->startInspection();
    ASSERT_TRUE(waitUntil([&] { return sheet->hasPreview(); }, 20000)) << sheet->error().toStdString();
    EXPECT_FALSE(sheet->previewIsFolder());
    EXPECT_EQ(sheet->rootSource(), QStringLiteral("Dropbox"));
    // A link to a single file is chosen too, without the user having to tick it.
    EXPECT_EQ(sheet->selectedCount(), 1);

    // Closing the sheet forgets the link.
    window->closeLinkSheet();
    EXPECT_FALSE(sheet->hasPreview());
    EXPECT_EQ(sheet->selectedCount(), 0);
}

// Three refusals in a row, each for its own reason, then a hand-off that succeeds. The queue is
// checked after the last refusal, so that one check covers all three.
TEST_F(LinkSheetTest, TheHandOffRefusesWhatItCannotPlaceAndQueuesNothing)
{
    // Nothing resolved yet.
    EXPECT_EQ(awaitTask(radurevava->download(destination())), false);
    EXPECT_EQ(radurevava->error(), LinkMessages::checkLinkFirst);

    inspect(QStringLiteral("https://drive.google.com/drive/folders/1SheetFolderAbCd"));
    ASSERT_TRUE(radurevava->preview());

    // Identifiers of another preview choose nothing.
    EXPECT_EQ(awaitTask(radurevava->startDownload(destination(), {QStringLiteral("1OtherPreview0001")})), false);
    // An identifier that the preview lacks is not an error of its own: the choice ends up empty
    // and gets the same message as choosing nothing.
    EXPECT_EQ(radurevava->error(), LinkMessages::selectAtLeastOne);

    // A folder of the shared tree that is a link leading out of the destination.
    QTemporaryDir outside;
    // The destination must exist before the link can be created in it.
    ASSERT_TRUE(QDir().mkpath(destination()));
    // The link takes the very name that the shared folder "Dia 2" needs, so placing its files
    // there would write into the outside directory.
    ASSERT_TRUE(QFile::link(outside.path(), destination() + QStringLiteral("/Dia 2")));
    EXPECT_EQ(awaitTask(radurevava->download(destination())), false);
    // The prefix alone is compared; the rest of the text is left open.
    EXPECT_TRUE(radurevava->errorText().startsWith(LinkMessages::foldersNotPreparedPrefix));
    EXPECT_TRUE(queue.queued.isEmpty());
    // Proves that nothing was created through the link before the refusal.
    EXPECT_TRUE(QDir(outside.path()).isEmpty());

    // Signed in, a folder is one folder download of the queue.
    resolver(QStringLiteral("token-da-conta"));
    inspect(QStringLiteral("https://drive.google.com/drive/folders/1SheetFolderAbCd"));
    ASSERT_TRUE(radurevava->preview());
    // A new destination, since the first one still holds the planted link.
    EXPECT_EQ(awaitTask(radurevava->download(home.filePath(QStringLiteral("Outro")))), true);
    ASSERT_EQ(queue.queued.size(), 1);
    EXPECT_TRUE(queue.queued[0].isFolder);
    EXPECT_EQ(queue.queued[0].file.id, QString::fromStdString(sheetFolderId));
}

// The sheet's figures follow each preview: whatever a new preview changes is
// announced, so the view never keeps a figure of the last link (an empty folder
// chooses nothing, which must still show its "Arquivos selecionados" size).
TEST_F(LinkSheetTest, EveryFigureThatAPreviewChangesIsAnnounced)
{
    // One link and the number of files that its preview must choose.
    struct Case {
        const char *link;
        int selected;
    };
    // The order matters: the count goes 0, 3, 1, 0, so the empty folder is seen both as the first
    // preview and right after one that had a choice.
    const Case cases[] = {
        {"https://drive.google.com/drive/folders/1SheetEmptyFold01", 0},
        {"https://drive.google.com/drive/folders/1SheetFolderAbCd", 3},
        {"https://www.dropbox.com/s/x9y8z7/foto.jpg?dl=0", 1},
        {"https://drive.google.com/drive/folders/1SheetEmptyFold01", 0},
    };
    sheet->present(QString());
    for (const Case &c : cases) {
        sheet->setLink(QString::fromLatin1(c.link));
        // Built after setLink and before the inspection, so it compares the properties across the
        // inspection and leaves out what setting the link changed.
        PropertyNotifications notifications(*sheet);
        sheet->startInspection();
        // Waits for the end of resolving as well as for a preview, so that the figures are read
        // once they have settled.
        ASSERT_TRUE(waitUntil([&] { return sheet->hasPreview() && !sheet->isResolving(); }, 20000))
            << c.link << " " << sheet->error().toStdString();
        EXPECT_EQ(sheet->selectedCount(), c.selected) << c.link;
        EXPECT_FALSE(sheet->selectedSizeLabel().isEmpty()) << c.link;
        EXPECT_EQ(notifications.changedUnannounced(), QStringList()) << c.link;
    }
}
