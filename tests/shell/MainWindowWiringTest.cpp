// The window's connections to the rest of the application: the live download
// and upload queues behind the transfers status and the rail's dot, the upload
// chips' pickers, the inbox of links sent from outside, and the transfers panel
// and history built over the queues, with the window's toast and their visits.
#include "downloads/DownloadManagerFixture.h"

#include "accounts/AccessTokenProvider.h"
#include "links/ExternalLinkRequests.h"
#include "shell/mainwindow/MainWindowAssembly.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/mainwindow/QueueTransferActivity.h"
#include "shell/services/SignInState.h"
#include "shell/windows/ShellContext.h"
#include "support/AwaitTask.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"
#include "transfers/HistoryEntryListModel.h"
#include "transfers/HistoryViewModel.h"
#include "transfers/TransferRowListModel.h"
#include "transfers/TransfersAssembly.h"
#include "transfers/TransfersPanelModel.h"
#include "uploads/manager/UploadManager.h"

#include <QPromise>
#include <QQuickItem>

#include <QCoro/QCoroFuture>

namespace kovi::test {
namespace {

using State = UploadTask::State;

// Both overloads finish without suspending and ignore the account, the flag and the stop token, so
// a missing or slow token does not hold an upload back in these tests.
class AnyTokens final : public AccessTokenProvider {
public:
    QCoro::Task<std::optional<QString>> validAccessToken(QString, bool, std::stop_token) override
    {
        co_return QStringLiteral("token");
    }
    QCoro::Task<std::optional<QString>> validAccessToken(bool, std::stop_token) override
    {
        co_return QStringLiteral("token");
    }
};

// An upload queue whose runs mark their upload as running and then last until
// they are stopped: the list then holds what the window must count.
class HeldUploads {
public:
    // The settings and the pending transfers are files inside the folder the test passes in, so
    // that folder must outlive this holder. The last two callbacks present a single account, both
    // as one value and as a one-item list.
    explicit HeldUploads(const QString &folder)
        : defaults(folder + QStringLiteral("/upload-settings.json"))
        , store(folder + QStringLiteral("/pending_transfers.json"))
        , conflicts(defaults)
        , manager(UploadManager::Dependencies{store, tokens, conflicts, defaults, [] { return false; },
                                              [] { return QStringLiteral("pessoa@example.com"); },
                                              [] { return QStringList{QStringLiteral("pessoa@example.com")}; }})
    {
        // The runner replaces the transfer itself: of all it is given, only the upload's id and
        // the stop token are used, and no file is read or sent. It captures this object, which is
        // why the destructor must see every run ended.
        manager.setFileRunner([this](QUuid id, QString, QString, std::optional<QString>, qint64, std::stop_token stop) {
            return hold(&manager, id, stop);
        });
    }
    // Requesting the stop finishes the gate of each run at once, but the coroutines behind those
    // gates resume from the event loop. The wait keeps it turning until each has passed its last
    // line, which still writes to the counter here.
    ~HeldUploads()
    {
        // Every run ends before the queue and this holder go (a failed or
        // paused upload set by the test still has its run).
        m_release.request_stop();
        waitUntil([&] { return running == 0; });
    }

    // Puts the upload at this row of the queue into a state by hand and reports it the way a run
    // does. The row must exist. Speed falls to 0 unless given, so a paused or failed upload adds
    // nothing to the total, and only a failure carries a message. The run behind the row is not
    // ended.
    void set(int row, State state, double speed = 0)
    {
        UploadTask *task = manager.findTask(manager.tasks().at(row).id);
        task->status = {state, state == State::failed ? QStringLiteral("Falhou") : QString()};
        task->speed = speed;
        manager.taskChangedInPlace(task->id);
    }

    // Declaration order matters from here to the manager: the conflicts are built from the
    // defaults, and the manager is handed the store, the tokens, the conflicts and the defaults.
    // It is therefore built after them and destroyed before them.
    UserDefaults defaults;
    TransferPersistenceStore store;
    ConflictCoordinator conflicts;
    AnyTokens tokens;
    UploadManager manager;
    // Runs that have entered hold and not yet left it, whatever state the test has since given to
    // their rows.
    int running = 0;

private:
    // Ends every run at once, apart from the stop token the queue gives to each one.
    std::stop_source m_release;

