// The browser's download folder question through the desktop portal: a portal
// of the test's own on a private session bus answers with a folder, a cancel, or
// not at all, and the browser's actions then queue downloads or nothing.
#include "browser/BrowserActions.h"
#include "browser/BrowserDoors.h"
#include "browser/BrowserFileModel.h"
#include "browser/BrowserSelection.h"
#include "browser/PortalDownloadFolderPicker.h"
#include "browser/ToastState.h"
#include "drive/DriveFixture.h"
#include "foundation/AppFolders.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/PortalFolderPicker.h"
#include "support/FakeFileChooserPortal.h"
#include "support/PrivateSessionBus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace kovi::test;

// Files and folders land in one list, in the order the browser hands them over, so a test can
// check both kinds and their destinations together. Nothing is transferred.
struct RecordedDownloads final : BrowserDownloadQueue {
    std::vector<std::pair<QString, QString>> handed; // id, destination
    void enqueueFile(const DriveFile &file, const QString &folder) override { handed.emplace_back(file.id, folder); }
    void enqueueFolder(const DriveFile &file, const QString &folder) override { handed.emplace_back(file.id, folder); }
};

// Puts the real picker and the real browser actions on a private session bus with a scratch
// settings file. SetUp leaves the bus without a portal; a test that wants an answer calls
// startPortal() first, and one that does not call it exercises the path where nobody can be asked.
class DownloadFolderPickerTest : public DriveFixture
{
protected:
    void SetUp() override
    {
        DriveFixture::SetUp();
        // A fatal failure here skips the test body, but TearDown still runs, with actions and
        // picker still null; resetting them is then a no-op.
        ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
        defaults = std::make_unique<UserDefaults>(scratch.filePath(QStringLiteral("defaults.json")));
        QDir().mkpath(stored());
        defaults->setString(SettingKeys::downloadFolder, stored());
        files.setSelection(&selection);
        files.setSource(client->filesModel());
        // The picker and the portal use separately named connections, so the portal can drop off
        // the bus while the picker's side stays connected.
        picker = std::make_unique<PortalDownloadFolderPicker>(bus.connect(QStringLiteral("picker-app")));
        actions = std::make_unique<BrowserActions>(BrowserActions::Services{
            *client, files, selection, toast, downloads, uploads, *picker, *defaults, [] { return true; },
            [](const QString &) {}, [](const DriveFile &) {}});
        drive.addFile("relatorio", "relatório.pdf", "root", fakes::bytesOf("pdf")).mimeType = "application/pdf";
        drive.addFolder("fotos", "Fotos", "root");
        // Both items must be added before this listing is loaded, because listed() finds them only
        // among the visible files.
        ASSERT_TRUE(awaitTask(client->openMyDrive()));
    }
    void TearDown() override
    {
        // The actions were built on the picker, so they go first. The file model is a member that
        // outlives TearDown, so it lets go of the client's model before the base fixture cleans
        // up.
        actions.reset();
        picker.reset();
        files.setSource(nullptr);
        QDBusConnection::disconnectFromBus(QStringLiteral("picker-app"));
        QDBusConnection::disconnectFromBus(QStringLiteral("picker-portal"));
        DriveFixture::TearDown();
    }

