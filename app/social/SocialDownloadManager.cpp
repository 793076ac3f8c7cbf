/*
 * Keeps the queue of social downloads, starts runs while slots are free and moves items between
 * states as the user asks. Edits to the list end in downloadsDidChange(), which saves, recounts
 * and signals. Each run is registered in m_downloadTasks under its item's id, with a run id and a
 * stop source of its own, so that a late result of a stopped run can be told from the current one.
 * Actions that free a slot or add work end with processQueue(). The list and the map have no lock
 * here, so these methods belong on one thread.
 */
#include "social/SocialDownloadManager.h"

#include "conflicts/ConflictCoordinator.h"
#include "conflicts/ConflictResolution.h"
#include "foundation/AppFolders.h"
#include "foundation/HistoryStore.h"
#include "foundation/NotificationManager.h"
#include "foundation/concurrency/WorkerPool.h"
#include "social/ReplacementWorkingFiles.h"
#include "social/ChromeBridgeStatusStore.h"
#include "social/SocialDownloadPersistenceStore.h"
#include "social/SocialDownloadStatusGroups.h"
#include "social/SocialMediaEngine.h"
#include "social/SocialPauseCounts.h"
#include "social/SocialWorkingFolders.h"
#include "social/YtDlpSocialEngine.h"

#include <QFileInfo>

using Case = SocialDownloadStatus::Case;

namespace {

SocialDownloadStatus statusOf(Case kind)
{
    SocialDownloadStatus status;
    status.kind = kind;
    return status;
}

}

SocialDownloadManager &SocialDownloadManager::shared()
{
    // Created with new and not deleted, so its destructor does not run while other static objects
    // are being torn down at exit. Its runs are therefore stopped through stopChildProcesses(),
    // not by destruction.
    static SocialDownloadManager *manager = [] {
        Services services;
        services.engine = &YtDlpSocialEngine::shared();
        services.persistence = &SocialDownloadPersistenceStore::shared();
        services.statuses = &ChromeBridgeStatusStore::shared();
        services.counts = &SocialPauseCounts::shared();
        services.conflicts = &ConflictCoordinator::shared();
        services.addHistory = [](const SocialDownloadItem &item, bool completed) {
            HistoryStore::shared().add(item.title, EntryType::social(item.platform),
                                       completed ? EntryStatus::completed : EntryStatus::failed, std::nullopt,
                                       completed ? item.outputFilePath : std::nullopt);
        };
        services.notifyCompleted = [](const QString &title, const QString &detail) {
            NotificationManager::shared().notifySocialDownloadCompleted(title, detail);
        };
        // Lists the places where runs may have left working folders, including those of items no
        // longer in the list. With a configured folder there are two roots, each with 6 platforms
        // times 2 kinds, so 2 + 24 = 26 folders before those of the history are added.
        services.otherDownloadFolders = [] {
            QStringList roots{AppFolders::downloadsRoot()};
            if (const std::optional<QString> configured = AppFolders::configuredDownloadFolder())
                roots.append(*configured);
            QStringList folders = roots;
            for (const QString &root : std::as_const(roots)) {
                for (const SocialPlatform platform :
                     {SocialPlatform::youtube, SocialPlatform::instagram, SocialPlatform::tiktok,
                      SocialPlatform::twitter, SocialPlatform::search, SocialPlatform::other}) {
                    for (const bool audio : {false, true})
                        folders.append(AppFolders::socialDownloadFolder(root, platform, audio));
                }
            }
            // The history adds folders that are neither a default nor the one configured now.
            for (const PersistedEntry &entry : HistoryStore::shared().entries()) {
                if (entry.localPath)
                    folders.append(QFileInfo(*entry.localPath).absolutePath());
            }
            return folders;
        };
        return new SocialDownloadManager(services);
    }();
    return *manager;
}

SocialDownloadManager::SocialDownloadManager(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    QList<SocialDownloadItem> loaded = m_services.persistence->load();
    // Has to come before normalizeRestoredItems(): the clean-up recognises a cut-off run by its
    // active status, which normalising turns into `failed`.
    removeWorkingFilesOfInterruptedRuns(loaded, m_services.otherDownloadFolders ? m_services.otherDownloadFolders()
                                                                               : QStringList{});
    setDownloads(normalizeRestoredItems(std::move(loaded)));
    // Tells the status store about downloads that ended with the last session. An item still
    // carrying this message from an earlier launch is reported again.
    for (const SocialDownloadItem &restored : m_downloads) {
        if (restored.status.kind == Case::failed && restored.status.message == interruptedMessage)
            m_services.statuses->upsert(restored, QStringLiteral("failed"), interruptedMessage);
    }
}

