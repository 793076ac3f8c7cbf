/*
 * Runs the file browser's actions against a fake Drive and judges them by the requests that
 * arrived, the toast text and the rows the file model then shows. A test fills the fake, opens a
 * listing through the client so that the model has rows, and then calls an action, awaiting its
 * task where it returns one. The section set on the actions and the fixture's sign-in flag
 * together decide whether writing is offered. Downloads, the folder choice, the clipboard and
 * previews end in recorders held by the fixture, so no dialog opens and no transfer runs.
 */
#include "browser/BrowserActions.h"
#include "browser/BrowserDoors.h"
#include "browser/BrowserFileModel.h"
#include "browser/BrowserSelection.h"
#include "browser/DriveWebLinks.h"
#include "browser/ToastState.h"
#include "drive/DriveFixture.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"

#include "SignalCount.h"
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace kovi::test;
using Section = BrowserActions::Section;

struct RecordedDownload {
    QString id;
    bool folder;
    QString destination;
};

// Files and folders go into one list, which keeps the order between the two kinds; the flag tells
// which of the two methods was called. The folder argument is the destination on disk, not a Drive
// folder.
struct DownloadRecorder final : BrowserDownloadQueue {
    std::vector<RecordedDownload> handed;
    void enqueueFile(const DriveFile &file, const QString &folder) override { handed.push_back({file.id, false, folder}); }
    void enqueueFolder(const DriveFile &file, const QString &folder) override { handed.push_back({file.id, true, folder}); }
};

struct UploadRecorder final : BrowserUploadQueue {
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

struct ScriptedPicker final : BrowserFolderPicker {
    // Empty stands for a cancelled dialog, which is also the state a test starts with.
    std::optional<QString> answer;
    int asked = 0;
    QString startedAt;
    void chooseDownloadFolder(const QString &start, std::function<void(std::optional<QString>, bool)> chosen) override
    {
        ++asked;
        startedAt = start;
        // The answer is given before this method returns, so a test can check the outcome right
        // after the call without waiting.
        chosen(answer, true);
    }
};

class BrowserActionsTest : public DriveFixture
{
protected:
    void SetUp() override
    {
        DriveFixture::SetUp();
        // The settings live in a temporary directory of this test, so no stored download folder or
        // trash preference carries over from another one.
        defaults = std::make_unique<UserDefaults>(config.filePath("defaults.json"));
        files.setSelection(&selection);
        files.setSource(client->filesModel());
        // The actions work on the fixture's own objects. The functions capture the fixture and
        // read its members when called, so a test can change signedIn at any moment and the next
        // action sees it.
        actions = std::make_unique<BrowserActions>(BrowserActions::Services{
            *client, files, selection, toast, downloads, uploads, picker, *defaults,
            [this] { return signedIn; },
            [this](const QString &text) { clipboard = text; },
            [this](const DriveFile &file) { previewed.append(file.id); },
        });
    }

    void TearDown() override
    {
        // The order matters: the actions use the client and the model, and the model reads from
        // the client's list. Both let go before the base class takes its part down.
        actions.reset();
        files.setSource(nullptr);
        DriveFixture::TearDown();
    }

    void openFolder(const QString &id, const QString &name)
    {
        ASSERT_TRUE(awaitTask(client->openFolder({id, name, DriveFile::folderMimeType})));
    }

    // The id must be in the current listing, because the result is dereferenced without a check.
    // The copy is a snapshot: after a reload it still holds the old name and star.
    DriveFile visible(const QString &id) const { return *files.visibleFile(id); }