    // Stands in for a transfer: it marks the row as uploading, then waits on a gate that either
    // the queue or this holder can finish. Nothing suspends before the gate, so whoever sees the
    // counter go up also finds the row already updated.
    QCoro::Task<void> hold(UploadManager *queue, QUuid id, std::stop_token stop)
    {
        ++running;
        // The upload may no longer be in the queue. The run is then still counted and held, but
        // has no row to change.
        if (UploadTask *task = queue->findTask(id)) {
            task->status = {State::uploading, {}};
            // The tests expect this exact figure: 1000 in the summaries, and "1 KB/s" in the
            // window's status text.
            task->speed = 1000;
            queue->taskChangedInPlace(id);
        }
        // The gate is shared by the coroutine and both callbacks, so it lives until the last of
        // them lets go.
        auto gate = std::make_shared<QPromise<void>>();
        gate->start();
        // If a stop was already requested, the callback runs right here in its constructor, and
        // the wait below ends at once. When both stops arrive, the second finish does nothing,
        // since the promise is finished already.
        std::stop_callback onStop(stop, [gate] { gate->finish(); });
        std::stop_callback onRelease(m_release.get_token(), [gate] { gate->finish(); });
        QFuture<void> ended = gate->future();
        // The callbacks are locals of the coroutine, so they stay registered for the whole wait
        // and are removed when the run returns.
        co_await ended;
        --running;
    }
};

// Adds nothing to the fixture; it gives the download queue's tests a suite name of their own.
class QueueActivityTest : public DownloadManagerFixture {};

// The window as the application puts it together with its transfers panel and
// history: the live download queue of the fixture, a held upload queue, the
// fixture's history store and the window's own toast.
class WindowTransfersTest : public DownloadManagerFixture {
protected:
    void SetUp() override
    {
        // The base comes first: the download manager, the history and the defaults used below
        // belong to it.
        DownloadManagerFixture::SetUp();
        // The stored history is loaded before the window and the panel are built over it, so
        // entries added by a test do not meet a load still under way.
        awaitTask(history->waitUntilLoaded());
        signIn.setSignedIn(true);
        // Shares the fixture's home folder, where the held queue writes its two files.
        uploads = std::make_unique<HeldUploads>(home.path());
        MainWindowAssembly::Services services;
        services.signIn = &signIn;
        services.defaults = defaults.get();
        services.downloads = manager.get();
        window = std::make_unique<MainWindowAssembly>(services, *ShellContext::current());
        window->connectUploadQueue(uploads->manager);
        // Needs the window to exist already, because the toast it is given belongs to the window's
        // state. It also takes the same two queues that the window counts.
        transfers = std::make_unique<TransfersAssembly>(
            TransfersAssembly::Services{*manager, uploads->manager, *history, *window->state().toast()});
        // Tells the window about the panel and the history, so that it can start each visit to
        // them afresh. The tests on visits rest on this call.
        window->connectTransfers(transfers->panel(), transfers->history());
    }
    // Takes things down in the reverse of SetUp: the transfers use the window's toast and the
    // upload queue, the window is connected to that queue, and the queue's holder waits for its
    // runs. The base goes last, as the downloads and the history are its own.
    void TearDown() override
    {
        transfers.reset();
        window.reset();
        uploads.reset();
        DownloadManagerFixture::TearDown();
    }

    // Builds the list anew from the panel's rows at each call, so it can be polled inside a wait
    // and printed when that wait fails.
    QStringList panelNames() const
    {
        QStringList names;
        for (const AnyTransferRow &row : transfers->panel().rowModel().rows())
            names << row.name;
        return names;
    }

