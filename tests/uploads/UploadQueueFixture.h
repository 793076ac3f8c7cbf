/*
 * Gives each test an upload queue of its own, built in SetUp and rebuilt by relaunch as a restart
 * of the app would. A test puts a file on disk with writeFile, queues it with enqueue, waits on
 * ended, and then compares the bytes the fake Drive holds with the lists and counters the queue's
 * callbacks filled. The queue is built over the store, settings, conflict coordinator and token
 * provider, so it has to go before any of them is replaced or destroyed. TearDown cancels what is
 * left and waits for it, since running coroutines still reach into these members.
 */
#pragma once

// A whole upload queue (manager, runners, protocols) over the loopback Drive with
// its upload endpoints, a real pending-transfer file and real settings; notices,
// history, folder reloads and the quota are recorded by the fixture. Waits between
// attempts pass at once.

#include "accounts/AccessTokenProvider.h"
#include "conflicts/ConflictChecker.h"
#include "conflicts/ConflictCoordinator.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "support/EventLoopWait.h"
#include "support/ManualSleeper.h"
#include "uploads/manager/UploadQueue.h"
#include "uploads/UploadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace uploadtest {

using kovi::test::ManualSleeper;
using kovi::test::waitUntil;

inline const QString kAccount = QStringLiteral("ana@example.com");

// Token provider whose answer a test can change in mid-upload. With generation raised to 1, plain
// requests still get token-ana; the first request with forceRefresh copies 1 into m_given, and
// from then on the answer is token-ana-1.
class AccountTokens final : public AccessTokenProvider
{
public:
    // Makes the account form answer with no token. A forced refresh still moves m_given meanwhile.
    bool noToken = false;
    // Runs at each request of a task's token, before the answer.
    std::function<void()> onTokenRequest;
    // Bumped by a test (from the server's thread too) when Drive stops accepting
    // the token handed out: only a forced refresh hands out the new one.
    std::atomic<int> generation{0};
    // Static, so that a test can name the token Drive should accept for a generation: 0 gives
    // token-ana, 2 gives token-ana-2.
    static QString tokenOf(int generation)
    {
        return generation == 0 ? QStringLiteral("token-ana") : QStringLiteral("token-ana-%1").arg(generation);
    }
    QCoro::Task<std::optional<QString>> validAccessToken(QString, bool forceRefresh, std::stop_token) override
    {
        // The hook runs before generation and noToken are read, so what it changes already counts
        // for this answer.
        if (onTokenRequest)
            onTokenRequest();
        std::optional<QString> token;
        if (forceRefresh)
            m_given = generation.load();
        if (!noToken)
            token = tokenOf(m_given);
        co_return token;
    }
    // The form without an account runs no hook and ignores both noToken and generation.
    QCoro::Task<std::optional<QString>> validAccessToken(bool, std::stop_token) override
    {
        co_return QStringLiteral("token-ana");
    }

private:
    int m_given = 0;
};

class UploadQueueFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start());
        // The override is static state that needs the address of a started server; TearDown clears
        // it so that later tests do not aim at a stopped one.
        GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(QString::fromStdString(server.baseUrl()))));
        drive.addFolder("pasta", "Pasta", "root");
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
        store = std::make_unique<TransferPersistenceStore>(dir.filePath(QStringLiteral("pending_transfers.json")));
        conflicts = std::make_unique<ConflictCoordinator>(*defaults);

        makeQueue();
    }

    // The queue over the current store, its outside services recorded here.
    void makeQueue()
    {
        UploadServices services;
        services.notifyUploadCompleted = [this](const QString &name, const QString &) { completed << name; };
        services.notifyUploadFailed = [this](const QString &name, const QString &message) {
            failed << name + QStringLiteral(": ") + message;
        };
        services.addHistoryEntry = [this](const UploadHistoryRecord &record) { history.push_back(record); };
        services.reloadCurrentFolder = [this]() -> QCoro::Task<void> {
            ++reloads;
            co_return;
        };
        // Read at each call, so a test may set the quota after the queue is built. A refresh
        // replaces it with storageAfterRefresh, which leaves no quota at all when the test set
        // none.
        services.storage = [this] { return storage; };
        services.refreshStorage = [this]() -> QCoro::Task<void> {
            ++quotaRefreshes;
            storage = storageAfterRefresh;
            co_return;
        };
        services.describeConflict = [this](QString local, ExistingDriveFileInfo existing) {
            return checker.checkUploadConflict(std::move(local), std::move(existing));
        };
        queue = std::make_unique<UploadQueue>(UploadQueue::Setup{
            UploadManager::Dependencies{*store, tokens, *conflicts, *defaults, [] { return false; },
                                        [] { return kAccount; }, [] { return QStringList{kAccount}; }},
            std::move(services), DriveUploadProtocol::Sessions{&session, &simpleSession, &session}});
        // The question handler belongs to this queue's folder runner, so each new queue needs it
        // set again. The answer is read when the question comes, not when the handler is set.
        queue->folderRunner().setAskFolderConflictChoice(
            [this](QString name, std::stop_token) -> QCoro::Task<std::optional<FolderUploadRunner::FolderConflictChoice>> {
                folderQuestions << name;
                co_return folderAnswer;
            });
    }

    // The next launch: a new store read from the same file and a new queue over it.
    void relaunch()
    {
        // The queue goes first, because the assignment below destroys the store it works on.
        queue.reset();
        store = std::make_unique<TransferPersistenceStore>(dir.filePath(QStringLiteral("pending_transfers.json")));
        makeQueue();
    }

    void TearDown() override
    {
        // There is no queue when an assertion in SetUp failed, as TearDown runs even then.
        if (queue) {
            queue->manager().cancelAll();
            EXPECT_TRUE(waitUntil([&] { return !anyWorkRunning(); }));
        }
        queue.reset();
        server.stop();
        GoogleEndpoints::clearOverride();
        UrlPolicy::setLoopbackHttpAllowed(false);
    }

    bool anyWorkRunning()
    {
        for (const UploadTask &task : queue->manager().tasks())
            if (queue->manager().hasRunningWork(task.id))
                return true;
        return false;
    }
    UploadManager &manager() { return queue->manager(); }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        // Truncates, so writing the same name again changes a file that is already queued. The
        // bytes are on disk when the path is returned, since the QFile closes on leaving.
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    QUuid enqueue(const QString &path, const QString &folderID = QStringLiteral("pasta"))
    {
        EXPECT_TRUE(manager().enqueue({path}, folderID));
        // New tasks join at the end of the list, so the last one is the one just queued; this
        // holds because a single path is passed.
        return manager().tasks().back().id;
    }
    const UploadTask &task(const QUuid &id) { return *manager().findTask(id); }
    // As the window does with the question's sheet: the answer, then the sheet goes.
    void answerQuestion(const QUuid &id, ConflictResolution answer)
    {
        conflicts->resolveConflict(id, answer);
        conflicts->deliverPendingResolution();
    }
    // Also true for a task that paused or failed. An id no longer listed gives false, so a wait on
    // a removed task times out instead of passing.
    bool ended(const QUuid &id)
    {
        const UploadTask *listed = manager().findTask(id);
        return listed && !manager().hasRunningWork(id);
    }
    void addDriveFile(const std::string &id, const std::string &name, const QByteArray &bytes)
    {
        drive.addFile(id, name, "pasta", fakes::bytesOf(bytes.toStdString()));
    }
    std::string driveBytes(const std::string &name)
    {
        // Two files of the same name fail the test and give an empty string, not the bytes of
        // whichever came first.
        const auto files = uploads.files(name, "pasta");
        EXPECT_EQ(files.size(), 1u) << "copies of " << name;
        return files.size() == 1 && files.front().content ? files.front().content->readAll() : std::string();
    }

    // Members are destroyed in reverse order, so what others are built over is declared before
    // them: the sleeper before its scope, the server before the fake Drive and its uploads.
    ManualSleeper sleeper{ManualSleeper::Mode::completeAtOnce};
    Async::ScopedSleeper sleeperInPlace{sleeper};
    QTemporaryDir dir;
    fakes::FakeHttpServer server;
    fakes::FakeDrive drive{server};
    fakes::FakeDriveUploads uploads{server, drive};
    HttpSession session;
    HttpSession simpleSession;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<TransferPersistenceStore> store;
    std::unique_ptr<ConflictCoordinator> conflicts;
    ConflictChecker checker;
    AccountTokens tokens;
    std::unique_ptr<UploadQueue> queue;

    // Holds file names alone, while failed holds entries of the form "name: message".
    QStringList completed;
    QStringList failed;
    std::vector<UploadHistoryRecord> history;
    int reloads = 0;
    int quotaRefreshes = 0;
    std::optional<DriveStorageInfo> storage;
    std::optional<DriveStorageInfo> storageAfterRefresh;
    // The answer to "Pasta já existe no Drive" (none: cancel) and the folders asked about.
    std::optional<FolderUploadRunner::FolderConflictChoice> folderAnswer;
    QStringList folderQuestions;
};


}
