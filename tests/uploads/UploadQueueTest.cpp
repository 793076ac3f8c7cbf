// The upload queue: entering the queue, permits under the concurrency setting,
// the controls and the pending records they keep in step. The work of one upload
// is a scripted runner here, so that each test decides when a run ends; the
// records go to a real pending-transfer file and the settings to a real file.

#include "accounts/AccessTokenProvider.h"
#include "conflicts/ConflictCoordinator.h"
#include "foundation/ByteCountText.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"
#include "uploads/manager/UploadManager.h"
#include "uploads/manager/UploadTaskListModel.h"
#include "uploads/protocol/ResumableProtocol.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using kovi::test::awaitTask;
using kovi::test::waitUntil;
using State = UploadTask::State;

namespace {

// Puts the requested address into the token, so the answer itself shows which account was asked,
// and keeps each request with its refresh flag.
class RecordingTokens final : public AccessTokenProvider
{
public:
    std::vector<std::pair<QString, bool>> requests;

    QCoro::Task<std::optional<QString>> validAccessToken(QString email, bool forceRefresh, std::stop_token) override
    {
        requests.emplace_back(email, forceRefresh);
        co_return QStringLiteral("token-of-") + email;
    }
    QCoro::Task<std::optional<QString>> validAccessToken(bool, std::stop_token) override
    {
        // Marks a request for whoever is signed in now, so that a test expecting no request at all
        // also notices this kind.
        requests.emplace_back(QStringLiteral("<current>"), false);
        co_return QStringLiteral("current-token");
    }
};

// Runs that last until the test ends them (or their stop arrives), recording
// what each was started with.
class ScriptedRuns
{
public:
    // What the manager handed to the runner. A fresh start has no text and a count of 0; a folder
    // run has the same, as its runner is passed neither.
    struct Start {
        QUuid taskID;
        std::optional<QString> resumeText;
        qint64 resumeCount = 0;
        bool isFolder = false;
    };

    std::vector<Start> starts;
    // Goes down only after a run has passed its wait, so 0 means that no coroutine will touch this
    // object again.
    int running = 0;
    // The highest value running ever had, which catches a second run even if it overlapped the
    // first for only a moment.
    int maxRunning = 0;
    // Counts stop requests that reach an open run, including those the run ignores.
    int stopped = 0;
    // A run that ignores its stop, as one in the middle of a request does until
    // the request ends.
    bool honourStop = true;

    UploadManager::FileRunner fileRunner(UploadManager &manager)
    {
        // The runner keeps a reference to its manager, so makeManager asks for a new one for each
        // manager it builds.
        return [this, &manager](QUuid id, QString, QString, std::optional<QString> text, qint64 count,
                                std::stop_token stop) { return run(manager, {id, text, count, false}, stop); };
    }
    UploadManager::FolderRunner folderRunner(UploadManager &manager)
    {
        return [this, &manager](QUuid id, QString, QString, std::stop_token stop) {
            return run(manager, {id, std::nullopt, 0, true}, stop);
        };
    }

    // Ends the newest run of the task, as the runner does after setting its outcome.
    void finish(const QUuid &id)
    {
        // Gates stay in the map after their run has ended, so finishing such a task again does
        // nothing; only a task that never started fails here.
        const auto it = m_gates.find(id);
        ASSERT_NE(it, m_gates.end());
        it->second->finish();
    }
    // Ends every run still open, so that none outlives the test.
    void finishAll()
    {
        for (auto &[id, gate] : m_gates)
            gate->finish();
    }
    int startsOf(const QUuid &id) const
    {
        return static_cast<int>(std::count_if(starts.begin(), starts.end(), [&](auto &s) { return s.taskID == id; }));
    }
    bool started(const QUuid &id) const { return startsOf(id) > 0; }

private:
    // Uses the manager only before the first suspension, so a run may outlive it. After the wait
    // it still touches this object, which is why the fixture waits for running to reach 0 before
    // it is destroyed.
    QCoro::Task<void> run(UploadManager &manager, Start start, std::stop_token stop)
    {
        starts.push_back(start);
        ++running;
        maxRunning = std::max(maxRunning, running);
        // The manager leaves it to the runner to report the start, so the run sets the uploading
        // state itself and announces it.
        if (UploadTask *task = manager.findTask(start.taskID)) {
            task->status = {State::uploading, {}};
            manager.taskChangedInPlace(start.taskID);
        }
        auto gate = std::make_shared<QPromise<void>>();
        gate->start();
        // A resumed or retried task replaces its earlier gate here, so finish reaches the newest
        // run only. The older run keeps its own gate through the shared pointer.
        m_gates[start.taskID] = gate;
        // The value of honourStop is copied as the run starts, so changing it later affects only
        // later runs. If the stop was already requested, the callback runs right here and the wait
        // below ends at once. It is unregistered when the run ends, so a later stop is not
        // counted.
        std::stop_callback onStop(stop, [this, gate, honour = honourStop] {
            ++stopped;
            if (honour)
                gate->finish();
        });
        QFuture<void> ended = gate->future();
        co_await ended;
        --running;
    }