SocialDownloadManager::~SocialDownloadManager()
{
    // The runs are asked to stop but not waited for. Their tokens stay valid, since a stop token
    // shares ownership of the stop state.
    for (const ActiveDownload &active : std::as_const(m_downloadTasks))
        active.stop->request_stop();
}

void SocialDownloadManager::removeWorkingFilesOfInterruptedRuns(const QList<SocialDownloadItem> &items,
                                                                 const QStringList &otherFolders)
{
    QList<std::pair<QString, QUuid>> runs;
    QStringList folders = otherFolders;
    for (const SocialDownloadItem &item : items) {
        // Only an item saved in an active state can have been cut off, so the run id of an ended
        // one is left alone. The folders of all items are searched, whatever their status.
        if (SocialStatusGroups::isActive(item.status.kind) && item.replacementRunID)
            runs.append({item.destinationPath, *item.replacementRunID});
        folders.append(item.destinationPath);
    }
    // Deleting files blocks, so it runs on a worker. The lists are copied into the task because
    // this function returns before the task is done.
    WorkerPool::shared().post([runs, folders] {
        for (const auto &[folder, runID] : runs)
            removeReplacementWorkingFiles(folder, runID);
        // Held folders belong to runs alive now (this process's, or another
        // program's such as media_download) and stay.
        SocialWorkingFolders::removeUnheldIn(folders);
    });
}

// No run survives a restart, so an item saved as active becomes a failure with a fixed message.
// Speed and remaining time describe a running transfer and are cleared for every item.
QList<SocialDownloadItem> SocialDownloadManager::normalizeRestoredItems(QList<SocialDownloadItem> items)
{
    for (SocialDownloadItem &item : items) {
        item.speed.clear();
        item.eta.clear();
        if (SocialStatusGroups::isActive(item.status.kind)) {
            item.status = SocialDownloadStatus{Case::failed, interruptedMessage};
            item.progress = 0;
        }
    }
    return items;
}

// The index holds only until the list next changes, so it is used at once and not kept; between
// steps items are found again by id.
std::optional<qsizetype> SocialDownloadManager::indexOfDownload(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_downloads.size(); ++i) {
        if (m_downloads.at(i).id == id)
            return i;
    }
    return std::nullopt;
}

std::optional<SocialDownloadItem> SocialDownloadManager::item(const QUuid &id) const
{
    const std::optional<qsizetype> index = indexOfDownload(id);
    // The caller gets a copy, which later calls of change() do not update.
    return index ? std::optional<SocialDownloadItem>(m_downloads.at(*index)) : std::nullopt;
}

void SocialDownloadManager::setDownloads(QList<SocialDownloadItem> downloads)
{
    m_downloads = std::move(downloads);
    downloadsDidChange();
}

void SocialDownloadManager::downloadsDidChange()
{
    // The signal comes last, so that listeners already find the pause counts brought up to date.
    m_services.persistence->scheduleSave(m_downloads);
    m_services.counts->update(m_downloads);
    Q_EMIT downloadsChanged();
}

// `edit` gets a reference into the list, so it must not add or remove items. The result is false,
// with nothing saved or signalled, when the item is gone.
bool SocialDownloadManager::change(const QUuid &id, const std::function<void(SocialDownloadItem &)> &edit)
{
    const std::optional<qsizetype> index = indexOfDownload(id);
    if (!index)
        return false;
    edit(m_downloads[*index]);
    downloadsDidChange();
    return true;
}

void SocialDownloadManager::upsert(const QUuid &id, const QString &status, const std::optional<QString> &error)
{
    // Reads the item afresh, so this belongs after change(): called before it, the old state would
    // be passed on.
    if (const std::optional<SocialDownloadItem> found = item(id))
        m_services.statuses->upsert(*found, status, error);
}

void SocialDownloadManager::enqueue(SocialDownloadItem item)
{
    // Whatever state the item arrives with is reset, so a download that ran before starts as a new
    // one.
    item.status = statusOf(Case::queued);
    item.progress = 0;
    item.speed.clear();
    item.eta.clear();
    item.outputFilePath.reset();
    // Copied before the item is moved into the list. New items go to the front and processQueue()
    // walks from there, so among waiting items the newest starts first.
    const QUuid id = item.id;
    m_downloads.prepend(std::move(item));
    downloadsDidChange();
    upsert(id, QStringLiteral("queued"));
    processQueue();
}