    // Toasts are only looked at, never timed out, in these tests.
    std::vector<std::function<void()>> toastTimers;
    // The function that would clear the toast is stored and not run, so a message stays until
    // another replaces it. The list is declared before the toast because this function writes to
    // it.
    ToastState toast{[this](std::chrono::milliseconds, std::function<void()> clear) {
        toastTimers.push_back(std::move(clear));
    }};
    QTemporaryDir config;
    std::unique_ptr<UserDefaults> defaults;
    BrowserSelection selection;
    BrowserFileModel files;
    DownloadRecorder downloads;
    UploadRecorder uploads;
    ScriptedPicker picker;
    bool signedIn = true;
    QString clipboard;
    QStringList previewed;
    std::unique_ptr<BrowserActions> actions;
};

TEST_F(BrowserActionsTest, MenusFollowTheWriteGate)
{
    DriveFile file{"f1", "nota.txt", "text/plain"};
    // Reduces a menu to its action names, dividers included, so that a comparison covers order and
    // grouping too.
    const auto actionsOf = [](const QList<BrowserMenus::Entry> &entries) {
        QStringList names;
        for (const BrowserMenus::Entry &entry : entries)
            names.append(entry.action);
        return names;
    };
    EXPECT_EQ(actionsOf(actions->itemMenu(file)),
              (QStringList{"download", "copyLink", "rename", "divider", "toggleFavorite", "divider", "trash"}));
    // Position 4 is toggleFavorite, counting download, copyLink, rename and a divider as 0 to 3.
    // Its label follows the star of the file passed in.
    EXPECT_EQ(actions->itemMenu(file).at(4).label, QStringLiteral("Adicionar aos favoritos"));
    file.starred = true;
    EXPECT_EQ(actions->itemMenu(file).at(4).label, QStringLiteral("Remover dos favoritos"));
    EXPECT_TRUE(actions->itemMenu(file).last().destructive);
    EXPECT_EQ(actionsOf(actions->backgroundMenu()), (QStringList{"newFolder", "divider", "refresh"}));
    EXPECT_EQ(actionsOf(actions->emptyFolderActions()), (QStringList{"uploadFiles", "newFolder"}));

    actions->setSection(Section::sharedWithMe);
    EXPECT_FALSE(actions->isWritable());
    // Without the right to write, the dividers go along with the entries they separated, leaving
    // two plain items.
    EXPECT_EQ(actionsOf(actions->itemMenu(file)), (QStringList{"download", "copyLink"}));
    EXPECT_EQ(actionsOf(actions->backgroundMenu()), QStringList{"refresh"});
    EXPECT_TRUE(actions->emptyFolderActions().isEmpty());

    // Back in a writable section, so that the missing sign-in is the only reason left for the
    // short menu.
    actions->setSection(Section::drive);
    signedIn = false;
    EXPECT_EQ(actionsOf(actions->itemMenu(file)), (QStringList{"download", "copyLink"}));
}

TEST_F(BrowserActionsTest, UploadsAndNewFoldersGoOnlyIntoARealFolderOnScreen)
{
    drive.addFolder("pasta", "Pasta", "root");
    EXPECT_EQ(actions->uploadTarget()->id, QStringLiteral("root")) << "an empty stack is My Drive";
    EXPECT_EQ(actions->uploadTarget()->name, QStringLiteral("Meu Drive"));
    openFolder("pasta", "Pasta");
    EXPECT_EQ(actions->uploadTarget()->id, QStringLiteral("pasta"));

    // After a visit to "Compartilhados" the stack's top is the virtual entry.
    ASSERT_TRUE(awaitTask(client->openSharedWithMe()));
    actions->setSection(Section::starred);
    // Being writable and having an upload target are separate questions: favourites can be renamed
    // or trashed, but there is no folder in which to put something new.
    EXPECT_TRUE(actions->isWritable());
    EXPECT_FALSE(actions->uploadTarget()) << "Favoritos is not a folder";
    actions->setSection(Section::drive);
    EXPECT_FALSE(actions->uploadTarget()) << "the shared-with-me entry is not a Drive folder";
    // The count is taken beforehand, so the comparison shows that creating a folder without a
    // target sends nothing. The task still finishes, and without a toast.
    const auto posts = requestsTo("POST", "/drive/v3/files").size();
    ASSERT_TRUE(awaitTask(actions->createFolder(QStringLiteral("Nova"))));
    EXPECT_EQ(requestsTo("POST", "/drive/v3/files").size(), posts);
    EXPECT_EQ(toast.message(), QString());
}

TEST_F(BrowserActionsTest, DownloadsAskOnceHandOverInOrderAndClearTheSelection)
{
    drive.addFolder("a-pasta", "A pasta", "root");
    drive.addFolder("b-pasta", "B pasta", "root");
    drive.addFile("c-pdf", "c.pdf", "root", fakes::bytesOf("pdf")).mimeType = "application/pdf";
    drive.addFile("d-doc", "d doc", "root", nullptr).mimeType = "application/vnd.google-apps.document";
    ASSERT_TRUE(awaitTask(client->openMyDrive()));
    // The expectations about order below rest on this listing, with the folders before the files.
    ASSERT_EQ(files.visibleIds(), (QStringList{"a-pasta", "b-pasta", "c-pdf", "d-doc"}));

    const auto transfers = countEmissions(actions.get(), &BrowserActions::showTransfersRequested);
    // Cancelled: nothing changes.
    files.toggleSelectAll();
    actions->downloadFromContextMenu(visible("c-pdf"));
    EXPECT_EQ(picker.asked, 1);
    EXPECT_TRUE(downloads.handed.empty());
    EXPECT_EQ(selection.count(), 4);
    EXPECT_FALSE(defaults->contains(SettingKeys::downloadFolder));
    EXPECT_EQ(*transfers, 0);
    EXPECT_EQ(toast.message(), QString());

    // A right-click on a selected item downloads the whole selection in display order.
    picker.answer = config.filePath("destino/../destino");
    QDir().mkpath(config.filePath("destino"));
    // Takes one row out of the four selected, which leaves the three that are handed over.
    selection.toggleFileSelection("d-doc");
    actions->downloadFromContextMenu(visible("c-pdf"));
    ASSERT_EQ(downloads.handed.size(), 3u);
    EXPECT_EQ(downloads.handed[0].id, QStringLiteral("a-pasta"));
    EXPECT_TRUE(downloads.handed[0].folder);
    EXPECT_TRUE(downloads.handed[1].folder);
    EXPECT_EQ(downloads.handed[2].id, QStringLiteral("c-pdf"));
    EXPECT_FALSE(downloads.handed[2].folder);
    EXPECT_EQ(downloads.handed[2].destination, config.filePath("destino"));
    EXPECT_EQ(defaults->string(SettingKeys::downloadFolder), config.filePath("destino"));
    EXPECT_EQ(toast.message(), QStringLiteral("3 itens enviados para transferências"));
    EXPECT_EQ(selection.count(), 0);
    // One emission in total, so the cancelled attempt above did not ask for the transfers view.
    EXPECT_EQ(*transfers, 1);

    // A right-click outside the selection selects and downloads that item alone; a
    // Google document goes to the file download. The panel opens at the last folder.
    selection.toggleFileSelection("a-pasta");
    selection.toggleFileSelection("b-pasta");
    downloads.handed.clear();
    actions->downloadFromContextMenu(visible("d-doc"));
    ASSERT_EQ(downloads.handed.size(), 1u);
    EXPECT_EQ(downloads.handed[0].id, QStringLiteral("d-doc"));
    EXPECT_FALSE(downloads.handed[0].folder);
    EXPECT_EQ(picker.startedAt, config.filePath("destino"));
    EXPECT_EQ(toast.message(), QStringLiteral("1 item enviado para transferências"));

    // The row menu's "Baixar" takes that row only, whatever is selected.
    selection.toggleFileSelection("a-pasta");
    downloads.handed.clear();
    // The selected folder is ignored here, unlike with the context menu on a selected item, yet
    // the selection is still cleared afterwards.
    actions->runItemAction("download", "c-pdf", true);
    ASSERT_EQ(downloads.handed.size(), 1u);
    EXPECT_EQ(downloads.handed[0].id, QStringLiteral("c-pdf"));
    EXPECT_EQ(selection.count(), 0);
}

TEST_F(BrowserActionsTest, CopiedLinksCarryTheResourceKey)
{
    // The base address is global to the process, which is why the last line of the test sets the
    // usual one again.
    DriveWebLinks::setSiteBaseForTesting(QUrl("https://drive.example"));
    struct Case {
        DriveFile file;
        QString link;
    };
    DriveFile keyed{"arq1", "a.pdf", "application/pdf"};
    keyed.resourceKey = QStringLiteral("0-chave");
    // The cases cover the folder path, the file path, a resource key and an awkward id. In "a/b?c"
    // the slash and question mark become %2F and %3F; left as they are, they would split the path
    // and start a query.
    const Case cases[] = {
        {{"pasta1", "P", DriveFile::folderMimeType}, "https://drive.example/drive/folders/pasta1"},
        {{"arq1", "a.pdf", "application/pdf"}, "https://drive.example/file/d/arq1/view"},
        {keyed, "https://drive.example/file/d/arq1/view?resourcekey=0-chave"},
        {{"a/b?c", "x", "text/plain"}, "https://drive.example/file/d/a%2Fb%3Fc/view"},
    };
    for (const Case &c : cases) {
        actions->copyLink(c.file);
        EXPECT_EQ(clipboard, c.link);
        EXPECT_EQ(toast.message(), QStringLiteral("Link copiado!"));
    }
    EXPECT_EQ(DriveWebLinks::openPage(keyed).toString(), QStringLiteral("https://drive.example/open?id=arq1&resourcekey=0-chave"));
    DriveWebLinks::setSiteBaseForTesting(QUrl("https://drive.google.com"));
}

TEST_F(BrowserActionsTest, RenameTrimsSkipsNoOpsAndReportsBothOutcomes)
{
    drive.addFile("r1", "velho.txt", "root", fakes::bytesOf("x"));
    ASSERT_TRUE(awaitTask(client->openMyDrive()));
    // Counts anew at each call, so it can be used after any step.
    const auto patches = [this] { return requestsTo("PATCH", "/drive/v3/files/r1").size(); };

    // The first name is empty once trimmed and the second trims to the present "velho.txt".
    // Neither is a change, so no request and no toast may follow.
    ASSERT_TRUE(awaitTask(actions->renameItem(visible("r1"), QStringLiteral("   \n"))));
    ASSERT_TRUE(awaitTask(actions->renameItem(visible("r1"), QStringLiteral("velho.txt "))));
    EXPECT_EQ(patches(), 0u);
    EXPECT_EQ(toast.message(), QString());

    ASSERT_TRUE(awaitTask(actions->renameItem(visible("r1"), QStringLiteral("  novo.txt \t"))));
    EXPECT_EQ(drive.item("r1")->name, "novo.txt");
    EXPECT_EQ(toast.message(), QStringLiteral("Renomeado para \"novo.txt\""));

    // One prepared failure for this file: the next rename meets it, and the toast must then report
    // the error instead of the new name.
    server.queueStatuses({500}, {}, "/drive/v3/files/r1");
    ASSERT_TRUE(awaitTask(actions->renameItem(visible("r1"), QStringLiteral("outro.txt"))));
    EXPECT_EQ(toast.message(), QStringLiteral("Erro ao renomear"));
}

TEST_F(BrowserActionsTest, RenameInFavoritesKeepsTheFavoritesOnScreen)
{
    drive.addFolder("pasta", "Pasta", "root");
    drive.addFile("solto", "solto.txt", "pasta", fakes::bytesOf("x"));
    drive.addFile("estrela", "estrela.txt", "root", fakes::bytesOf("y")).starred = true;
    // Opening this folder first leaves it as the last one visited. A rename that reloaded that
    // folder would bring up "solto" instead of the starred file.
    openFolder("pasta", "Pasta");
    actions->setSection(Section::starred);
    ASSERT_TRUE(awaitTask(client->openStarred()));
    ASSERT_EQ(files.visibleIds(), QStringList{"estrela"});
    ASSERT_TRUE(awaitTask(actions->renameItem(visible("estrela"), QStringLiteral("brilho.txt"))));
    EXPECT_EQ(files.visibleIds(), QStringList{"estrela"}) << "the starred items, not the last folder";
    EXPECT_EQ(files.visibleFiles().first().name, QStringLiteral("brilho.txt"));
}

TEST_F(BrowserActionsTest, NewFolderGoesIntoTheFolderOnScreen)
{
    drive.addFolder("pasta", "Pasta", "root");
    openFolder("pasta", "Pasta");
    ASSERT_TRUE(awaitTask(actions->createFolder(QStringLiteral(" Fotos "))));
    EXPECT_EQ(toast.message(), QStringLiteral("Pasta \"Fotos\" criada"));
    const auto created = requestsTo("POST", "/drive/v3/files");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_NE(created[0].target.find("supportsAllDrives"), std::string::npos);
    bool found = false;
    // Name and parent are checked together, so a folder of the right name created at the root
    // would not count.
    for (const auto &item : drive.items())
        found = found || (item.name == "Fotos" && item.parents == std::vector<std::string>{"pasta"});
    EXPECT_TRUE(found);

    server.queueStatuses({403}, {}, "/drive/v3/files");
    ASSERT_TRUE(awaitTask(actions->createFolder(QStringLiteral("Outra"))));
    EXPECT_EQ(toast.message(), QStringLiteral("Erro ao criar pasta"));
}

TEST_F(BrowserActionsTest, TrashAsksFirstByDefaultAndSaysWhenItFails)
{
    drive.addFile("t1", "lixo.txt", "root", fakes::bytesOf("x"));
    drive.addFile("t2", "outro.txt", "root", fakes::bytesOf("y"));
    ASSERT_TRUE(awaitTask(client->openMyDrive()));

    // Asking only sets the item aside in fileToTrash. The request count of zero shows that Drive
    // is not touched before the confirmation.
    actions->requestTrash(visible("t1"));
    ASSERT_TRUE(actions->fileToTrash());
    EXPECT_EQ(requestsTo("PATCH", "/drive/v3/files/t1").size(), 0u);
    actions->confirmTrash();
    // confirmTrash gives no task to await, so the test polls, first for the change at the fake and
    // then for the row to leave the listing.
    EXPECT_TRUE(waitUntil([this] { return drive.item("t1")->trashed; }));
    EXPECT_TRUE(waitUntil([this] { return files.visibleIds() == QStringList{"t2"}; }));
    EXPECT_EQ(toast.message(), QString()) << "a trash that worked shows nothing";

    defaults->setBool(SettingKeys::confirmTrash, false);
    server.queueStatuses({500}, {}, "/drive/v3/files/t2");
    // Compared with false and not negated: a task that didn't finish gives an empty optional,
    // which is unequal to false and fails the test.
    EXPECT_EQ(awaitTask(actions->moveToTrash(visible("t2"))), false);
    EXPECT_EQ(toast.message(), QStringLiteral("Não foi possível mover para a lixeira"));
    EXPECT_EQ(files.visibleIds(), QStringList{"t2"});

    actions->setSection(Section::sharedWithMe);
    // In a section without write access the request is dropped, so no item waits for a
    // confirmation.
    actions->requestTrash(visible("t2"));
    EXPECT_FALSE(actions->fileToTrash());
}

TEST_F(BrowserActionsTest, StarToggleSendsOneRequestPerItemAndRefreshes)
{
    drive.addFile("s1", "estrela.txt", "root", fakes::bytesOf("x"));
    ASSERT_TRUE(awaitTask(client->openMyDrive()));
    const DriveFile file = visible("s1");
    ASSERT_FALSE(file.starred.value_or(false));

    // Starts the task without waiting for its end, which leaves the item marked as busy for the
    // checks that follow.
    auto first = started(actions->toggleFavorite(file));
    EXPECT_TRUE(actions->isFavoriteMutating("s1"));
    ASSERT_TRUE(awaitTask(actions->toggleFavorite(file))); // ignored while the first runs
    ASSERT_TRUE(waitUntil([&] { return *first; }));
    EXPECT_EQ(requestsTo("PATCH", "/drive/v3/files/s1").size(), 1u);
    EXPECT_TRUE(drive.item("s1")->starred);
    EXPECT_EQ(toast.message(), QStringLiteral("Adicionado aos favoritos"));
    EXPECT_FALSE(actions->isFavoriteMutating("s1"));
    EXPECT_TRUE(visible("s1").starred.value_or(false)) << "the listing was reloaded";

    server.queueStatuses({500}, {}, "/drive/v3/files/s1");
    // The mark must go after a failure as well; if it stayed, further toggles of this item would
    // be ignored.
    ASSERT_TRUE(awaitTask(actions->toggleFavorite(visible("s1"))));
    EXPECT_EQ(toast.message(), QStringLiteral("Não foi possível atualizar os favoritos"));
    EXPECT_FALSE(actions->isFavoriteMutating("s1"));
}

TEST_F(BrowserActionsTest, MoveToastNeverClaimsItemsThatFailed)
{
    drive.addFolder("destino", "Destino", "root");
    for (const char *id : {"m1", "m2", "m3", "m4"})
        drive.addFile(id, id, "root", fakes::bytesOf(id));
    ASSERT_TRUE(awaitTask(client->openMyDrive()));
    const DriveFile target = visible("destino");

    ASSERT_TRUE(awaitTask(actions->moveItems({visible("m1")}, target)));
    EXPECT_EQ(toast.message(), QStringLiteral("Movido para \"Destino\""));

    fakes::FaultRule forbidden;
    forbidden.match = {"PATCH", "/drive/v3/files/m3", {}, std::nullopt};
    forbidden.action.status = 403;
    // The rule has to outlast one request, because both of the moves below run into it.
    forbidden.times = -1;
    server.addFault(forbidden);
    // The failing item stands in the middle, so the test also shows that the move carries on after
    // it: m2 and m4 succeed and m3 fails, giving "2 de 3" and "1 falhou".
    ASSERT_TRUE(awaitTask(actions->moveItems({visible("m2"), visible("m3"), visible("m4")}, target)));
    EXPECT_EQ(toast.message(), QStringLiteral("2 de 3 itens movidos para \"Destino\"; 1 falhou"));
    ASSERT_TRUE(awaitTask(actions->moveItems({visible("m3")}, target)));
    EXPECT_EQ(toast.message(), QStringLiteral("Não foi possível mover para \"Destino\""));
    EXPECT_EQ(files.visibleIds(), (QStringList{"destino", "m3"}));
}

TEST_F(BrowserActionsTest, OpeningAFolderClearsFilterAndSelectionAFilePreviewsIt)
{
    drive.addFolder("pasta", "Pasta", "root");
    drive.addFile("doc", "doc.pdf", "root", fakes::bytesOf("x")).mimeType = "application/pdf";
    drive.addFile("dentro", "dentro.txt", "pasta", fakes::bytesOf("y"));
    ASSERT_TRUE(awaitTask(client->openMyDrive()));
    // Both "Pasta" and "doc.pdf" contain a p, so the filter hides neither of the items opened
    // below.
    files.setFileSearch(QStringLiteral("p"));
    selection.toggleFileSelection("doc");

    actions->openItemWithId("doc");
    EXPECT_EQ(previewed, QStringList{"doc"});
    EXPECT_EQ(files.fileSearch(), QStringLiteral("p"));
    EXPECT_EQ(selection.count(), 1);

    // Filter and selection are expected to be empty as soon as the call returns, while the
    // folder's content arrives later and is waited for.
    actions->openItemWithId("pasta");
    EXPECT_EQ(files.fileSearch(), QString());
    EXPECT_EQ(selection.count(), 0);
    EXPECT_TRUE(waitUntil([this] { return files.visibleIds() == QStringList{"dentro"}; }));
}

TEST_F(BrowserActionsTest, RefreshReloadsWhatTheSectionShows)
{
    drive.addFolder("pasta", "Pasta", "root");
    drive.addFile("dentro", "dentro.txt", "pasta", fakes::bytesOf("y"));
    drive.addFile("estrela", "estrela.txt", "root", fakes::bytesOf("x")).starred = true;
    fakes::FakeDriveItem &received = drive.addFile("recebido", "recebido.txt", "root", fakes::bytesOf("z"));
    received.sharedWithMe = true;
    received.ownedByMe = false;
    // Opened once, before the loop, so this is the folder that the drive section has to reload.
    openFolder("pasta", "Pasta");
    struct Case {
        Section section;
        QStringList shown;
    };
    const Case cases[] = {
        {Section::drive, {"dentro"}},
        {Section::starred, {"estrela"}},
        {Section::sharedWithMe, {"recebido"}},
    };
    for (const Case &c : cases) {
        actions->setSection(c.section);
        // The three sections show different items, so a reload of the wrong listing can't pass:
        // the folder gives "dentro", the favourites "estrela" and the shared items "recebido".
        ASSERT_TRUE(awaitTask(actions->refreshCurrentSection()));
        EXPECT_EQ(files.visibleIds(), c.shown);
    }
}

}