    // The window keeps a pointer to this, so it is a plain member that outlasts the reset in
    // TearDown.
    StaticSignInState signIn;
    std::unique_ptr<HeldUploads> uploads;
    std::unique_ptr<MainWindowAssembly> window;
    std::unique_ptr<TransfersAssembly> transfers;
};

}

TEST_F(QueueActivityTest, DownloadQueueCountsLiveDownloadsAndKeepsAFailure)
{
    // With an empty queue the summary equals a default one: nothing active, no failure, no speed.
    DownloadQueueActivity activity(*manager);
    int changes = 0;
    QObject::connect(&activity, &TransferActivity::changed, [&] { ++changes; });
    EXPECT_EQ(activity.summary(), TransferActivitySummary{});

    // Holding the host before the body keeps both downloads alive, so the count of two stays put
    // long enough to be seen.
    host.setHold(DownloadQueueHost::Hold::beforeBody);
    for (int i = 0; i < 2; ++i) {
        const std::string name = "parte-" + std::to_string(i) + ".bin";
        host.addFile(name, std::string(5000, 'k'));
        manager->enqueueFile(linkFile(host, name, 5000), destination());
    }
    ASSERT_TRUE(waitUntil([&] { return activity.summary().activeCount == 2; }));
    // The number of reports on the way to two is not fixed, so only a lower bound is checked. The
    // value is kept to show later that the end of the downloads is reported as well.
    const int seen = changes;
    EXPECT_GE(seen, 1);
    host.gate().open();
    ASSERT_TRUE(waitIdle());
    // Finished downloads count neither as active nor as failures, so the summary is back to the
    // empty one.
    EXPECT_EQ(activity.summary(), TransferActivitySummary{});
    EXPECT_GT(changes, seen);

    // A download of a file the host does not have fails for good: the window
    // shows the failure while nothing is alive.
    manager->enqueueFile(linkFile(host, "ausente.bin", 10), destination());
    ASSERT_TRUE(waitForState(lastTaskID(), DownloadTask::State::failed));
    // The fields are the active count, the failure mark and the speed: nothing is running, yet the
    // failure stays.
    EXPECT_EQ(activity.summary(), (TransferActivitySummary{0, true, 0}));
    manager->clearFinished();
}

TEST(UploadQueueActivityTest, CountsWaitingRunningAndPausedUploadsOnceConnected)
{
    QTemporaryDir folder;
    HeldUploads uploads(folder.path());
    UploadQueueActivity activity;
    // An activity without a queue answers with the empty summary.
    EXPECT_EQ(activity.summary(), TransferActivitySummary{});
    // Set before anything is queued: with one upload allowed at a time, three files give one
    // running and two waiting.
    uploads.defaults.setInteger(SettingKeys::maxConcurrentUploads, 1);
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        const QString path = folder.filePath(QStringLiteral("envio-%1.txt").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("dados");
        paths << path;
    }
    ASSERT_TRUE(uploads.manager.enqueue(paths, QStringLiteral("root"), QStringLiteral("Meu Drive")));
    // The run sets its state and speed before it first waits, so once it is counted the queue's
    // figures are settled.
    ASSERT_TRUE(waitUntil([&] { return uploads.running == 1; }));

    // Connected after the queue has work: it counts what is there.
    int changes = 0;
    QObject::connect(&activity, &TransferActivity::changed, [&] { ++changes; });
    activity.connectQueue(uploads.manager);
    // The 3 is one running plus two waiting uploads, and the 1000 comes from the running one
    // alone. Connecting reports one change, because the summary went from empty to this.
    EXPECT_EQ(activity.summary(), (TransferActivitySummary{3, false, 1000}));
    EXPECT_EQ(changes, 1);

    // A paused upload still counts as active and a failed one does not: row 0 running and row 1
    // paused make 2, row 2 sets the failure mark, and the speed is still that of row 0.
    uploads.set(1, State::paused);
    uploads.set(2, State::failed);
    EXPECT_EQ(activity.summary(), (TransferActivitySummary{2, true, 1000}));
    // A report that changes nothing the window shows is not passed on.
    const int before = changes;
    // The queue reports the row again, but the summary comes out equal to the last one, so the
    // count of changes must not move.
    uploads.set(2, State::failed);
    EXPECT_EQ(changes, before);
}

TEST(MainWindowWiringTest, DropsAndPicksReachTheConnectedUploadQueueAndItsActivityShows)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    // This coordinator is the window's. The held queue has another of its own, so the session
    // default checked below is the one the window clears.
    ConflictCoordinator conflicts(defaults);
    StaticSignInState signIn;
    signIn.setSignedIn(true);
    HeldUploads uploads(folder.path());
    const QString file = folder.filePath(QStringLiteral("relatório.pdf"));
    {
        // The inner scope closes the file, so its content is on disk before the window is asked to
        // upload it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("pdf");
    }