int SocialDownloadManager::runningCount() const
{
    return int(std::count_if(m_downloads.cbegin(), m_downloads.cend(), [](const SocialDownloadItem &item) {
        return SocialStatusGroups::isRunning(item.status.kind);
    }));
}

void SocialDownloadManager::processQueue()
{
    // The ids are collected first because startDownload() edits the list, which must not happen
    // while it is being walked.
    QList<QUuid> queued;
    for (const SocialDownloadItem &item : std::as_const(m_downloads)) {
        if (item.status.kind == Case::queued)
            queued.append(item.id);
    }
    for (const QUuid &id : queued) {
        // Counted anew before each start, since the start before it may have taken the last slot.
        if (runningCount() >= maxConcurrent)
            return;
        startDownload(id);
    }
}

void SocialDownloadManager::startDownload(const QUuid &id)
{
    const std::optional<SocialDownloadItem> stored = item(id);
    // The id may be out of date by now. An item that is gone, no longer queued or already has a
    // run registered is left alone, so one item never has two runs registered.
    if (!stored || stored->status.kind != Case::queued || m_downloadTasks.contains(id))
        return;
    // Worked out from the stored title, which requeueFromZero() does not reset, so a title found
    // by an earlier run still counts.
    const bool needsInfo = stored->title == stored->url || stored->title.isEmpty();
    const QUuid runID = QUuid::createUuid();
    change(id, [](SocialDownloadItem &item) { item.status = statusOf(Case::fetchingInfo); });
    auto stop = std::make_shared<std::stop_source>();
    // Registered before the run starts, so that isCurrentRun() already holds for whatever the run
    // does at once.
    m_downloadTasks.insert(id, ActiveDownload{runID, stop});
    runDownload(id, runID, needsInfo, stop->get_token());
}

// False once the run was stopped, as its entry is gone, and also when the item was started again,
// as the entry then holds another run id.
bool SocialDownloadManager::isCurrentRun(const QUuid &id, const QUuid &runID) const
{
    const auto found = m_downloadTasks.constFind(id);
    return found != m_downloadTasks.cend() && found->runID == runID;
}

void SocialDownloadManager::stopRun(const QUuid &id)
{
    const auto found = m_downloadTasks.find(id);
    if (found == m_downloadTasks.end())
        return;
    // The source is copied because erasing destroys the entry that holds it. The entry goes first
    // because request_stop() runs stop callbacks before it returns, and they must already find the
    // run no longer current.
    const std::shared_ptr<std::stop_source> stop = found->stop;
    m_downloadTasks.erase(found);
    stop->request_stop();
}

void SocialDownloadManager::pause(const QUuid &id)
{
    const std::optional<SocialDownloadItem> stored = item(id);
    if (!stored || !SocialStatusGroups::isPausable(stored->status.kind))
        return;
    // Answers a question about a name conflict that may still be open, so that it does not outlive
    // the run stopped next.
    m_services.conflicts->resolveConflict(id, ConflictResolution::ignore);
    stopRun(id);
    // Forgets the automatic attempts used so far, so the count starts over after a resume.
    m_automaticYouTubeRetryAttempts.remove(id);
    // Progress keeps its last value while the item is paused; resume() sets it back to zero.
    change(id, [](SocialDownloadItem &item) {
        item.status = statusOf(Case::paused);
        item.speed.clear();
        item.eta.clear();
    });
    upsert(id, QStringLiteral("paused"));
    processQueue();
}

// Shared by resume() and retry(), which check the state first. Nothing of the earlier run is
// carried on: progress and output path are cleared and the next start makes a new run id.
void SocialDownloadManager::requeueFromZero(const QUuid &id)
{
    change(id, [](SocialDownloadItem &item) {
        item.status = statusOf(Case::queued);
        item.progress = 0;
        item.speed.clear();
        item.eta.clear();
        item.outputFilePath.reset();
    });
    upsert(id, QStringLiteral("queued"));
    processQueue();
}

void SocialDownloadManager::resume(const QUuid &id)
{
    const std::optional<SocialDownloadItem> stored = item(id);
    if (!stored || stored->status.kind != Case::paused)
        return;
    requeueFromZero(id);
}

