#pragma once

// A download queue wired to real parts: the pending-transfer store and the
// history in a temporary folder, the real conflict checker and coordinator, real
// libcurl sessions against a loopback fake Drive and a fake file host, and
// recording sinks for notifications and error reports. Retry waits end at once.

#include "accounts/AccessTokenProvider.h"
#include "conflicts/ConflictChecker.h"
#include "conflicts/ConflictCoordinator.h"
#include "DownloadQueueHost.h"
#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadDestinationRegistry.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "downloads/folder/ExistingFolderPrompt.h"
#include "downloads/manager/DownloadManager.h"
#include "fakes/FakeDrive.h"
#include "fakes/FakeHttpServer.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/concurrency/Sleeper.h"
#include "foundation/concurrency/WakeOnce.h"
#include "foundation/HistoryStore.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/UrlPolicy.h"
#include "support/EventLoopWait.h"
#include "support/FileContents.h"
#include "support/ManualSleeper.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <mutex>

namespace kovi::test {

// A point where a test holds a wait of the code under test (a token read, a
// conflict check) that, like the real one, does not look at the caller's stop:
// held waits end only on release(), and then answer as if nothing had happened.
class HeldWaits {
public:
    void hold() { m_holding = true; }
    // Ends every held wait and holds no more.
    void release()
    {
        m_holding = false;
        std::vector<std::shared_ptr<Async::WakeOnce<bool>>> waiting;
        waiting.swap(m_waiting);
        for (const auto &wake : waiting)
            wake->wake(true);
    }
    int held() const { return int(m_waiting.size()); }

    // Main thread.
    QCoro::Task<void> pass()
    {
        if (!m_holding)
            co_return;
        auto wake = std::make_shared<Async::WakeOnce<bool>>();
        m_waiting.push_back(wake);
        co_await *wake;
    }

private:
    bool m_holding = false;
    std::vector<std::shared_ptr<Async::WakeOnce<bool>>> m_waiting;
};

// Tokens by account e-mail; an account without one has no valid session. A read
// goes through a worker, as the keyring read of a cached token does, and like
// it answers whatever the caller's stop says.
class ScriptedTokens final : public AccessTokenProvider {
public:
    void set(const QString &email, std::optional<QString> token)
    {
        std::lock_guard lock(m_mutex);
        m_tokens[email] = std::move(token);
    }
    QCoro::Task<std::optional<QString>> validAccessToken(QString email, bool, std::stop_token) override
    {
        auto holding = reads.pass();
        co_await holding;
        auto lookUp = [this, email] {
            std::lock_guard lock(m_mutex);
            const auto found = m_tokens.find(email);
            return found != m_tokens.end() ? found->second : std::optional<QString>();
        };
        auto reading = Async::runOnWorker(std::move(lookUp));
        std::optional<std::optional<QString>> read = co_await reading;
        std::optional<QString> token;
        if (read)
            token = *read;
        co_return token;
    }
    QCoro::Task<std::optional<QString>> validAccessToken(bool, std::stop_token) override { co_return std::nullopt; }

    // Reads held here end only when the test releases them.
    HeldWaits reads;

private:
    std::mutex m_mutex;
    std::map<QString, std::optional<QString>> m_tokens;
};

struct RecordedNotice {
    bool completed = false;
    QString name;
    QString text;
};

class DownloadManagerFixture : public ::testing::Test {
protected:
    static inline const QString account = QStringLiteral("pessoa@example.com");

