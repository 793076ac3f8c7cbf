/*
 * Runs a real SocialDownloadManager, with its real list and status stores, over an engine the test
 * scripts. SetUp makes the settings and the conflict coordinator once, then launch() builds
 * everything that belongs to one process; calling it again acts as a restart on the same files.
 * The settings, coordinator, history and notices live through a relaunch, while the manager,
 * stores, pause counts and engine are replaced. The manager holds raw pointers to its services, so
 * it is destroyed before they are.
 */
#pragma once

#include "ScriptedSocialEngine.h"

#include "conflicts/ConflictCoordinator.h"
#include "foundation/ReporterFixture.h"
#include "foundation/UserDefaults.h"
#include "social/ChromeBridgeStatusStore.h"
#include "social/SocialDownloadManager.h"
#include "social/SocialDownloadPersistenceStore.h"
#include "social/SocialPauseCounts.h"
#include "support/EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kovi::test {

// A social queue over a scripted engine, in a private folder: the list file,
// the status file, a download folder, its own conflict coordinator and
// settings; history entries and completion notices are recorded.
class SocialQueueFixture : public ReporterFixture {
protected:
    struct HistoryRecord {
        QString title;
        QString typeRaw;
        bool completed = false;
        // Filled for completed items alone; an item that ended otherwise is recorded without a
        // path, even if it has one.
        std::optional<QString> localPath;
    };

    // A failed ASSERT here skips the test body but still runs TearDown, whose resets accept
    // members that were not built yet.
    void SetUp() override
    {
        ReporterFixture::SetUp();
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath(QStringLiteral("Downloads"));
        defaults = std::make_unique<UserDefaults>(root.filePath(QStringLiteral("settings.json")));
        conflicts = std::make_unique<ConflictCoordinator>(*defaults);
        launch();
    }

    void TearDown() override
    {
        // Runs still waiting end (their stop wakes them) before the engine goes.
        manager.reset();
        drain();
        engine.reset();
        statuses.reset();
        persistence.reset();
        conflicts.reset();
        defaults.reset();
        ReporterFixture::TearDown();
    }

    QString folder() const { return root.filePath(QStringLiteral("Downloads")); }
    QString listFile() const { return root.filePath(QStringLiteral("social_downloads.json")); }
    QString statusFile() const { return root.filePath(QStringLiteral("chrome-bridge-status.json")); }

    // A new process on the same files (after flushing what this one holds).
    void launch()
    {
        // False on the first launch, from SetUp, when there is nothing to flush yet.
        if (manager) {
            manager->flushDownloadList();
            statuses->flush();
        }
        // The old manager ends while its engine is still alive, and the drain lets its last steps
        // run before the engine is replaced further down.
        manager.reset();
        drain();
        statuses.reset();
        persistence.reset();
        persistence = std::make_unique<SocialDownloadPersistenceStore>(listFile(), std::chrono::milliseconds(50));
        statuses = std::make_unique<ChromeBridgeStatusStore>(statusFile(), std::chrono::milliseconds(20));
        counts = std::make_unique<SocialPauseCounts>();
        // A script set on the engine before a relaunch is lost with it, so useNamesFromLinks() has
        // to be called again.
        engine = std::make_unique<ScriptedSocialEngine>();
        SocialDownloadManager::Services services;
        services.engine = engine.get();
        services.persistence = persistence.get();
        services.statuses = statuses.get();
        services.counts = counts.get();
        services.conflicts = conflicts.get();
        services.addHistory = [this](const SocialDownloadItem &item, bool completed) {
            history.push_back({item.title, QStringLiteral("social:") + SocialPlatforms::rawValue(item.platform),
                               completed, completed ? item.outputFilePath : std::nullopt});
        };
        services.notifyCompleted = [this](const QString &title, const QString &detail) {
            notices.append(title + QStringLiteral(" · ") + detail);
        };
        // Copied at launch: a test that changes retryDelay must call launch() again. The folder
        // list below is read through the fixture whenever the manager asks.
        services.youTubeRetryDelay = retryDelay;
        services.otherDownloadFolders = [this] { return otherDownloadFolders; };
        manager = std::make_unique<SocialDownloadManager>(services);
    }

    // Each link probes to a name of its own ("<last segment>.mp4").
    void useNamesFromLinks()
    {
        // A custom name wins. Otherwise a link ending in "/video/abc" gives "abc.mp4", and one
        // ending in a slash gives just ".mp4", since its last segment is empty.
        engine->probe = [](const SocialDownloadItem &item) {
            return std::optional<QString>(
                item.customOutputName.value_or(item.url.section(QLatin1Char('/'), -1) + QStringLiteral(".mp4")));
        };
    }

    SocialDownloadItem newItem(const QString &url, const QString &title = {}) const
    {
        SocialDownloadItem item;
        item.url = url;
        item.title = title.isEmpty() ? url : title;
        item.platform = SocialPlatforms::detect(url);
        item.destinationPath = folder();
        return item;
    }

    QUuid add(const QString &url, const QString &title = QStringLiteral("Título"), std::optional<QString> request = {})
    {
        SocialDownloadItem item = newItem(url, title);
        item.externalRequestID = request;
        // Without a request neither external field is set, so the item looks like one added by
        // hand.
        if (request)
            item.externalSource = QStringLiteral("claude");
        const QUuid id = item.id;
        manager->enqueue(item);
        return id;
    }

    // The id must be in the queue: the item is dereferenced unchecked.
    SocialDownloadStatus::Case statusOf(const QUuid &id) const { return manager->item(id)->status.kind; }
    QString messageOf(const QUuid &id) const { return manager->item(id)->status.message; }

    bool settle(const std::function<bool()> &done, int timeoutMs = 5000) { return waitUntil(done, timeoutMs); }
    // Lets queued resumptions run (a run's steps hop through the event loop).
    void drain() { waitUntil([] { return false; }, 30); }

    // Reads the store's memory, not the file, so no flush is needed first.
    std::optional<ChromeBridgeDownloadStatus> entry(const QString &request) const
    {
        for (const ChromeBridgeDownloadStatus &status : statuses->statuses()) {
            if (status.id == request)
                return status;
        }
        return std::nullopt;
    }

    // A missing file and an empty one both give an empty array.
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void writeFile(const QString &path, const QByteArray &bytes) const
    {
        QFile file(path);
        // A failure here leaves just this helper; the test itself goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Declared before the objects that use its files, so the folder is removed after they are
    // destroyed.
    QTemporaryDir root;
    std::chrono::milliseconds retryDelay{0};
    QStringList otherDownloadFolders; // the launch sweep's folders besides the items' own
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ConflictCoordinator> conflicts;
    std::unique_ptr<SocialDownloadPersistenceStore> persistence;
    std::unique_ptr<ChromeBridgeStatusStore> statuses;
    std::unique_ptr<SocialPauseCounts> counts;
    std::unique_ptr<ScriptedSocialEngine> engine;
    std::unique_ptr<SocialDownloadManager> manager;
    std::vector<HistoryRecord> history;
    QStringList notices;
};

}
