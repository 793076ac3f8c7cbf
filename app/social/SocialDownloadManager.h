#pragma once

#include "social/SocialDownloadItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

class ChromeBridgeStatusStore;
class ConflictCoordinator;
class SocialDownloadPersistenceStore;
class SocialMediaEngine;
class SocialPauseCounts;

// The queue of social-media downloads: the list (newest first), at most three
// runs at once, and every operation that moves an item through its life. It is
// the only owner of the list; callers change it through the operations here
// (adding included, through enqueue). Every change is saved, recounted for the
// transfers panel and, for items of outside requests, mirrored into the status
// file.
//
// Main thread only. A run is a coroutine on the main thread with a stop source
// of its own and a run id: pause, cancel and retry stop the run and drop its
// entry before they change the item, so a run that resumes after a wait finds
// it is no longer current and writes nothing. Output names are held for the
// whole run (no two runs write one file), and "Substituir" downloads under a
// hidden name that takes the old file's place only once it is complete.
class SocialDownloadManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool engineRepairSuggested READ engineRepairSuggested NOTIFY engineRepairSuggestedChanged)
    Q_PROPERTY(bool isRepairingEngine READ isRepairingEngine NOTIFY isRepairingEngineChanged)
public:
    struct Services {
        SocialMediaEngine *engine = nullptr;
        SocialDownloadPersistenceStore *persistence = nullptr;
        ChromeBridgeStatusStore *statuses = nullptr;
        SocialPauseCounts *counts = nullptr;
        ConflictCoordinator *conflicts = nullptr;
        // A history entry of a finished item (completed or failed).
        std::function<void(const SocialDownloadItem &item, bool completed)> addHistory;
        // "Download concluído" for a title and "MP4"/"MP3".
        std::function<void(const QString &title, const QString &detail)> notifyCompleted;
        std::chrono::milliseconds youTubeRetryDelay{5000};
        // Where downloads may have worked besides the listed items' folders (the
        // download folders, the default social folders, the history's folders),
        // for the launch sweep of working folders dead runs left.
        std::function<QStringList()> otherDownloadFolders;
    };

    static constexpr int maxConcurrent = 3;
    static constexpr int maxAutomaticYouTubeRetries = 1;

    static inline const QString interruptedMessage =
        QStringLiteral("Interrompido — o app foi fechado durante o download");
    static inline const QString noFileMessage =
        QStringLiteral("O processo terminou sem confirmar o arquivo baixado.");

    static SocialDownloadManager &shared();

    // Loads the saved list, fails the items a quit interrupted (and their
    // status entries), removes their runs' hidden working files; starts nothing.
    explicit SocialDownloadManager(Services services, QObject *parent = nullptr);
    ~SocialDownloadManager() override;

    const QList<SocialDownloadItem> &downloads() const { return m_downloads; }
    std::optional<SocialDownloadItem> item(const QUuid &id) const;
    std::optional<qsizetype> indexOfDownload(const QUuid &id) const;
    bool engineRepairSuggested() const { return m_engineRepairSuggested; }
    bool isRepairingEngine() const { return m_isRepairingEngine; }

    // The add sequence: the item at the top, its status entry "queued", then
    // the queue runs.
    void enqueue(SocialDownloadItem item);

    int runningCount() const;
    void processQueue();
    bool isCurrentRun(const QUuid &id, const QUuid &runID) const;

    void pause(const QUuid &id);
    void resume(const QUuid &id);
    // Only an item that has not ended (queued, fetching, downloading, paused).
    void cancel(const QUuid &id);
    void retry(const QUuid &id);
    void cancelAll();
    QList<QUuid> pauseAll();
    QList<QUuid> resumeAll();
    // Drops completed, cancelled and failed items.
    void remove();

    QList<QUuid> repairRetryCandidates() const;
    bool mediaToolsAvailable() const;
    QCoro::Task<QString> repairEngine();
    // The user closed the repair suggestion; it comes back with the next one.
    void dismissEngineRepairSuggestion() { setEngineRepairSuggested(false); }

    // The request ids of active items (for the launch's marking of statuses).
    QSet<QString> activeExternalRequestIDs() const;
    // At quit: writes the list before returning.
    void flushDownloadList();
    // At quit: stops every run and waits for its processes to end.
    void stopChildProcesses();

    static QList<SocialDownloadItem> normalizeRestoredItems(QList<SocialDownloadItem> items);
    // What runs cut off by a crash, a kill or a quit left, removed on a worker:
    // the working files of "Substituir" runs in their items' folders, and every
    // hidden working folder that no live run holds, in the items' folders and in
    // `otherFolders` (nothing else there is touched).
    static void removeWorkingFilesOfInterruptedRuns(const QList<SocialDownloadItem> &items,
                                                    const QStringList &otherFolders = {});

Q_SIGNALS:
    void downloadsChanged();
    void engineRepairSuggestedChanged();
    void isRepairingEngineChanged();

private:
    struct ActiveDownload {
        QUuid runID;
        std::shared_ptr<std::stop_source> stop;
    };

    void setDownloads(QList<SocialDownloadItem> downloads);
    void downloadsDidChange();
    // Changes the stored item in one assignment; false when it is gone.
    bool change(const QUuid &id, const std::function<void(SocialDownloadItem &)> &edit);
    void upsert(const QUuid &id, const QString &status, const std::optional<QString> &error = std::nullopt);
    void startDownload(const QUuid &id);
    void stopRun(const QUuid &id);
    void setEngineRepairSuggested(bool suggested);
    void setRepairing(bool repairing);
    void requeueFromZero(const QUuid &id);

    bool isActive(const QUuid &id) const;
    bool isLive(const QUuid &id, const QUuid &runID, const std::stop_token &stop) const;
    void finish(const QUuid &id, const QUuid &runID);
    void failRun(const QUuid &id, const QString &message, bool withHistory);

    QCoro::Task<void> runDownload(QUuid id, QUuid runID, bool needsInfo, std::stop_token stop);

    Services m_services;
    QList<SocialDownloadItem> m_downloads;
    QHash<QUuid, ActiveDownload> m_downloadTasks;
    QHash<QUuid, int> m_automaticYouTubeRetryAttempts;
    // Full paths of files that a run is about to replace.
    QSet<QString> m_replacing;
    bool m_engineRepairSuggested = false;
    bool m_isRepairingEngine = false;
};