    MainWindowAssembly::Services services;
    services.signIn = &signIn;
    services.defaults = &defaults;
    services.conflicts = &conflicts;
    MainWindowAssembly assembly(services, *ShellContext::current());
    // The state is fetched from the shell context rather than from the assembly, so the test also
    // depends on the assembly having registered it there as the main window.
    auto &state = *qobject_cast<MainWindowState *>(ShellContext::current()->mainWindow());

    // Without a connected queue there is nothing to show.
    EXPECT_FALSE(state.showsTransfersStatus());
    assembly.connectUploadQueue(uploads.manager);
    // From the home section a pick goes to the top of the user's Drive, which the folder id "root"
    // below confirms.
    state.setSection(SidebarNav::home);
    // A choice left over from an earlier batch. The new pick must clear it, so that it does not
    // settle the conflicts of files it was never meant for.
    conflicts.setSessionDefault(ConflictResolution::replace);
    EXPECT_TRUE(state.uploadPickedItems({QUrl::fromLocalFile(file)}));
    ASSERT_EQ(uploads.manager.tasks().size(), 1);
    EXPECT_EQ(uploads.manager.tasks().first().filePath, file);
    EXPECT_EQ(uploads.manager.tasks().first().folderID, QStringLiteral("root"));
    EXPECT_FALSE(conflicts.sessionDefault().has_value());
    EXPECT_EQ(state.section(), SidebarNav::transfers);
    // The upload starts running on its own time, so the figures are awaited: one active upload at
    // 1000 bytes per second, which the status text writes as 1 KB/s.
    ASSERT_TRUE(waitUntil([&] { return state.activeTransferCount() == 1 && state.totalTransferSpeed() == 1000; }));
    EXPECT_TRUE(state.showsTransfersStatus());
    EXPECT_EQ(state.transfersStatusText(), QStringLiteral("1 ativa \u00B7 1 KB/s"));

    // The only upload now counts as failed, which leaves no active one, and the text turns from
    // the speed to the failure. Its run is still held, so the text follows the row's state and not
    // the run.
    uploads.set(0, State::failed);
    EXPECT_TRUE(state.hasFailedTransfer());
    EXPECT_EQ(state.transfersStatusText(), QStringLiteral("Falha em transferência"));
}