    std::map<QUuid, std::shared_ptr<QPromise<void>>> m_gates;
};

// Counts the announcements of whole-list changes while it lives.
class ListChanges
{
public:
    explicit ListChanges(UploadManager &manager)
    {
        QObject::connect(&manager, &UploadManager::tasksChanged, &m_context, [this] { ++m_count; });
    }
    int count() const { return m_count; }

private:
    // Context of the connection: destroying it disconnects the lambda, which could otherwise write
    // to a counter that no longer exists.
    QObject m_context;
    int m_count = 0;
};

// Holds the manager together with everything it asks about. The upgrade flag and the signed-in
// accounts are plain members read through lambdas, so a test can change them between two calls and
// the manager sees the new value at its next question.
class UploadQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")));
        store = std::make_unique<TransferPersistenceStore>(m_dir.filePath(QStringLiteral("pending_transfers.json")));
        conflicts = std::make_unique<ConflictCoordinator>(*defaults);
        manager = makeManager();
    }

    // The manager goes first, so that a run ending here cannot hand its permit to the next waiting
    // file. Then all gates open and the event loop turns until each run has left its coroutine;
    // otherwise one could resume after the fixture is destroyed.
    void TearDown() override
    {
        manager.reset();
        runs.finishAll();
        EXPECT_TRUE(waitUntil([&] { return runs.running == 0; }));
    }

    std::unique_ptr<UploadManager> makeManager()
    {
        auto made = std::make_unique<UploadManager>(UploadManager::Dependencies{
            *store, tokens, *conflicts, *defaults, [this] { return needsUpgrade; }, [this] { return signedInEmail; },
            [this] { return signedInEmails; }});
        // The runners need a reference to the finished manager, so they are set after
        // construction. The reference stays valid when the pointer is returned, because the
        // manager itself does not move.
        made->setFileRunner(runs.fileRunner(*made));
        made->setFolderRunner(runs.folderRunner(*made));
        return made;
    }

    QString makeFile(const QString &name, qint64 size)
    {
        const QString path = m_dir.filePath(name);
        // Creates missing parent folders, so a name such as Fotos/a.jpg works without a makeFolder
        // call.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'k'));
        return path;
    }
    QString makeFolder(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // Gives files of different sizes: f0.bin has 10 bytes, f5.bin has 15.
    QStringList makeFiles(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << makeFile(QStringLiteral("f%1.bin").arg(i), 10 + i);
        return paths;
    }
    // The position as the list stands now. Reordering or clearing moves other tasks to the same
    // index, so tests that do so copy the ids first.
    QUuid idAt(int index) const { return manager->tasks().at(index).id; }
    const UploadTask &task(const QUuid &id) const { return *manager->findTask(id); }
    // Writes the state straight into the task: no announcement goes out, the stored record stays
    // as it was, and an open run goes on.
    void setState(const QUuid &id, State state, const QString &message = {})
    {
        manager->findTask(id)->status = {state, message};
    }
    // Quit and launch again: the records as the next launch reads them from disk,
    // and a new queue over them.
    QList<PendingTransfer> relaunch()
    {
        // The checkpoint writes the progress of live tasks to the records, so it has to come
        // before the manager and its tasks are gone.
        manager->checkpointActiveTransfers();
        manager.reset();
        runs.finishAll();
        EXPECT_TRUE(waitUntil([&] { return runs.running == 0; }));
        // Cleared so that starts seen after the relaunch belong to the new manager alone.
        runs.starts.clear();
        // The old store is closed before the new one opens the same file, so what the new one
        // knows can come only from disk.
        store.reset();
        store = std::make_unique<TransferPersistenceStore>(m_dir.filePath(QStringLiteral("pending_transfers.json")));
        manager = makeManager();
        return store->allTransfers();
    }
    // Builds a record without storing it; a test that needs it in the store calls upsert. The size
    // is left unset, and the address is one of the signed-in accounts.
    PendingTransfer uploadRecord(const QString &path, PendingTransfer::PendingStatus status)
    {
        PendingTransfer record;
        record.id = QUuid::createUuid();
        record.type = PendingTransfer::TransferType::upload;
        record.fileName = QFileInfo(path).fileName();
        record.localPath = path;
        record.driveFolderID = QStringLiteral("dest1");
        record.accountEmail = QStringLiteral("ana@example.com");
        record.startedAt = QDateTime::currentDateTimeUtc();
        record.status = status;
        return record;
    }
    // The condition never holds, so this turns the event loop until the wait gives up; the comma
    // then drops that result and returns true. Needed before checking that something did not
    // happen, as a late start would otherwise go unseen.
    bool settle() { return waitUntil([] { return false; }, 50), true; }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<TransferPersistenceStore> store;
    std::unique_ptr<ConflictCoordinator> conflicts;
    RecordingTokens tokens;
    ScriptedRuns runs;
    bool needsUpgrade = false;
    QString signedInEmail = QStringLiteral("ana@example.com");
    // The first address differs in case from the one in the records, so restoring them works only
    // if addresses are compared without regard to case.
    QStringList signedInEmails = {QStringLiteral("Ana@Example.com"), QStringLiteral("bia@example.com")};
    // Declared last and therefore destroyed first, before the store, settings and coordinator it
    // is built over.
    std::unique_ptr<UploadManager> manager;
};

TEST(UploadConcurrencyLimit, FollowsTheSettingWithinOneToFive)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    EXPECT_EQ(ResumableProtocol::uploadConcurrencyLimit(defaults), 4) << "absent";
    // Zero and negative values give the default of 4, not the lower bound of 1, while 9 is cut to
    // the upper bound of 5.
    const std::vector<std::pair<qint64, qint64>> cases = {{0, 4}, {-3, 4}, {1, 1}, {3, 3}, {5, 5}, {9, 5}};
    for (const auto &[stored, limit] : cases) {
        defaults.setInteger(SettingKeys::maxConcurrentUploads, stored);
        EXPECT_EQ(ResumableProtocol::uploadConcurrencyLimit(defaults), limit) << stored;
    }
}

TEST_F(UploadQueueTest, EnqueueMakesFileAndFolderTasksInOneChange)
{
    const QString file = makeFile(QStringLiteral("relatório final.pdf"), 1234);
    const QString folder = makeFolder(QStringLiteral("Fotos"));
    // These 5 bytes must not show up in the folder task, whose total stays 0 when it is queued:
    // enqueue does not look into folders.
    makeFile(QStringLiteral("Fotos/a.jpg"), 5);
    const QString missing = m_dir.filePath(QStringLiteral("sumiu.txt"));
    // Set beforehand so that the reset done by enqueue can be observed.
    conflicts->setSessionDefault(ConflictResolution::replace);
    ListChanges listChanges(*manager);

    ASSERT_TRUE(manager->enqueue({file, folder, missing}, QStringLiteral("folder_1-A"), QStringLiteral("Destino")));

    // Three tasks enter the list with a single announcement, so a view rebuilds once per drop and
    // not once per path.
    EXPECT_EQ(listChanges.count(), 1);
    EXPECT_FALSE(conflicts->sessionDefault().has_value()) << "an earlier apply-to-all answer must not carry over";
    ASSERT_EQ(manager->tasks().size(), 3);
    // References into the task list; they stay valid here because nothing is added, removed or
    // moved until the test ends.
    const UploadTask &fileTask = manager->tasks()[0];
    EXPECT_EQ(fileTask.fileName, QStringLiteral("relatório final.pdf"));
    EXPECT_FALSE(fileTask.isFolderUpload);
    EXPECT_EQ(fileTask.bytesTotal, 1234);
    EXPECT_EQ(fileTask.status.state, State::waiting);
    EXPECT_EQ(fileTask.accountEmail, signedInEmail);
    EXPECT_EQ(fileTask.destinationFolderName, QStringLiteral("Destino"));
    const UploadTask &folderTask = manager->tasks()[1];
    EXPECT_TRUE(folderTask.isFolderUpload);
    EXPECT_EQ(folderTask.bytesTotal, 0);
    const UploadTask &missingTask = manager->tasks()[2];
    EXPECT_FALSE(missingTask.isFolderUpload) << "a path that does not exist is queued as a file";
    EXPECT_EQ(missingTask.bytesTotal, 0);

    // The record is there before any run has started, so a quit right after the drop already finds
    // the upload in the store.
    const auto fileRecord = store->find(fileTask.id);
    ASSERT_TRUE(fileRecord);
    EXPECT_EQ(fileRecord->type, PendingTransfer::TransferType::upload);
    EXPECT_EQ(fileRecord->fileSize, 1234);
    EXPECT_EQ(fileRecord->localPath, file);
    EXPECT_EQ(fileRecord->driveFolderID, QStringLiteral("folder_1-A"));
    EXPECT_EQ(fileRecord->accountEmail, signedInEmail);
    EXPECT_EQ(fileRecord->status, PendingTransfer::PendingStatus::waiting);
    EXPECT_FALSE(fileRecord->resumeUploadURI);
    EXPECT_FALSE(store->find(folderTask.id)) << "a running folder upload has no record";
    ASSERT_TRUE(store->find(missingTask.id));

    // With no stored setting the limit is 4, so all three start without one having to end.
    ASSERT_TRUE(waitUntil([&] { return runs.starts.size() == 3; }));
    EXPECT_EQ(manager->uploadSemaphore().inUse(), 2) << "the folder runs without a permit";
    for (const ScriptedRuns::Start &start : runs.starts) {
        EXPECT_FALSE(start.resumeText);
        EXPECT_EQ(start.resumeCount, 0);
        EXPECT_EQ(start.isFolder, start.taskID == folderTask.id);
    }
}