    // Replaces any earlier portal, so a reference from a previous call is dead once this returns.
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    FakeFileChooserPortal &startPortal()
    {
        QDBusConnection connection = bus.connect(QStringLiteral("picker-portal"));
        portal = std::make_unique<FakeFileChooserPortal>(connection);
        // The object is exported before the service name is claimed, so whoever sees the name
        // appear can already call it.
        EXPECT_TRUE(connection.registerObject(PortalFolderPicker::objectPath, portal.get(), QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(connection.registerService(PortalFolderPicker::serviceName));
        return *portal;
    }
    QString stored() const { return scratch.filePath(QStringLiteral("Downloads/KoviRadurevava")); }
    // The lookup result is dereferenced unchecked: the id must belong to an item in the opened
    // folder.
    DriveFile listed(const QString &id) const { return *files.visibleFile(id); }
    // Starts a download of the two items and waits for the question to end.
    void downloadBoth()
    {
        // These calls toggle, so the selection must be empty on entry; items left selected by an
        // earlier round would be deselected instead.
        selection.toggleFileSelection(QStringLiteral("relatorio"));
        selection.toggleFileSelection(QStringLiteral("fotos"));
        actions->downloadFromContextMenu(listed(QStringLiteral("relatorio")));
        // A failed ASSERT leaves only this helper, not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(waitUntil([&] { return !actions->isAskingForDownloadFolder(); }));
    }

    // Declared first and therefore destroyed last, after the portal and picker that hold
    // connections to it.
    PrivateSessionBus bus;
    QTemporaryDir scratch;
    std::unique_ptr<UserDefaults> defaults;
    // The scheduler discards its callbacks, so no message times out: a toast stays until another
    // replaces it.
    ToastState toast{[](std::chrono::milliseconds, std::function<void()>) {}};
    BrowserSelection selection;
    BrowserFileModel files;
    RecordedDownloads downloads;
    RefusingUploadQueue uploads;
    std::unique_ptr<FakeFileChooserPortal> portal;
    std::unique_ptr<PortalDownloadFolderPicker> picker;
    std::unique_ptr<BrowserActions> actions;
};

}

TEST_F(DownloadFolderPickerTest, TheChosenFolderTakesTheDownloadsAndIsRemembered)
{
    FakeFileChooserPortal &chooser = startPortal();
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "answer before the reply" : "answer after the reply");
        chooser.calls.clear();
        // The portal sends its answer as a signal apart from the method reply, so either may
        // arrive first. The picker has to catch an answer that overtakes the reply.
        chooser.answerBeforeReply = early;
        // The second folder has a space and an accent: "pasta ç" travels as "pasta%20%C3%A7" and
        // must come back as the same path.
        const QString chosen = scratch.filePath(early ? QStringLiteral("cedo/pasta ç") : QStringLiteral("tarde"));
        QDir().mkpath(chosen);
        chooser.uris = {QUrl::fromLocalFile(chosen).toString(QUrl::FullyEncoded)};
        downloads.handed.clear();

        downloadBoth();
        ASSERT_EQ(chooser.calls.size(), 1u);
        const auto &call = chooser.calls.front();
        EXPECT_EQ(call.options.value(QStringLiteral("directory")).toBool(), true);
        EXPECT_EQ(call.options.value(QStringLiteral("multiple")).toBool(), false);
        EXPECT_EQ(call.options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Baixar aqui"));
        // The rounds build on each other: the first opens at the folder from SetUp and remembers
        // "tarde", so the second must open there.
        const QString openedAt = early ? scratch.filePath(QStringLiteral("tarde")) : stored();
        // The portal takes this option as a byte array ending in a zero byte, not as a string,
        // hence the appended '\0'.
        EXPECT_EQ(call.options.value(QStringLiteral("current_folder")).toByteArray(), QFile::encodeName(openedAt) + '\0')
            << "the question opens at the remembered folder";

        ASSERT_EQ(downloads.handed.size(), 2u);
        EXPECT_EQ(downloads.handed[0].second, chosen);
        EXPECT_EQ(downloads.handed[1].second, chosen);
        EXPECT_EQ(defaults->string(SettingKeys::downloadFolder), chosen);
        EXPECT_EQ(toast.message(), QStringLiteral("2 itens enviados para transferências"));
        EXPECT_EQ(selection.count(), 0);
    }
}