TEST(MainWindowWiringTest, UploadPickersOpenOnlyWhereAnUploadIsPossible)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    // Starts signed out, which the first checks below rely on.
    StaticSignInState signIn;
    std::vector<QStringList> queued;
    MainWindowServices services;
    services.signIn = &signIn;
    services.defaults = &defaults;
    // Takes the place of the queue and keeps only the paths, one list for each accepted pick.
    services.enqueueUploads = [&](const QStringList &paths, const QString &, const QString &) {
        queued.push_back(paths);
    };
    MainWindowState state(std::move(services));
    QList<bool> asked;
    QObject::connect(&state, &MainWindowState::uploadPickerRequested, [&](bool folders) { asked.append(folders); });

    // Signed out, the window neither asks for a picker nor accepts what one returns, even for a
    // folder that exists.
    state.requestUploadPicker(false);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(state.uploadPickedItems({QUrl::fromLocalFile(folder.path())}));

    signIn.setSignedIn(true);
    state.requestUploadPicker(false);
    state.requestUploadPicker(true);
    // The flag tells a folder picker (true) from a file picker (false), and the requests arrive in
    // the order made.
    EXPECT_EQ(asked, (QList<bool>{false, true}));
    // Nothing can be uploaded into what others have shared: the request is dropped, so the list
    // stays at two, and a pick is refused here too.
    state.setSection(SidebarNav::sharedWithMe);
    state.requestUploadPicker(true);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(state.uploadPickedItems({QUrl::fromLocalFile(folder.path())}));

    state.setSection(SidebarNav::drive);
    // A picker answers with local items only; one gone since is left out.
    EXPECT_FALSE(state.uploadPickedItems({QUrl::fromLocalFile(folder.filePath(QStringLiteral("sumiu")))}));
    EXPECT_TRUE(state.uploadPickedItems({QUrl::fromLocalFile(folder.path()),
                                         QUrl::fromLocalFile(folder.filePath(QStringLiteral("sumiu")))}));
    // One batch in total, which also shows that none of the refused picks above reached the queue.
    // The accepted one holds the existing folder alone.
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], QStringList{folder.path()});
    EXPECT_EQ(state.section(), SidebarNav::transfers);
}

TEST(MainWindowWiringTest, ExternalLinksOpenTheLinkSheetOnceEach)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    ExternalLinkRequests inbox;
    // A link that arrived before the window was built.
    inbox.setPendingLink(QStringLiteral("https://www.dropbox.com/s/abc/a.zip"));
    MainWindowServices services;
    services.defaults = &defaults;
    services.externalLinks = &inbox;
    MainWindowState state(std::move(services));
    // Building the window takes the waiting link out of the inbox, so it cannot be opened a second
    // time.
    EXPECT_FALSE(inbox.pendingLink().has_value());
    EXPECT_TRUE(state.isLinkSheetShown());
    EXPECT_EQ(state.linkSheetInitialLink(), QStringLiteral("https://www.dropbox.com/s/abc/a.zip"));

    // A link while the sheet shows another replaces its request; the same link
    // sent again opens a new request too.
    const QUuid first = state.linkSheetId();
    inbox.setPendingLink(QStringLiteral("https://drive.google.com/file/d/x/view"));
    EXPECT_FALSE(inbox.pendingLink().has_value());
    EXPECT_NE(state.linkSheetId(), first);
    EXPECT_EQ(state.linkSheetInitialLink(), QStringLiteral("https://drive.google.com/file/d/x/view"));
    const QUuid second = state.linkSheetId();
    inbox.setPendingLink(QStringLiteral("https://drive.google.com/file/d/x/view"));
    EXPECT_NE(state.linkSheetId(), second);
    // Closing hides the sheet, and with the inbox already emptied nothing opens it again.
    state.closeLinkSheet();
    EXPECT_FALSE(state.isLinkSheetShown());
}

TEST_F(WindowTransfersTest, TheHistorysMessagesShowInTheWindowsToast)
{
    MainWindowState &state = window->state();
    HistoryViewModel &view = transfers->history();
    state.selectSection(QStringLiteral("Histórico"));

    // A row whose file and folder are gone says so over the window.
    history->add(QStringLiteral("sumiu.txt"), EntryType::driveDownload(), EntryStatus::completed, std::nullopt,
                 home.filePath(QStringLiteral("sumiu/sumiu.txt")));
    ASSERT_EQ(view.entryModel().rowCount(), 1);
    // The path lies in a subfolder of the home folder that was never created, so there is neither
    // a file to show nor a folder to open instead.
    view.revealEntry(view.entryModel().entries().first().id);
    EXPECT_EQ(state.toastMessage(), QStringLiteral("Arquivo não encontrado — foi movido ou apagado"));

    view.setShowClearConfirm(true);
    view.clearHistory();
    // Clearing ends later, so its message is awaited. The toast still holds the text from the step
    // before, which is why the wait compares the whole message and not just whether there is one.
    ASSERT_TRUE(waitUntil([&] { return state.toastMessage() == QStringLiteral("Histórico limpo"); }))
        << state.toastMessage().toStdString();
    EXPECT_TRUE(view.isEmpty());
}