TEST_F(UploadQueueTest, EnqueueRefusesWithoutDriveAccessOrWithAFolderIdThatIsNoId)
{
    const QString file = makeFile(QStringLiteral("a.txt"), 3);
    needsUpgrade = true;
    conflicts->setSessionDefault(ConflictResolution::replace);
    EXPECT_FALSE(manager->enqueue({file}, QStringLiteral("root")));
    // Shows the order inside enqueue: the access check comes before the earlier answer is
    // forgotten.
    EXPECT_TRUE(conflicts->sessionDefault().has_value()) << "nothing is reset without Drive access";
    needsUpgrade = false;

    // One example for each way to be no id: empty, a quote that would end a string in a search
    // query, a path, a space, and 129 letters that are refused for their length alone.
    for (const QString &bad : {QStringLiteral(""), QStringLiteral("abc' or name contains '"),
                               QStringLiteral("../x"), QStringLiteral("a b"), QString(129, QLatin1Char('a'))}) {
        EXPECT_FALSE(manager->enqueue({file}, bad)) << bad.toStdString();
    }
    EXPECT_TRUE(manager->tasks().isEmpty());
    EXPECT_TRUE(store->allTransfers().isEmpty());
    // A refused enqueue must not start anything later either, so the event loop gets its turn
    // before the check.
    settle();
    EXPECT_TRUE(runs.starts.empty());

    EXPECT_TRUE(manager->enqueue({}, QStringLiteral("root"))) << "an empty drop is no error";
    EXPECT_TRUE(manager->tasks().isEmpty());
}

TEST_F(UploadQueueTest, NobodySignedInQueuesATaskWhoseTokenIsNone)
{
    signedInEmail.clear();
    ASSERT_TRUE(manager->enqueue({makeFile(QStringLiteral("a.txt"), 3)}, QStringLiteral("root")));
    const QUuid id = idAt(0);
    EXPECT_TRUE(task(id).accountEmail.isEmpty());
    // Two layers: the outer optional says whether the coroutine finished in time, the inner one is
    // its answer. Here it has to finish and answer with no token.
    const auto token = awaitTask(manager->accessToken(id, false));
    ASSERT_TRUE(token.has_value());
    EXPECT_FALSE(token->has_value()) << "no fallback to whoever is signed in now";
    EXPECT_TRUE(tokens.requests.empty());

    signedInEmail = QStringLiteral("bia@example.com");
    ASSERT_TRUE(manager->enqueue({makeFile(QStringLiteral("b.txt"), 3)}, QStringLiteral("root")));
    // The account changes after the task was queued. The task must keep asking for bia, as a token
    // of another account would send the file to the wrong Drive.
    signedInEmail = QStringLiteral("outra@example.com");
    const auto owned = awaitTask(manager->accessToken(idAt(1), true));
    ASSERT_TRUE(owned && *owned);
    EXPECT_EQ(**owned, QStringLiteral("token-of-bia@example.com"));
    ASSERT_EQ(tokens.requests.size(), 1u);
    // The refresh flag of accessToken has to reach the provider unchanged.
    EXPECT_EQ(tokens.requests[0], std::make_pair(QStringLiteral("bia@example.com"), true));
}

TEST_F(UploadQueueTest, LookupsOfAnIdNoTaskHas)
{
    const QUuid unknown = QUuid::createUuid();
    // An unknown id counts as stopped, so a run whose task has left the list reads this as a
    // reason to end. The other lookups answer empty instead of failing.
    EXPECT_TRUE(manager->isPausedOrCancelled(unknown));
    EXPECT_TRUE(manager->accountEmail(unknown).isEmpty());
    EXPECT_FALSE(manager->resolvedRemoteName(unknown));
    const auto token = awaitTask(manager->accessToken(unknown, false));
    ASSERT_TRUE(token);
    EXPECT_FALSE(*token);
}

TEST_F(UploadQueueTest, PermitsBoundTheFilesThatRunAndPassToTheNextInLine)
{
    // Six files against five permits leave exactly one in line.
    defaults->setInteger(SettingKeys::maxConcurrentUploads, 5);
    ASSERT_TRUE(manager->enqueue(makeFiles(6), QStringLiteral("root")));
    ASSERT_TRUE(waitUntil([&] { return runs.starts.size() == 5; }));
    // Without this pause a sixth run that started a little later would go unnoticed.
    settle();
    EXPECT_EQ(runs.starts.size(), 5u);
    EXPECT_FALSE(runs.started(idAt(5)));
    EXPECT_EQ(manager->uploadSemaphore().waitingCount(), 1);

    // Ends a run from the middle, as a permit may come back from any file and not just from the
    // oldest.
    runs.finish(idAt(2));
    ASSERT_TRUE(waitUntil([&] { return runs.started(idAt(5)); }));
    // The sixth file started, yet never more than five ran together: the permit passed on only
    // after its holder had ended.
    EXPECT_EQ(runs.maxRunning, 5);
    // File 2 has already ended; the rest are closed to show that all permits come back.
    for (int i : {0, 1, 3, 4, 5})
        runs.finish(idAt(i));
    ASSERT_TRUE(waitUntil([&] { return manager->uploadSemaphore().inUse() == 0; }));
}

TEST_F(UploadQueueTest, APrioritisedWaitingFileStartsNextAndMovesToTheFront)
{
    defaults->setInteger(SettingKeys::maxConcurrentUploads, 1);
    ASSERT_TRUE(manager->enqueue(makeFiles(4), QStringLiteral("root")));
    // The ids are copied now, because after prioritize index 0 is a different task.
    const QUuid first = idAt(0), third = idAt(2);
    ASSERT_TRUE(waitUntil([&] { return runs.started(first); }));

    ListChanges listChanges(*manager);
    manager->prioritize(first); // uploading: nothing changes
    EXPECT_EQ(listChanges.count(), 0);
    manager->prioritize(third);
    EXPECT_EQ(listChanges.count(), 1);
    // The third file goes ahead of the running one in the list as well.
    EXPECT_EQ(idAt(0), third);

    runs.finish(first);
    ASSERT_TRUE(waitUntil([&] { return runs.starts.size() == 2; }));
    // The second file had waited longer, so only the new order of the semaphore's line explains
    // that the third one runs.
    EXPECT_EQ(runs.starts[1].taskID, third);
}