TEST_F(DownloadFolderPickerTest, CancellingOrAnAnswerWithoutALocalFolderQueuesNothing)
{
    struct Case {
        const char *name;
        uint response;
        QStringList uris;
    };
    // The last two cases report success, so only the missing or unusable addresses can stop the
    // download.
    const Case cases[] = {
        {"cancelled", 1, {}},
        {"ended otherwise", 2, {}},
        {"chosen but empty", 0, {}},
        {"not a local folder", 0, {QStringLiteral("sftp://servidor/pasta"), QStringLiteral("não é endereço")}},
    };
    FakeFileChooserPortal &chooser = startPortal();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chooser.response = c.response;
        chooser.uris = c.uris;
        // The previous case keeps both items selected, and downloadBoth() would toggle them off.
        selection.clearSelection();
        downloadBoth();
        EXPECT_TRUE(downloads.handed.empty());
        EXPECT_EQ(defaults->string(SettingKeys::downloadFolder), stored());
        EXPECT_EQ(selection.count(), 2) << "the selection stays";
        EXPECT_EQ(toast.message(), QString());
    }
    // One call per case shows that every refusal came after a real question, not from skipping it.
    EXPECT_EQ(chooser.calls.size(), std::size(cases));
}

// Nobody can be asked: the downloads go where the question would have opened,
// the toast says where and what choosing needs (the application's notice goes
// to the window's toast, as here), and no folder is remembered as chosen: a
// first download must not make the default folder the user's choice.
TEST_F(DownloadFolderPickerTest, WithoutAPortalDownloadsGoToTheRememberedFolder)
{
    // The sink is set through a static function, not on this picker, and the lambda holds this
    // fixture.
    PortalFolderPicker::setUnavailableNoticeSink([this](const QString &notice) { toast.showToast(notice); });
    struct Case {
        const char *name;
        bool folderStored;
    };
    // The stored case has to run first, since the other removes the setting and nothing puts it
    // back.
    for (const Case &c : {Case{"a folder stored before", true}, Case{"nothing stored yet", false}}) {
        downloads.handed.clear();
        // Messages never expire here, so the last round's notice is blanked to keep it from
        // passing for a new one.
        toast.showToast(QString());
        if (!c.folderStored)
            defaults->remove(SettingKeys::downloadFolder);
        const QString used = c.folderStored ? stored() : AppFolders::downloadsRoot();
        downloadBoth();
        ASSERT_EQ(downloads.handed.size(), 2u) << c.name;
        EXPECT_EQ(downloads.handed[0].second, used) << c.name;
        EXPECT_EQ(downloads.handed[1].second, used) << c.name;
        EXPECT_EQ(toast.message(), PortalFolderPicker::unavailableNotice(used)) << c.name;
        EXPECT_TRUE(toast.message().contains(used)) << c.name;
        EXPECT_TRUE(toast.message().contains(QStringLiteral("xdg-desktop-portal"))) << c.name;
        // With nothing stored the setting must still be absent afterwards, not merely equal to the
        // default folder.
        EXPECT_EQ(defaults->string(SettingKeys::downloadFolder),
                  c.folderStored ? std::optional<QString>(stored()) : std::nullopt)
            << c.name;
    }
    PortalFolderPicker::setUnavailableNoticeSink({});
}

TEST_F(DownloadFolderPickerTest, ASecondDownloadWhileTheQuestionIsOpenIsDropped)
{
    FakeFileChooserPortal &chooser = startPortal();
    const QString chosen = scratch.filePath(QStringLiteral("destino"));
    QDir().mkpath(chosen);
    chooser.uris = {QUrl::fromLocalFile(chosen).toString(QUrl::FullyEncoded)};
    actions->downloadSingleItem(listed(QStringLiteral("relatorio")));
    // Nothing waits between the two calls, so this one meets an open question. It is dropped, not
    // held back: one call and one queued item remain.
    actions->downloadSingleItem(listed(QStringLiteral("fotos")));
    ASSERT_TRUE(waitUntil([&] { return !actions->isAskingForDownloadFolder(); }));
    EXPECT_EQ(chooser.calls.size(), 1u);
    ASSERT_EQ(downloads.handed.size(), 1u);
    EXPECT_EQ(downloads.handed[0].first, QStringLiteral("relatorio"));
}