TEST_F(WindowTransfersTest, EveryVisitOfTheTransfersStartsOnAllAndListsWhatWasJustQueued)
{
    MainWindowState &state = window->state();
    TransfersPanelModel &panel = transfers->panel();
    // Keeps the downloads from finishing while the panel is being checked.
    host.setHold(DownloadQueueHost::Hold::beforeBody);
    host.addFile("primeiro.bin", std::string(4000, 'a'));
    manager->enqueueFile(linkFile(host, "primeiro.bin", 4000), destination());

    // The user looks at the errors, leaves for the Drive and queues another
    // download there, which brings the transfers back.
    state.openTransfers();
    // These three calls leave behind what a visit must reset: a chosen filter, a warning and an
    // open question. The only download is held and has not failed, so the errors list is empty and
    // shows its own title.
    panel.selectFilter(QStringLiteral("Erros"));
    panel.showPauseWarning(QStringLiteral("2 itens de redes sociais vão começar do zero ao retomar."));
    panel.askCancelAll();
    EXPECT_EQ(panel.emptyState().value(QStringLiteral("title")).toString(), QStringLiteral("Nenhum erro"));
    // Leaving the section is what makes the next request for the transfers a new visit.
    state.showMyDrive();
    host.addFile("segundo.bin", std::string(4000, 'b'));
    manager->enqueueFile(linkFile(host, "segundo.bin", 4000), destination());
    state.openTransfers();

    // The reset has happened by the time the call returns, so it is checked without waiting. The
    // rows follow later and are awaited below.
    EXPECT_EQ(panel.selectedFilter(), TransferFilter::all);
    EXPECT_EQ(panel.requestedPage(), 0);
    EXPECT_TRUE(panel.pauseWarningText().isEmpty());
    EXPECT_FALSE(panel.showCancelAllConfirmation());
    ASSERT_TRUE(waitUntil([&] { return panelNames().contains(QStringLiteral("segundo.bin")); }))
        << panelNames().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(panelNames().contains(QStringLiteral("primeiro.bin")));

    // Asking for the transfers while they show is no new visit: the chip stays.
    panel.selectFilter(QStringLiteral("Downloads"));
    state.openTransfers();
    EXPECT_EQ(panel.selectedFilter(), TransferFilter::downloads);
}

TEST_F(WindowTransfersTest, EveryVisitOfTheHistoryStartsWithBothFiltersAtTodosAndNoSearch)
{
    MainWindowState &state = window->state();
    HistoryViewModel &view = transfers->history();
    // Neither entry passes the filters set below: the first is a download, and the second is an
    // upload but failed rather than cancelled. The view is therefore empty until the filters are
    // reset, and then shows both again.
    history->add(QStringLiteral("relatório.pdf"), EntryType::driveDownload(), EntryStatus::completed);
    history->add(QStringLiteral("foto.png"), EntryType::driveUpload(), EntryStatus::failed);

    state.selectSection(QStringLiteral("Histórico"));
    view.setFilterTab(QStringLiteral("Uploads"));
    view.setFilterStatus(QStringLiteral("Cancelado"));
    view.setSearchText(QStringLiteral("nada"));
    view.setShowClearConfirm(true);
    EXPECT_TRUE(view.isEmpty());

    // Going through another section makes the return to the history a new visit.
    state.openTransfers();
    state.selectSection(QStringLiteral("Histórico"));
    EXPECT_EQ(view.filterTab(), QStringLiteral("Todos"));
    EXPECT_EQ(view.filterStatus(), QStringLiteral("Todos"));
    EXPECT_EQ(view.searchText(), QString());
    EXPECT_FALSE(view.showClearConfirm());
    EXPECT_EQ(view.entryModel().rowCount(), 2);
}