TEST_F(UploadQueueTest, AFileCancelledWhileWaitingNeverRunsAndTakesNoPermit)
{
    defaults->setInteger(SettingKeys::maxConcurrentUploads, 1);
    ASSERT_TRUE(manager->enqueue(makeFiles(2), QStringLiteral("root")));
    const QUuid running = idAt(0), waiting = idAt(1);
    ASSERT_TRUE(waitUntil([&] { return runs.started(running); }));

    manager->cancel(waiting);
    EXPECT_EQ(task(waiting).status.state, State::cancelled);
    EXPECT_TRUE(task(waiting).phaseMessage.isEmpty());
    EXPECT_FALSE(store->find(waiting));
    // The cancelled file has to leave the line itself. If it stayed, the freed permit would go to
    // a task that never gives it back.
    ASSERT_TRUE(waitUntil([&] { return manager->uploadSemaphore().waitingCount() == 0; }));
    // The permit in use is still that of the running file; the cancel released none.
    EXPECT_EQ(manager->uploadSemaphore().inUse(), 1);

    runs.finish(running);
    ASSERT_TRUE(waitUntil([&] { return manager->uploadSemaphore().inUse() == 0; }));
    settle();
    EXPECT_FALSE(runs.started(waiting));
}

TEST_F(UploadQueueTest, CancelStopsUnfinishedUploadsAndLeavesFinishedOnesAsTheyEnded)
{
    ASSERT_TRUE(manager->enqueue(makeFiles(6), QStringLiteral("root")));
    // With the default limit of 4, files 0 to 3 have a run while 4 and 5 are still in line.
    ASSERT_TRUE(waitUntil([&] { return runs.starts.size() == 4; }));
    struct Case {
        State before;
        QString message;
        bool cancels;
    };
    // Paused and waiting uploads can be cancelled just like running ones. Done, skipped and failed
    // have ended and keep their state, message and record.
    const std::vector<Case> cases = {
        {State::uploading, {}, true},
        {State::paused, QStringLiteral("Pausado"), true},
        {State::done, QStringLiteral("Concluído"), false},
        {State::skipped, QStringLiteral("Ignorado"), false},
        {State::failed, QStringLiteral("Sem espaço"), false},
        {State::waiting, {}, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const QUuid id = idAt(static_cast<int>(i));
        // Only a failed status carries its message inside the status; for the other states the
        // text goes into phaseMessage alone.
        setState(id, cases[i].before, cases[i].before == State::failed ? cases[i].message : QString());
        manager->findTask(id)->phaseMessage = cases[i].message;
        manager->cancel(id);
        const State expected = cases[i].cancels ? State::cancelled : cases[i].before;
        EXPECT_EQ(task(id).status.state, expected) << i;
        EXPECT_EQ(store->find(id).has_value(), !cases[i].cancels) << i;
        // The phase text is expected to be empty if the cancel took effect or if there was none;
        // for the three finished states it must survive.
        EXPECT_EQ(task(id).phaseMessage.isEmpty(), cases[i].cancels || cases[i].message.isEmpty()) << i;
    }
    EXPECT_EQ(task(idAt(4)).status.failureMessage, QStringLiteral("Sem espaço"));
    ASSERT_TRUE(waitUntil([&] { return runs.stopped >= 1; })) << "the running upload was asked to stop";
}

TEST_F(UploadQueueTest, CancelReleasesAQuestionOfANameConflictWithIgnore)
{
    ASSERT_TRUE(manager->enqueue({makeFile(QStringLiteral("a.txt"), 3)}, QStringLiteral("root")));
    const QUuid id = idAt(0);
    ConflictInfo info;
    info.fileName = QStringLiteral("a.txt");
    // Shared with the coroutine, so the place for the answer still exists if the question outlives
    // this test body.
    auto answer = std::make_shared<std::optional<ConflictResolution>>();
    // Captures nothing and takes everything as parameters: parameters are kept in the coroutine
    // frame, while captures would belong to the lambda object. The coordinator is passed by
    // reference and must outlive the wait.
    auto ask = [](ConflictCoordinator &coordinator, ConflictInfo question, QUuid taskID,
                  std::shared_ptr<std::optional<ConflictResolution>> out) -> QCoro::Task<void> {
        *out = co_await coordinator.requestResolution(question, taskID);
    };
    // The call runs up to the open question and returns there, so the question is already pending
    // when the cancel comes.
    ask(*conflicts, info, id, answer);
    manager->cancel(id);
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    // The waiting side gets a real answer, so an upload stuck at the question can go on and notice
    // that it was cancelled.
    EXPECT_EQ(**answer, ConflictResolution::ignore);
}

TEST_F(UploadQueueTest, PauseAndResumeOfAFileContinueFromItsRecord)
{
    ASSERT_TRUE(manager->enqueue({makeFile(QStringLiteral("grande.iso"), 64)}, QStringLiteral("root")));
    const QUuid id = idAt(0);
    ASSERT_TRUE(waitUntil([&] { return runs.started(id); }));
    // Far larger than the 64-byte file; the number only has to be recognisable on its way from the
    // task to the record and into the next run.
    manager->findTask(id)->bytesUploaded = 40'000'000;

    manager->pause(id);
    EXPECT_EQ(task(id).status.state, State::paused);
    EXPECT_EQ(task(id).phaseMessage, QStringLiteral("Pausado"));
    // pause writes both the status and the current byte count to the record, as the resume takes
    // its starting point from there.
    EXPECT_EQ(store->find(id)->status, PendingTransfer::PendingStatus::paused);
    EXPECT_EQ(store->find(id)->bytesTransferred, 40'000'000);
    // Written to the store alone and after the pause, so its arrival in the next run proves that
    // resume reads the record and not a copy in the task.
    store->updateResumeUploadURI(id, QStringLiteral("https://upload.example/session-1"));
    ASSERT_TRUE(waitUntil([&] { return runs.stopped == 1; }));

    manager->resume(id);
    EXPECT_EQ(store->find(id)->status, PendingTransfer::PendingStatus::waiting);
    ASSERT_TRUE(waitUntil([&] { return runs.startsOf(id) == 2; }));
    EXPECT_EQ(task(id).phaseMessage, QStringLiteral("Retomando"));
    EXPECT_EQ(runs.starts.back().resumeText, QStringLiteral("https://upload.example/session-1"));
    EXPECT_EQ(runs.starts.back().resumeCount, 40'000'000);
}

TEST_F(UploadQueueTest, AResumeWaitsForThePausedRunToWindDown)
{
    // The first run copies this value at its start and will ignore the stop, which leaves it
    // winding down after the pause.
    runs.honourStop = false;
    ASSERT_TRUE(manager->enqueue({makeFile(QStringLiteral("a.bin"), 8)}, QStringLiteral("root")));
    const QUuid id = idAt(0);
    ASSERT_TRUE(waitUntil([&] { return runs.started(id); }));
    // Applies from the second run on; the first keeps the value it copied.
    runs.honourStop = true;

    manager->pause(id);
    ASSERT_TRUE(waitUntil([&] { return runs.stopped == 1; }));
    manager->resume(id);
    // A resume during the wind-down is only noted: the task stays paused, with a message that says
    // so, because two runs of the same file would write to the same upload session.
    EXPECT_EQ(task(id).status.state, State::paused);
    EXPECT_EQ(task(id).phaseMessage, QStringLiteral("Finalizando pausa"));
    EXPECT_TRUE(manager->hasRunningWork(id));
    settle();
    EXPECT_EQ(runs.startsOf(id), 1) << "no second run beside the winding-down one";

    runs.finish(id);
    // The noted resume takes effect by itself when the old run ends, without a second call.
    ASSERT_TRUE(waitUntil([&] { return runs.startsOf(id) == 2; }));
    EXPECT_EQ(runs.maxRunning, 1);
    runs.finish(id);
}

TEST_F(UploadQueueTest, ACancelWhileAResumeWaitsEndsTheResume)
{
    runs.honourStop = false;
    ASSERT_TRUE(manager->enqueue({makeFile(QStringLiteral("a.bin"), 8)}, QStringLiteral("root")));
    const QUuid id = idAt(0);
    ASSERT_TRUE(waitUntil([&] { return runs.started(id); }));
    // Pause, resume and cancel follow each other while the first run is still open, so the cancel
    // meets a resume that has not started anything yet.
    manager->pause(id);
    manager->resume(id);
    manager->cancel(id);
    // This is the moment at which the noted resume would start a run, and the cancel must have
    // withdrawn it.
    runs.finish(id);
    ASSERT_TRUE(waitUntil([&] { return !manager->hasRunningWork(id); }));
    settle();
    EXPECT_EQ(runs.startsOf(id), 1);
    EXPECT_EQ(task(id).status.state, State::cancelled);
    EXPECT_FALSE(store->find(id));
}

TEST_F(UploadQueueTest, PauseAndResumeOfAFolderKeepTheAnswerAndTheRowsInStep)
{
    ASSERT_TRUE(manager->enqueue({makeFolder(QStringLiteral("Projeto"))}, QStringLiteral("root")));
    const QUuid id = idAt(0);
    ASSERT_TRUE(waitUntil([&] { return runs.started(id); }));
    // Refers to the entry in the task list, so the changes below are what pause sees.
    UploadTask &folder = *manager->findTask(id);
    folder.bytesUploaded = 700;
    folder.bytesTotal = 2000;
    folder.folderConflictChoiceRaw = QStringLiteral("skip");
    // Has two rows in progress, with a failed one between them, so a pause that stopped at the
    // first match would show.
    const std::vector<SubFileProgress::Status> rows = {SubFileProgress::Status::done,
                                                       SubFileProgress::Status::uploading,
                                                       SubFileProgress::Status::failed,
                                                       SubFileProgress::Status::uploading};
    for (SubFileProgress::Status status : rows) {
        SubFileProgress row;
        row.id = QUuid::createUuid();
        row.status = status;
        row.speed = 99;
        folder.subFiles.append(row);
    }

    // Rows in progress go back to waiting with no speed, as nothing moves any more; done and
    // failed rows keep their result. The order of the rows stays the same.
    manager->pause(id);
    const QList<SubFileProgress> &after = task(id).subFiles;
    EXPECT_EQ(after[0].status, SubFileProgress::Status::done);
    EXPECT_EQ(after[1].status, SubFileProgress::Status::waiting);
    EXPECT_EQ(after[1].speed, 0);
    EXPECT_EQ(after[2].status, SubFileProgress::Status::failed);
    EXPECT_EQ(after[3].status, SubFileProgress::Status::waiting);
    // A folder gets its record only at the pause. The totals and the answer about an existing
    // folder go into it, so that a restart need not ask again.
    const auto record = store->find(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->isFolderUpload, true);
    EXPECT_EQ(record->status, PendingTransfer::PendingStatus::paused);
    EXPECT_EQ(record->bytesTransferred, 700);
    EXPECT_EQ(record->fileSize, 2000);
    EXPECT_EQ(record->folderExistingPolicy, QStringLiteral("skip"));

    manager->resume(id);
    EXPECT_FALSE(store->find(id)) << "a running folder upload has no record";
    // Tells the next run that it continues an earlier one.
    EXPECT_TRUE(task(id).resumingFolder);
    ASSERT_TRUE(waitUntil([&] { return runs.startsOf(id) == 2; }));
    EXPECT_TRUE(runs.starts.back().isFolder);
    // Folder runs take no permit when resumed either.
    EXPECT_EQ(manager->uploadSemaphore().inUse(), 0);
    runs.finish(id);
}

TEST_F(UploadQueueTest, PauseAllAndResumeAllActOnTheirTasksInListOrder)
{
    defaults->setInteger(SettingKeys::maxConcurrentUploads, 1);
    ASSERT_TRUE(manager->enqueue(makeFiles(4), QStringLiteral("root")));
    ASSERT_TRUE(waitUntil([&] { return runs.starts.size() == 1; }));
    // A cancelled task among the others shows that pauseAll picks by state and does not simply
    // take the whole list.
    manager->cancel(idAt(3));
    ListChanges listChanges(*manager);

    // The returned ids name the tasks that were really paused, in list order; one announcement
    // covers all three.
    const QList<QUuid> paused = manager->pauseAll();
    EXPECT_EQ(paused, (QList<QUuid>{idAt(0), idAt(1), idAt(2)}));
    EXPECT_EQ(listChanges.count(), 1);
    EXPECT_EQ(task(idAt(3)).status.state, State::cancelled);
    ASSERT_TRUE(waitUntil([&] { return manager->uploadSemaphore().inUse() == 0; }));
    settle();
    // Pausing the running file freed the only permit. The two waiting files must not pick it up,
    // as they were paused in the same step.
    EXPECT_EQ(runs.starts.size(), 1u) << "the waiting files left the queue without running";

    EXPECT_TRUE(manager->pauseAll().isEmpty());
    EXPECT_EQ(listChanges.count(), 1) << "nothing paused, nothing announced";

    // One permit and three resumed files: only the first may start, and the others line up behind
    // it.
    EXPECT_EQ(manager->resumeAll(), paused);
    ASSERT_TRUE(waitUntil([&] { return runs.starts.size() == 2; }));
    EXPECT_EQ(runs.starts[1].taskID, idAt(0)) << "resumed in list order, queued like new uploads";
}

TEST_F(UploadQueueTest, CancelAllLeavesFailedAndFinishedTasks)
{
    ASSERT_TRUE(manager->enqueue(makeFiles(5), QStringLiteral("root")));
    ASSERT_TRUE(waitUntil([&] { return runs.starts.size() == 4; }));
    // Only the state is changed here; the runs stay open, so cancelAll has to decide by state and
    // not by whether work is running.
    setState(idAt(0), State::failed, QStringLiteral("Falhou"));
    setState(idAt(1), State::done);
    setState(idAt(2), State::skipped);
    manager->pause(idAt(3));
    ListChanges listChanges(*manager);

    manager->cancelAll();
    EXPECT_EQ(listChanges.count(), 1);
    // The paused file and the one still in line are cancelled, while the three that have ended
    // keep their state.
    const std::vector<State> expected = {State::failed, State::done, State::skipped, State::cancelled,
                                         State::cancelled};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(task(idAt(i)).status.state, expected[i]) << i;
    EXPECT_FALSE(store->find(idAt(3)));
    EXPECT_FALSE(store->find(idAt(4)));
    // A failed upload keeps its record, whereas the cancelled ones lose theirs.
    EXPECT_TRUE(store->find(idAt(0)));

    // With nothing left to cancel, no change is announced.
    manager->cancelAll();
    EXPECT_EQ(listChanges.count(), 1);
}

TEST_F(UploadQueueTest, RetryStartsAFailedFileAgainFromTheBeginning)
{
    ASSERT_TRUE(manager->enqueue({makeFile(QStringLiteral("a.bin"), 321)}, QStringLiteral("root")));
    const QUuid id = idAt(0);
    ASSERT_TRUE(waitUntil([&] { return runs.started(id); }));
    UploadTask &failed = *manager->findTask(id);
    // The two decisions about the name, which file to replace and which name to use, must survive
    // a retry. The progress fields and the session set below must not.
    failed.pendingReplacementFileID = QStringLiteral("old-file-1");
    failed.resolvedRemoteName = QStringLiteral("a (2).bin");
    failed.bytesUploaded = 200;
    failed.progress = 0.6;
    failed.status = UploadTask::Status::failed(QStringLiteral("Sem conexão"));
    store->updateResumeUploadURI(id, QStringLiteral("https://upload.example/old"));
    // The failed run has to be over before the retry, which can then start a new run straight
    // away.
    runs.finish(id);
    ASSERT_TRUE(waitUntil([&] { return !manager->hasRunningWork(id); }));

    manager->retry(id);
    EXPECT_EQ(task(id).status.state, State::waiting);
    EXPECT_EQ(task(id).phaseMessage, QStringLiteral("Tentando novamente"));
    EXPECT_EQ(task(id).bytesUploaded, 0);
    EXPECT_EQ(task(id).progress, 0);
    EXPECT_EQ(task(id).pendingReplacementFileID, QStringLiteral("old-file-1"));
    EXPECT_EQ(task(id).resolvedRemoteName, QStringLiteral("a (2).bin"));
    // The record is back at the beginning as well: no session, 0 bytes and the file's size of 321,
    // but still the file to replace. Without that last part a replacement would be lost if the app
    // quit now.
    const auto record = store->find(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pendingReplacementFileID, QStringLiteral("old-file-1"));
    EXPECT_FALSE(record->resumeUploadURI);
    EXPECT_EQ(record->bytesTransferred, 0);
    EXPECT_EQ(record->fileSize, 321);
    ASSERT_TRUE(waitUntil([&] { return runs.startsOf(id) == 2; }));
    // An old session or count passed on here would make the new run continue the failed upload
    // instead of starting over.
    EXPECT_FALSE(runs.starts.back().resumeText);
    EXPECT_EQ(runs.starts.back().resumeCount, 0);

    setState(id, State::done);
    manager->retry(id); // only failed tasks are retried
    EXPECT_EQ(task(id).status.state, State::done);
}

TEST_F(UploadQueueTest, RetryAllFailedAndRetryWithoutDriveAccess)
{
    ASSERT_TRUE(manager->enqueue(makeFiles(3), QStringLiteral("root")));
    ASSERT_TRUE(waitUntil([&] { return runs.starts.size() == 3; }));
    // Ending a scripted run does not change the task's state, so the states set below are the ones
    // retryAllFailed finds.
    for (int i = 0; i < 3; ++i)
        runs.finish(idAt(i));
    setState(idAt(0), State::failed, QString()); // an empty message is still a failure
    setState(idAt(1), State::done);
    setState(idAt(2), State::failed, QStringLiteral("Erro"));
    // All permits are back, so the retried files can start at once.
    ASSERT_TRUE(waitUntil([&] { return manager->uploadSemaphore().inUse() == 0; }));

    needsUpgrade = true;
    // Without Drive access the tasks stay failed and can be retried later; they are not put in
    // line only to fail again.
    manager->retryAllFailed();
    EXPECT_EQ(task(idAt(0)).status.state, State::failed);
    needsUpgrade = false;
    manager->retryAllFailed();
    EXPECT_EQ(task(idAt(0)).status.state, State::waiting);
    EXPECT_EQ(task(idAt(1)).status.state, State::done);
    EXPECT_EQ(task(idAt(2)).status.state, State::waiting);
    // Three first runs plus two retries; the finished file does not run again.
    ASSERT_TRUE(waitUntil([&] { return runs.starts.size() == 5; }));
}

TEST_F(UploadQueueTest, ClearFinishedRemovesDoneSkippedAndCancelledInOneChange)
{
    ASSERT_TRUE(manager->enqueue(makeFiles(6), QStringLiteral("root")));
    const std::vector<State> states = {State::done, State::failed, State::skipped,
                                       State::paused, State::cancelled, State::waiting};
    // Failed, paused and waiting tasks can still go on, so they stay in the list, in their old
    // order.
    QList<QUuid> kept;
    for (int i = 0; i < 6; ++i) {
        setState(idAt(i), states[i], states[i] == State::failed ? QStringLiteral("x") : QString());
        if (states[i] == State::failed || states[i] == State::paused || states[i] == State::waiting)
            kept << idAt(i);
    }
    ListChanges listChanges(*manager);
    // Three tasks are removed with one announcement, and the second call below finds none and
    // stays silent.
    manager->clearFinished();
    EXPECT_EQ(listChanges.count(), 1);
    QList<QUuid> left;
    for (const UploadTask &t : manager->tasks())
        left << t.id;
    EXPECT_EQ(left, kept);
    EXPECT_EQ(store->allTransfers().size(), 6) << "records are not touched";
    manager->clearFinished();
    EXPECT_EQ(listChanges.count(), 1);
}

TEST_F(UploadQueueTest, AManagerGoneWhileRunsWaitEndsThemQuietly)
{
    defaults->setInteger(SettingKeys::maxConcurrentUploads, 1);
    ASSERT_TRUE(manager->enqueue(makeFiles(3), QStringLiteral("root")));
    ASSERT_TRUE(waitUntil([&] { return runs.starts.size() == 1; }));
    // One run is open and two files wait for a permit. The open run ends through its stop, and the
    // waiting ones must end without starting, although the manager they belong to is gone.
    manager.reset();
    ASSERT_TRUE(waitUntil([&] { return runs.running == 0; }));
    // Gives a waiting file time to start by mistake before the starts are counted.
    settle();
    EXPECT_EQ(runs.starts.size(), 1u);
}

TEST_F(UploadQueueTest, TheListModelFollowsTheQueue)
{
    UploadTaskListModel model(*manager);
    QObject context;
    int resets = 0;
    std::vector<int> changedRows;
    QObject::connect(&model, &QAbstractItemModel::modelReset, &context, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &context,
                     [&](const QModelIndex &top, const QModelIndex &, const QList<int> &) {
                         changedRows.push_back(top.row());
                     });
    const QHash<int, QByteArray> roles = model.roleNames();
    // Looks the role up by name, as a view does, so a renamed role fails here too. A name the
    // model does not have would give role 0.
    auto value = [&](int row, const QByteArray &role) { return model.data(model.index(row), roles.key(role)); };

    ASSERT_TRUE(manager->enqueue({makeFile(QStringLiteral("a.txt"), 3), makeFolder(QStringLiteral("Pasta"))},
                                 QStringLiteral("root"), QStringLiteral("Meu Drive")));
    // Two new rows, but one reset, in step with the single announcement of the queue.
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(value(0, "fileName").toString(), QStringLiteral("a.txt"));
    EXPECT_EQ(value(1, "isFolderUpload").toBool(), true);
    EXPECT_EQ(value(0, "destinationFolderName").toString(), QStringLiteral("Meu Drive"));
    EXPECT_EQ(value(0, "taskId").toString(), idAt(0).toString(QUuid::WithoutBraces));

    const QUuid id = idAt(0);
    ASSERT_TRUE(waitUntil([&] { return runs.started(id); }));
    EXPECT_EQ(value(0, "state").toString(), QStringLiteral("uploading"));
    // Drops the changes made while the run started, so that only those of the pause are compared.
    changedRows.clear();
    manager->pause(id);
    // The pause has to report exactly one change, and for row 0 only, so the view keeps its other
    // rows.
    EXPECT_EQ(changedRows, std::vector<int>{0});
    EXPECT_EQ(value(0, "state").toString(), QStringLiteral("paused"));
    EXPECT_EQ(value(0, "phaseMessage").toString(), QStringLiteral("Pausado"));

    // Written without an announcement, and yet the model shows it: rows are read from the task at
    // each request, not from a copy.
    manager->findTask(idAt(1))->status = UploadTask::Status::failed(QStringLiteral("Sem permissão"));
    EXPECT_EQ(value(1, "failureMessage").toString(), QStringLiteral("Sem permissão"));
    // Row 5 does not exist, so the index is invalid and the answer has to be an empty value, not a
    // read past the list.
    EXPECT_FALSE(model.data(model.index(5), roles.key("fileName")).isValid());

    // The model outlives its manager here and must stop reading from it.
    manager.reset();
    EXPECT_EQ(model.rowCount(), 0) << "rows end with their queue";
}

TEST_F(UploadQueueTest, AQuitMidUploadIsRestoredAtTheNextLaunchFromItsRecord)
{
    // One permit gives the three situations a quit can meet: one file running, one in line and one
    // paused.
    defaults->setInteger(SettingKeys::maxConcurrentUploads, 1);
    const QString big = makeFile(QStringLiteral("grande.bin"), 9000);
    const QString other = makeFile(QStringLiteral("outro.bin"), 10);
    const QString paused = makeFile(QStringLiteral("pausado.bin"), 100);
    ASSERT_TRUE(manager->enqueue({big, other, paused}, QStringLiteral("dest1")));
    const QUuid bigID = idAt(0), otherID = idAt(1), pausedID = idAt(2);
    ASSERT_TRUE(waitUntil([&] { return runs.started(bigID); }));
    // The task is ahead of its record, 5000 against 4096 bytes, as progress is not stored at every
    // step. The record read back below must have 5000.
    manager->findTask(bigID)->bytesUploaded = 5000;
    store->updateBytesTransferred(bigID, 4096);
    store->updateResumeUploadURI(bigID, QStringLiteral("https://upload.example/s-1"));
    manager->findTask(pausedID)->bytesUploaded = 30;
    manager->pause(pausedID);

    const QList<PendingTransfer> records = relaunch();
    ASSERT_EQ(records.size(), 3);
    std::map<QUuid, PendingTransfer> byID;
    for (const PendingTransfer &r : records)
        byID[r.id] = r;
    // The running file and the one still in line are both marked interrupted, so both go on by
    // themselves; the paused one keeps its own mark.
    EXPECT_EQ(byID[bigID].status, PendingTransfer::PendingStatus::interrupted);
    EXPECT_EQ(byID[bigID].bytesTransferred, 5000);
    EXPECT_EQ(byID[otherID].status, PendingTransfer::PendingStatus::interrupted);
    EXPECT_EQ(byID[pausedID].status, PendingTransfer::PendingStatus::paused);

    // Five permits leave room for all three, so if the paused file does not start, the reason is
    // the pause and not a lack of permits.
    defaults->setInteger(SettingKeys::maxConcurrentUploads, 5);
    ListChanges listChanges(*manager);
    for (const PendingTransfer &r : records)
        EXPECT_TRUE(manager->restorePending(r));
    EXPECT_EQ(listChanges.count(), 3);
    // A task with this id is already listed; a second one would give two rows and two runs for one
    // record.
    EXPECT_FALSE(manager->restorePaused(byID[pausedID])) << "never restored twice";

    const UploadTask &restored = task(bigID);
    EXPECT_EQ(restored.status.state, State::waiting);
    EXPECT_EQ(restored.bytesUploaded, 5000);
    EXPECT_EQ(restored.bytesTotal, 9000);
    // Worked out from the record, 5000 of 9000 bytes or about 0.56, so the bar does not start from
    // zero.
    EXPECT_NEAR(restored.progress, 5000.0 / 9000.0, 1e-9);
    EXPECT_EQ(restored.accountEmail, QStringLiteral("ana@example.com"));
    // The record follows the task back to waiting but keeps its session, which the run below needs
    // to continue at byte 5000.
    EXPECT_EQ(store->find(bigID)->status, PendingTransfer::PendingStatus::waiting);
    EXPECT_EQ(store->find(bigID)->resumeUploadURI, QStringLiteral("https://upload.example/s-1"));
    EXPECT_EQ(task(pausedID).status.state, State::paused);
    EXPECT_EQ(task(pausedID).phaseMessage, QStringLiteral("Pausado"));
    EXPECT_EQ(task(pausedID).bytesUploaded, 30);

    ASSERT_TRUE(waitUntil([&] { return runs.started(bigID) && runs.started(otherID); }));
    // The order of the starts is not fixed by this test, so the entry is searched by id.
    const auto bigStart = std::find_if(runs.starts.begin(), runs.starts.end(), [&](auto &s) { return s.taskID == bigID; });
    EXPECT_EQ(bigStart->resumeText, QStringLiteral("https://upload.example/s-1"));
    EXPECT_EQ(bigStart->resumeCount, 5000);
    settle();
    EXPECT_FALSE(runs.started(pausedID)) << "a paused upload waits for the user";
}

TEST_F(UploadQueueTest, RecordsThatCannotBeRestoredNowAreKeptOrDropped)
{
    const QString file = makeFile(QStringLiteral("a.bin"), 10);
    // The value dealtWith is what restorePending should return: true once nothing more has to be
    // done with the record, false if it may be tried again later.
    struct Case {
        const char *what;
        std::function<void(PendingTransfer &)> change;
        bool upgradeNeeded;
        bool dealtWith;
        bool recordKept;
    };
    // Obstacles outside the local file leave the record in place, as it may be restored once they
    // are gone. Only a vanished local file removes it, since there is nothing left to send, and
    // that counts as dealt with.
    const std::vector<Case> cases = {
        {"account not signed in", [](PendingTransfer &r) { r.accountEmail = QStringLiteral("zed@example.com"); },
         false, false, true},
        {"Drive access not granted", [](PendingTransfer &) {}, true, false, true},
        {"no destination", [](PendingTransfer &r) { r.driveFolderID.reset(); }, false, false, true},
        {"destination that is no id", [](PendingTransfer &r) { r.driveFolderID = QStringLiteral("x' or 'a'='a"); },
         false, false, true},
        {"a download record", [](PendingTransfer &r) { r.type = PendingTransfer::TransferType::download; }, false,
         false, true},
        {"local file gone", [&](PendingTransfer &r) { r.localPath = m_dir.filePath(QStringLiteral("sumiu")); },
         false, true, false},
    };
    for (const Case &c : cases) {
        PendingTransfer record = uploadRecord(file, PendingTransfer::PendingStatus::interrupted);
        // Changed before it is stored, so the record in the store and the one passed to
        // restorePending agree.
        c.change(record);
        store->upsert(record);
        needsUpgrade = c.upgradeNeeded;
        EXPECT_EQ(manager->restorePending(record), c.dealtWith) << c.what;
        EXPECT_EQ(store->find(record.id).has_value(), c.recordKept) << c.what;
        // In none of these cases may a task appear, not even in the one that returns true.
        EXPECT_FALSE(manager->findTask(record.id)) << c.what;
    }
    needsUpgrade = true;
    PendingTransfer pausedRecord = uploadRecord(file, PendingTransfer::PendingStatus::paused);
    EXPECT_TRUE(manager->restorePending(pausedRecord)) << "paused records come back even without Drive access";
    EXPECT_EQ(task(pausedRecord.id).status.state, State::paused);
}

TEST_F(UploadQueueTest, APausedFolderRecordComesBackPausedWithItsAnswer)
{
    const QString folder = makeFolder(QStringLiteral("Projeto"));
    PendingTransfer record = uploadRecord(folder, PendingTransfer::PendingStatus::paused);
    record.isFolderUpload = true;
    // The folder on disk is empty, so these totals can reach the task only through the record:
    // 1000 of 4000 bytes gives a progress of 0.25.
    record.fileSize = 4000;
    record.bytesTransferred = 1000;
    record.folderExistingPolicy = QStringLiteral("skip");
    store->upsert(record);

    ASSERT_TRUE(manager->restorePending(record));
    const UploadTask &restored = task(record.id);
    EXPECT_TRUE(restored.isFolderUpload);
    EXPECT_TRUE(restored.resumingFolder);
    EXPECT_EQ(restored.folderConflictChoiceRaw, QStringLiteral("skip"));
    EXPECT_EQ(restored.bytesTotal, 4000);
    EXPECT_NEAR(restored.progress, 0.25, 1e-9);
    // The record must still be there after the restore, with the answer in it, in case the app
    // quits again before the user resumes.
    const auto rewritten = store->find(record.id);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->folderExistingPolicy, QStringLiteral("skip"));
    EXPECT_EQ(rewritten->isFolderUpload, true);

    manager->resume(record.id);
    ASSERT_TRUE(waitUntil([&] { return runs.started(record.id); }));
    EXPECT_TRUE(runs.starts.back().isFolder);
    // Resuming takes the record away, just as for a folder that was paused in the same session.
    EXPECT_FALSE(store->find(record.id));
}