TEST_F(DownloadFolderPickerTest, APortalThatLeavesWhileAskingEndsTheQuestionAndTheNextDownloadAsksAgain)
{
    const QString chosen = scratch.filePath(QStringLiteral("depois"));
    QDir().mkpath(chosen);
    // The portal can vanish in two ways: it gives up its name but stays connected, or its whole
    // connection closes and the bus releases the name.
    const struct {
        const char *name;
        std::function<void()> leave;
    } cases[] = {
        {"its name released",
         [] { QDBusConnection(QStringLiteral("picker-portal")).unregisterService(PortalFolderPicker::serviceName); }},
        {"its connection gone",
         [this] {
             portal.reset(); // the last holder of the connection
             QDBusConnection::disconnectFromBus(QStringLiteral("picker-portal"));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeFileChooserPortal &dying = startPortal();
        dying.silent = true;
        selection.clearSelection();
        downloads.handed.clear();
        // Read anew each round, because the restarted portal's answer changes it: the first round
        // starts from stored(), the second from "depois".
        const std::optional<QString> remembered = defaults->string(SettingKeys::downloadFolder);
        actions->downloadSingleItem(listed(QStringLiteral("relatorio")));
        // The portal must have received the question before it leaves; otherwise this would test a
        // portal that was absent from the start.
        ASSERT_TRUE(waitUntil([&] { return dying.calls.size() == 1; }));
        ASSERT_TRUE(actions->isAskingForDownloadFolder());

        c.leave();
        ASSERT_TRUE(waitUntil([&] { return !actions->isAskingForDownloadFolder(); }));
        EXPECT_TRUE(downloads.handed.empty()) << "a vanished portal counts as a cancel";
        EXPECT_EQ(defaults->string(SettingKeys::downloadFolder), remembered);
        // In the first case the connection is still registered under this name, which
        // startPortal() is about to use again.
        QDBusConnection::disconnectFromBus(QStringLiteral("picker-portal"));

        // The portal comes back (the desktop restarts it): the next download asks it.
        FakeFileChooserPortal &restarted = startPortal();
        restarted.uris = {QUrl::fromLocalFile(chosen).toString(QUrl::FullyEncoded)};
        actions->downloadSingleItem(listed(QStringLiteral("fotos")));
        ASSERT_TRUE(waitUntil([&] { return !downloads.handed.empty(); }));
        EXPECT_EQ(restarted.calls.size(), 1u);
        EXPECT_EQ(downloads.handed.front(), std::make_pair(QStringLiteral("fotos"), chosen));
        QDBusConnection::disconnectFromBus(QStringLiteral("picker-portal"));
    }
}

TEST_F(DownloadFolderPickerTest, APortalThatNeverAnswersIsClosedAtTheDeadline)
{
    // The actions refer to the old picker, so they are dropped before it is replaced and rebuilt
    // on the one with the 50 ms deadline.
    actions.reset();
    picker = std::make_unique<PortalDownloadFolderPicker>(bus.connect(QStringLiteral("picker-app")),
                                                          std::chrono::milliseconds(50));
    actions = std::make_unique<BrowserActions>(BrowserActions::Services{
        *client, files, selection, toast, downloads, uploads, *picker, *defaults, [] { return true; },
        [](const QString &) {}, [](const DriveFile &) {}});
    FakeFileChooserPortal &hung = startPortal();
    hung.silent = true;
    actions->downloadSingleItem(listed(QStringLiteral("relatorio")));
    ASSERT_TRUE(waitUntil([&] { return !actions->isAskingForDownloadFolder(); }));
    ASSERT_EQ(hung.calls.size(), 1u);
    // The picker's question ends on its own side; the close request still has to cross the bus, so
    // it gets a separate wait.
    ASSERT_TRUE(waitUntil([&] { return !hung.closed.isEmpty(); }));
    EXPECT_EQ(hung.closed, QStringList{hung.calls.front().requestPath}) << "the forgotten dialog is closed";
    EXPECT_TRUE(downloads.handed.empty());
}