void SocialDownloadManager::cancel(const QUuid &id)
{
    // A waiting conflict question is answered and a run registered under the
    // id stopped even when the item itself is gone.
    m_services.conflicts->resolveConflict(id, ConflictResolution::ignore);
    const std::optional<SocialDownloadItem> stored = item(id);
    if (stored && !SocialStatusGroups::isCancellable(stored->status.kind))
        return; // a download that ended stays what it is: never "cancelled" after it finished
    stopRun(id);
    m_automaticYouTubeRetryAttempts.remove(id);
    if (!stored)
        return;
    change(id, [](SocialDownloadItem &item) { item.status = statusOf(Case::cancelled); });
    upsert(id, QStringLiteral("cancelled"));
    processQueue();
}

void SocialDownloadManager::retry(const QUuid &id)
{
    const std::optional<SocialDownloadItem> stored = item(id);
    if (!stored || !SocialStatusGroups::isRetryable(stored->status.kind))
        return;
    m_services.conflicts->resolveConflict(id, ConflictResolution::ignore);
    // A run still registered under the id would make startDownload() turn the item away, so it is
    // removed before the item is queued again.
    stopRun(id);
    m_automaticYouTubeRetryAttempts.remove(id);
    requeueFromZero(id);
}

void SocialDownloadManager::cancelAll()
{
    // Collected first, as cancel() edits the list. Cancelling one item can let a waiting one
    // start, but if its id is in this list its own turn still comes.
    QList<QUuid> ids;
    for (const SocialDownloadItem &item : std::as_const(m_downloads)) {
        if (SocialStatusGroups::isCancellable(item.status.kind))
            ids.append(item.id);
    }
    for (const QUuid &id : ids)
        cancel(id);
}

QList<QUuid> SocialDownloadManager::pauseAll()
{
    // Queued items first: pausing a running one frees a slot that the queue
    // would otherwise fill with an item about to be paused.
    QList<QUuid> ids;
    for (const SocialDownloadItem &item : std::as_const(m_downloads)) {
        if (item.status.kind == Case::queued)
            ids.append(item.id);
    }
    // Items being converted are not picked and carry on.
    for (const SocialDownloadItem &item : std::as_const(m_downloads)) {
        if (item.status.kind == Case::fetchingInfo || item.status.kind == Case::downloading)
            ids.append(item.id);
    }
    for (const QUuid &id : ids)
        pause(id);
    // Holds every id picked above, queued ones first, and not the items that were paused before
    // the call.
    return ids;
}

QList<QUuid> SocialDownloadManager::resumeAll()
{
    QList<QUuid> ids;
    for (const SocialDownloadItem &item : std::as_const(m_downloads)) {
        if (item.status.kind == Case::paused)
            ids.append(item.id);
    }
    // Each resume() runs the queue, so the first items take the free slots and the others stay
    // queued.
    for (const QUuid &id : ids)
        resume(id);
    return ids;
}

// Takes all finished items off the list at once. Their files on disk are not touched.
void SocialDownloadManager::remove()
{
    QList<SocialDownloadItem> kept;
    for (const SocialDownloadItem &item : std::as_const(m_downloads)) {
        if (!SocialStatusGroups::isFinished(item.status.kind))
            kept.append(item);
    }
    setDownloads(std::move(kept));
}

QSet<QString> SocialDownloadManager::activeExternalRequestIDs() const
{
    QSet<QString> ids;
    for (const SocialDownloadItem &item : m_downloads) {
        if (SocialStatusGroups::isActive(item.status.kind) && item.externalRequestID)
            ids.insert(*item.externalRequestID);
    }
    return ids;
}

void SocialDownloadManager::flushDownloadList()
{
    m_services.persistence->flush(m_downloads);
}

void SocialDownloadManager::stopChildProcesses()
{
    // The runs are told first, so that each can see it was stopped when the engine then ends its
    // child process. The entries stay in the map.
    for (const ActiveDownload &active : std::as_const(m_downloadTasks))
        active.stop->request_stop();
    m_services.engine->stopChildProcesses();
}

void SocialDownloadManager::setEngineRepairSuggested(bool suggested)
{
    // Signals only a real change, so a listener that sets the same value again causes no loop. The
    // value is stored before the signal, so listeners read the new one.
    if (m_engineRepairSuggested == suggested)
        return;
    m_engineRepairSuggested = suggested;
    Q_EMIT engineRepairSuggestedChanged();
}

void SocialDownloadManager::setRepairing(bool repairing)
{
    if (m_isRepairingEngine == repairing)
        return;
    m_isRepairingEngine = repairing;
    Q_EMIT isRepairingEngineChanged();
}

#include "moc_SocialDownloadManager.cpp"