TEST_F(UploadQueueTest, ASafeRestartForgetsTheSessionAndTheReplacementTarget)
{
    ASSERT_TRUE(manager->enqueue({makeFile(QStringLiteral("a.bin"), 10)}, QStringLiteral("root")));
    const QUuid id = idAt(0);
    // Gives the task everything an interrupted upload can have gathered, so each field that is
    // reset differs from its starting value.
    UploadTask &before = *manager->findTask(id);
    before.bytesUploaded = 8;
    before.progress = 0.8;
    before.resolvedRemoteName = QStringLiteral("a (2).bin");
    before.pendingReplacementFileID = QStringLiteral("orig");
    before.bytesTotal = 10;
    store->updateResumeUploadURI(id, QStringLiteral("https://upload.example/s"));
    store->updateBytesTransferred(id, 8);
    LocalFileIdentity identity;
    identity.size = 12;
    // Needs all 64 bits: kept as a double, the last digits would be rounded and the identities
    // would no longer match.
    identity.modificationTimeNanoseconds = 1'734'000'000'123'456'789;
    identity.quickFingerprint = QStringLiteral("abc");

    manager->resetForSafeRestart(id, identity);
    const UploadTask &after = task(id);
    EXPECT_EQ(after.bytesUploaded, 0);
    EXPECT_EQ(after.progress, 0);
    // Unlike a retry, this also forgets the chosen name and the file to replace, as those
    // decisions were made for the earlier content.
    EXPECT_FALSE(after.resolvedRemoteName);
    EXPECT_FALSE(after.pendingReplacementFileID);
    // Stays at 10 although the new identity has a size of 12: the reset leaves the total alone.
    EXPECT_EQ(after.bytesTotal, 10);
    EXPECT_EQ(after.phaseMessage, QStringLiteral("Arquivo alterado — reiniciando com segurança"));
    const auto record = store->find(id);
    ASSERT_TRUE(record);
    // The new identity goes into the record together with the reset, so a later comparison is made
    // with the changed file and not with the old one.
    EXPECT_EQ(record->localFileIdentity, identity);
    EXPECT_FALSE(record->resumeUploadURI);
    EXPECT_EQ(record->bytesTransferred, 0);

    manager->resetForSafeRestart(QUuid::createUuid(), identity); // nothing to reset
}