    void SetUp() override
    {
        UrlPolicy::setLoopbackHttpAllowed(true);
        ASSERT_TRUE(server.start());
        GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(QString::fromStdString(server.baseUrl()))));
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(destination()));
        defaults = std::make_unique<UserDefaults>(home.filePath(QStringLiteral("defaults.json")));
        store = std::make_unique<TransferPersistenceStore>(home.filePath(QStringLiteral("pending_transfers.json")),
                                                           TransferPersistenceTimings{std::chrono::milliseconds(5),
                                                                                      std::chrono::milliseconds(50)});
        history = std::make_unique<HistoryStore>(home.filePath(QStringLiteral("history")), std::chrono::milliseconds(5));
        coordinator = std::make_unique<ConflictCoordinator>(*defaults);
        tokens.set(account, QStringLiteral("token-valido"));
        HttpSessionConfig config = downloadSessionConfiguration(QStringLiteral("test-downloads"));
        config.waitsForConnectivity = false;
        session = std::make_unique<SharedDownloadSession>(config);
        HttpSessionConfig rangeConfig = downloadSessionConfiguration(QStringLiteral("test-ranges"));
        rangeConfig.waitsForConnectivity = false;
        ranges = std::make_unique<DirectRangeStreamSession>(rangeConfig);
        sleeperScope = std::make_unique<Async::ScopedSleeper>(sleeper);
        manager = makeManager();
        ASSERT_TRUE(host.start());
    }

    void TearDown() override
    {
        // Held replies and waits go first, so the cancels below are not left waiting on them.
        host.gate().shutDown();
        tokens.reads.release();
        conflictChecks.release();
        if (manager) {
            manager->cancelAll();
            waitUntil([&] { return manager->isIdle(); }, 10000);
        }
        manager.reset();
        waitUntil([] { return false; }, 20); // let the removals posted by cancels run
        server.stop();
        GoogleEndpoints::clearOverride();
        UrlPolicy::setLoopbackHttpAllowed(false);
    }

    std::unique_ptr<DownloadManager> makeManager()
    {
        DownloadManagerServices services;
        services.defaults = defaults.get();
        services.store = store.get();
        services.history = history.get();
        services.tokens = &tokens;
        services.accountEmails = [] { return QStringList{account}; };
        services.currentAccountEmail = [] { return account; };
        services.notifyCompleted = [this](const QString &name, const QString &detail) {
            notices.push_back({true, name, detail});
        };
        services.notifyFailed = [this](const QString &name, const QString &message) {
            notices.push_back({false, name, message});
        };
        services.reportError = [this](const PlatformError &, const QVariantMap &, const QString &key) {
            reports.append(key);
        };
        services.breadcrumb = [this](const QString &message) { breadcrumbs.append(message); };
        services.checkDownloadConflict = [this](DriveFile file, QString folder, QString name) {
            return checkConflict(std::move(file), std::move(folder), std::move(name));
        };
        services.conflicts = coordinator.get();
        services.destinations = &registry;
        services.session = session.get();
        services.rangeSession = ranges.get();
        services.opener = DownloadOpener{[](const QString &) {}, [](const QString &) {}};
        services.installed = [this](const QUuid &id, const QString &path) {
            if (onInstalled)
                onInstalled(id, path);
        };
        services.progressFlushInterval = std::chrono::milliseconds(20);
        services.folderPrompt = &folderPrompt;
        return std::make_unique<DownloadManager>(std::move(services), nullptr);
    }

    // The real check, unless a test replaces it; held while `conflictChecks` holds.
    QCoro::Task<std::optional<ConflictInfo>> checkConflict(DriveFile file, QString folder, QString name)
    {
        auto holding = conflictChecks.pass();
        co_await holding;
        if (conflictCheckOverride) {
            std::optional<ConflictInfo> info = conflictCheckOverride(file, folder, name);
            co_return info;
        }
        auto checking = checker.checkDownloadConflict(std::move(file), std::move(folder), std::move(name));
        std::optional<ConflictInfo> info = co_await checking;
        co_return info;
    }

    QString destination() const { return home.filePath(QStringLiteral("Downloads")); }
    QString destinationFile(const QString &name) const { return destination() + QLatin1Char('/') + name; }

    // A Drive file of the fake, as a listing would describe it.
    DriveFile driveFile(const std::string &id, const std::string &name, std::shared_ptr<const fakes::ByteSource> content)
    {
        drive.addFile(id, name, "root", content);
        DriveFile file;
        file.id = QString::fromStdString(id);
        file.name = QString::fromStdString(name);
        file.mimeType = QStringLiteral("application/octet-stream");
        file.size = QString::number(content->size());
        file.md5Checksum = QString::fromStdString(content->md5Hex());
        return file;
    }

    bool waitForState(const QUuid &id, DownloadTask::State state, int timeoutMs = 15000)
    {
        return waitUntil(
            [&] {
                const std::optional<DownloadTask> task = manager->task(id);
                return task && task->status.state == state;
            },
            timeoutMs);
    }
    bool waitIdle(int timeoutMs = 15000)
    {
        return waitUntil([&] { return manager->isIdle(); }, timeoutMs);
    }
    QUuid lastTaskID() const { return manager->tasks().constLast().id; }

    // Pauses the newest task once the queue has published its k-th change from
    // now; the pause comes from the event loop, so it meets the run wherever it
    // waits at that moment.
    QMetaObject::Connection pauseAfterChange(int k)
    {
        auto published = std::make_shared<int>(0);
        return QObject::connect(manager.get(), &DownloadManager::tasksChanged, manager.get(), [this, k, published] {
            if (++*published != k)
                return;
            QMetaObject::invokeMethod(
                manager.get(),
                [this] {
                    if (!manager->tasks().isEmpty())
                        manager->pause(lastTaskID());
                },
                Qt::QueuedConnection);
        });
    }

    // With every run ended, no task shows a state that only a run could move on:
    // nothing waits or downloads, and a paused task says so in its text, its rows
    // and its pending record, which the checkpoint at quit leaves paused.
    void expectNoTaskWithoutARun()
    {
        ASSERT_TRUE(manager->isIdle());
        manager->checkpointActiveTransfers();
        for (const DownloadTask &task : manager->tasks()) {
            SCOPED_TRACE(task.file.name.toStdString());
            EXPECT_FALSE(task.status.isActive()) << task.status.rawValue().toStdString() << " \""
                                                 << task.phaseMessage.toStdString() << "\"";
            if (task.status.state != DownloadTask::State::paused)
                continue;
            EXPECT_EQ(task.phaseMessage, QStringLiteral("Pausado"));
            EXPECT_EQ(task.speed, 0);
            EXPECT_FALSE(task.isEnumerating);
            for (const SubFileProgress &row : task.subFiles)
                EXPECT_NE(row.status, SubFileProgress::Status::uploading) << row.fileName.toStdString();
            const std::optional<PendingTransfer> record = store->find(task.id);
            ASSERT_TRUE(record.has_value());
            EXPECT_EQ(record->status, PendingTransfer::PendingStatus::paused);
        }
    }

    QList<PersistedEntry> historyOf(const QString &name) const
    {
        QList<PersistedEntry> found;
        for (const PersistedEntry &entry : history->entries()) {
            if (entry.name == name)
                found.append(entry);
        }
        return found;
    }
    int noticesFor(const QString &name) const
    {
        int count = 0;
        for (const RecordedNotice &notice : notices)
            count += notice.name == name ? 1 : 0;
        return count;
    }

    fakes::FakeHttpServer server;
    fakes::FakeDrive drive{server};
    QTemporaryDir home;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<TransferPersistenceStore> store;
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<ConflictCoordinator> coordinator;
    ConflictChecker checker;
    DownloadDestinationRegistry registry;
    ScriptedTokens tokens;
    std::unique_ptr<SharedDownloadSession> session;
    std::unique_ptr<DirectRangeStreamSession> ranges;
    ManualSleeper sleeper{ManualSleeper::Mode::completeAtOnce};
    std::unique_ptr<Async::ScopedSleeper> sleeperScope;
    // Folder downloads ask here; tests script its answers.
    ExistingFolderPrompt folderPrompt;
    std::unique_ptr<DownloadManager> manager;

    std::vector<RecordedNotice> notices;
    QStringList reports;
    QStringList breadcrumbs;
    std::function<std::optional<ConflictInfo>(const DriveFile &, const QString &, const QString &)>
        conflictCheckOverride;
    std::function<void(const QUuid &, const QString &)> onInstalled;
    HeldWaits conflictChecks;
    // The file host of direct links; last, so it goes before everything above.
    DownloadQueueHost host;
};

}