TEST_F(WindowTransfersTest, TheWindowShowsTheHistorysToastAndTheTransfersOnAllAfterARevisit)
{
    MainWindowState &state = window->state();
    history->add(QStringLiteral("relatório anual.pdf"), EntryType::driveDownload(), EntryStatus::completed,
                 QStringLiteral("300 KB"));
    history->add(QStringLiteral("fotos da viagem"), EntryType::driveUpload(), EntryStatus::failed);
    QmlViewHarness harness;
    // The shell is loaded without properties: the test drives the window's state made in SetUp and
    // looks for the effect in the drawn items.
    QQuickItem *view = harness.loadItem(QStringLiteral("MainShell"), {}, QSize(1100, 720));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    QQuickWindow &shown = *harness.window();
    // Items are looked up from the window's content item and not from the loaded view, so that
    // anything placed over the shell is found too.
    QQuickItem *root = shown.contentItem();

    // The history's "Limpar", confirmed: the window's toast says it is done.
    state.selectSection(QStringLiteral("Histórico"));
    harness.settle(80);
    QQuickItem *clear = itemInTree(root, QStringLiteral("clearHistoryButton"));
    ASSERT_NE(clear, nullptr);
    clickItem(shown, *clear);
    harness.settle(200);
    // Declared outside the wait because the click below needs the item it finds. The button may
    // exist before it is shown, so both conditions are polled.
    QQuickItem *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = itemInTree(root, QStringLiteral("confirmButton"));
        return confirm && confirm->isVisible();
    }));
    clickItem(shown, *confirm);
    ASSERT_TRUE(waitUntil([&] { return state.toastMessage() == QStringLiteral("Histórico limpo"); }));
    harness.settle(300); // the toast rises
    QQuickItem *toast = itemInTree(root, QStringLiteral("toast"));
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("main-window-history-cleared-toast")).isEmpty());

    // The transfers left on "Erros"; a download queued from the Drive brings
    // them back on "Todos" with the new download listed.
    ASSERT_TRUE(waitUntil([&] { return state.toastMessage().isEmpty(); }));
    host.setHold(DownloadQueueHost::Hold::beforeBody);
    state.openTransfers();
    harness.settle(80);
    // The chip is pressed with a click, so the path from the drawn chip to the panel's filter is
    // tested as well.
    QQuickItem *errors = itemInTree(root, QStringLiteral("chip-Erros"));
    ASSERT_NE(errors, nullptr);
    clickItem(shown, *errors);
    harness.settle(80);
    EXPECT_EQ(transfers->panel().selectedFilter(), TransferFilter::errors);
    state.showMyDrive();
    harness.settle(80);
    host.addFile("planilha-de-custos.xlsx", std::string(6000, 'c'));
    manager->enqueueFile(linkFile(host, "planilha-de-custos.xlsx", 6000), destination());
    state.openTransfers();
    ASSERT_TRUE(waitUntil([&] { return panelNames().contains(QStringLiteral("planilha-de-custos.xlsx")); }));
    harness.settle(150);
    QQuickItem *all = itemInTree(root, QStringLiteral("chip-Todos"));
    ASSERT_NE(all, nullptr);
    // Read from the chip itself: the visit must reset what is drawn, not only the panel's value.
    EXPECT_TRUE(all->property("selected").toBool());
    QQuickItem *rows = itemInTree(root, QStringLiteral("transferRows"));
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(rows->isVisible());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("main-window-transfers-revisit")).isEmpty());
    // Checked last, so that it covers the loading, the dialog, the toast and both visits.
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST_F(WindowTransfersTest, ThePanelsSocialLineOpensTheSocialScreen)
{
    window->state().openTransfers();
    ASSERT_EQ(window->state().section(), SidebarNav::transfers);
    // The panel only asks for the social screen; changing the section is up to the window, through
    // the connection made in SetUp.
    transfers->panel().openSocialDownloads();
    EXPECT_EQ(window->state().section(), SidebarNav::social);
    EXPECT_TRUE(window->state().socialLink().isEmpty()) << "no prefilled request";
}

}