TEST(UploadDisplayTexts, SpeedAndRowSize)
{
    UploadTask task;
    // A speed of 0, the starting value, gives no text, and neither does a negative one, so a row
    // never shows a rate that means nothing.
    EXPECT_TRUE(task.speedText().isEmpty());
    task.speed = -5;
    EXPECT_TRUE(task.speedText().isEmpty());
    task.speed = 1'500'000.9;
    EXPECT_EQ(task.speedText(), ByteCountText::fileStyle(1'500'000) + QStringLiteral("/s"));

    struct Case {
        qint64 total;
        qint64 received;
        std::optional<QString> stored;
        std::optional<QString> shown;
    };
    // Shows the order of preference: a known total of 2,000,000 wins over 5 received bytes and the
    // stored text; without a total the received bytes count; the stored text is the last resort,
    // and with none of them there is no text.
    const std::vector<Case> cases = {
        {2'000'000, 5, QStringLiteral("x"), ByteCountText::fileStyle(2'000'000)},
        {0, 34'000, QStringLiteral("x"), ByteCountText::fileStyle(34'000)},
        {0, 0, QStringLiteral("12 KB"), QStringLiteral("12 KB")},
        {0, 0, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SubFileProgress row;
        row.totalBytes = c.total;
        row.bytesReceived = c.received;
        row.fileSize = c.stored;
        EXPECT_EQ(row.sizeText(), c.shown) << c.total << " " << c.received;
    }
}

}
