// SocialDownloadManager::runDownload: one run of one item, from the update
// check to completed, failed, skipped, queued again or abandoned.
#include "social/SocialDownloadManager.h"

#include "conflicts/ConflictChecker.h"
#include "conflicts/ConflictCoordinator.h"
#include "conflicts/ExistingFileReplacer.h"
#include "conflicts/FileNameRules.h"
#include "conflicts/UniqueFileName.h"
#include "downloads/engine/FilePlacement.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/concurrency/Sleeper.h"
#include "platform/PosixErrorText.h"
#include "platform/transferio/FileInstall.h"
#include "social/ChromeBridgeStatusStore.h"
#include "social/SocialDownloadStatusGroups.h"
#include "social/ReplacementWorkingFiles.h"
#include "social/SocialDownloadPersistenceStore.h"
#include "social/SocialMediaEngine.h"
#include "social/YtDlpFailureText.h"

#include <QFile>
#include <QPointer>

#include <cerrno>

using Case = SocialDownloadStatus::Case;

namespace {

// A name held for the whole run, so that no other run is handed it.
using HeldName = std::shared_ptr<FileNameReservation>;

QCoro::Task<HeldName> holdFreeName(QString name, QString folder)
{
    // Runs on a worker because looking for a free name reads the folder. The name and folder are
    // taken by value, since this coroutine can outlive the caller's strings. The pointer returned
    // is never null, so callers test the reservation itself.
    auto job = [name, folder] { return std::make_shared<FileNameReservation>(uniqueFileName(name, folder)); };
    std::optional<HeldName> held = co_await Async::runOnWorker(job);
    co_return held ? *held : std::make_shared<FileNameReservation>();
}

// The hidden download of a replacement, removed unless it took the old file's place.
struct IncomingFile {
    // Empty until a replacement is chosen, and cleared again once the swap has succeeded. In
    // between, each way out of the run deletes the hidden file.
    QString path;
    ~IncomingFile()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

// The old file moved aside, the new one moved in, the old one deleted; on any
// failure the old file is back under its name. The final path, or the message.
std::variant<QString, QString> swapIn(const QString &incoming, const QString &name, const QString &folder)
{
    // The result's two alternatives are both QString, so they are built and read by index: 0 is
    // the final path, 1 the error message.
    ExistingFileReplacer::SetAsideFile old = ExistingFileReplacer::setAside(name, folder);
    if (old.error())
        return std::variant<QString, QString>(std::in_place_index<1>, old.error()->description());
    const QString target = FileNameRules::joined(folder, name);
    // The name has just been vacated, so anything found there now was put there by someone else.
    // Refusing makes the install fail instead of overwriting it.
    const int error = installByRename(incoming, target, ExistingDestination::refuse);
    if (error != 0) {
        old.restoreOldFile();
        return std::variant<QString, QString>(
            std::in_place_index<1>,
            QStringLiteral("Não foi possível substituir \"%1\": %2").arg(name, posixErrorText(error)));
    }
    old.discardOldFile(); // a leftover stays hidden; the new file stands
    return std::variant<QString, QString>(std::in_place_index<0>, target);
}

// Clears the mark of a file being replaced when the run ends, however it ends.
struct ReplacingMark {
    // The set belongs to the manager, and a run can outlive the manager. The pointer turns null
    // with it, so the destructor does not touch a set that is gone.
    QPointer<QObject> owner;
    QSet<QString> *paths = nullptr;
    QString path;
    ~ReplacingMark()
    {
        if (owner && paths && !path.isEmpty())
            paths->remove(path);
    }
};

}

bool SocialDownloadManager::isActive(const QUuid &id) const
{
    const std::optional<qsizetype> index = indexOfDownload(id);
    return index && SocialStatusGroups::isActive(m_downloads.at(*index).status.kind);
}

bool SocialDownloadManager::isLive(const QUuid &id, const QUuid &runID, const std::stop_token &stop) const
{
    // The status alone is not enough: after a retry the same item can be active again under a
    // newer run id, and the older run must still count as dead.
    return !stop.stop_requested() && isCurrentRun(id, runID) && isActive(id);
}

void SocialDownloadManager::finish(const QUuid &id, const QUuid &runID)
{
    // A run whose entry was dropped by pause, cancel or retry gets no further than this, so it
    // cannot remove the entry of a newer run. That is why the exits of runDownload can call finish
    // without knowing who ended the run.
    if (!isCurrentRun(id, runID))
        return;
    m_downloadTasks.remove(id);
    processQueue();
}

void SocialDownloadManager::failRun(const QUuid &id, const QString &message, bool withHistory)
{
    // Leaves the run's entry in place, so the caller must call finish afterwards to free it and
    // move the queue on.
    change(id, [&](SocialDownloadItem &item) { item.status = SocialDownloadStatus{Case::failed, message}; });
    if (YtDlpFailureText::carriesRepairSignal(message))
        setEngineRepairSuggested(true);
    upsert(id, QStringLiteral("failed"), message);
    if (withHistory && m_services.addHistory) {
        // Read again after the change, so the history entry carries the failed status and its
        // message. Nothing is added if the item has gone.
        if (const std::optional<SocialDownloadItem> failed = item(id))
            m_services.addHistory(*failed, false);
    }
}

QCoro::Task<void> SocialDownloadManager::runDownload(QUuid id, QUuid runID, bool needsInfo, std::stop_token stop)
{
    // The manager can be destroyed during any wait, so self is tested after each co_await before a
    // member is touched. The run's standing is then tested as well, because pause, cancel or retry
    // may have happened meanwhile. The id, run id and stop token are by-value parameters so that
    // they live in the coroutine frame.
    QPointer<SocialDownloadManager> self(this);

    // 1. The daily update; its outcome never stops the run.
    co_await m_services.engine->updateYtDlp();
    if (!self)
        co_return;

    // 2. Media information, when the title is still the link.
    if (needsInfo) {
        // The item lookup below is dereferenced without a test, so the item must be known to exist
        // here, with no wait in between.
        if (!isCurrentRun(id, runID) || !indexOfDownload(id)) {
            finish(id, runID);
            co_return;
        }
        upsert(id, QStringLiteral("fetchingInfo"));
        const QString url = item(id)->url;
        YtDlpResult<MediaInfo> info = co_await m_services.engine->fetchInfo(url, stop);
        if (!self)
            co_return;
        if (const YtDlpError *error = std::get_if<YtDlpError>(&info)) {
            // A cancellation is not reported as a failure: the operation that stopped the run
            // decides the item's status. A real failure at this stage adds no history entry.
            if (!error->isCancellation() && isCurrentRun(id, runID) && isActive(id))
                failRun(id, error->description(), false);
            finish(id, runID);
            co_return;
        }
        if (!isCurrentRun(id, runID) || !isActive(id)) {
            finish(id, runID);
            co_return;
        }
        const MediaInfo &media = std::get<MediaInfo>(info);
        change(id, [&](SocialDownloadItem &item) {
            item.title = media.title;
            item.videoID = media.videoID;
            item.thumbnailURL = media.thumbnailURL;
        });
        upsert(id, QStringLiteral("fetchingInfo"));
    }

    // 3. The name the file will get.
    if (!isLive(id, runID, stop)) {
        finish(id, runID);
        co_return;
    }
    const QString destination = item(id)->destinationPath;
    // Getting no name is not an error. The conflict steps are then skipped and the download goes
    // ahead without a held name.
    std::optional<QString> probed = co_await m_services.engine->probeFileName(*item(id), stop);
    if (!self)
        co_return;
    if (stop.stop_requested() || !isCurrentRun(id, runID)) {
        finish(id, runID);
        co_return;
    }

    // 4-5. The name checked against the folder and against the other runs.
    HeldName held;
    std::optional<QString> runnerName; // the name this run writes, when not the item's own
    std::optional<QString> replacedName;
    // These guards live in the coroutine frame, so each co_return below cleans up without code of
    // its own. They are destroyed in reverse order: the hidden file is removed first, then the
    // replacing mark, then the held name.
    ReplacingMark replacing{QPointer<QObject>(this), &m_replacing, {}};
    IncomingFile incoming;
    if (probed && !FileNameRules::isSingleFileName(*probed))
        probed.reset(); // not a name in the folder: the download names the file itself
    if (probed) {
        std::optional<ConflictInfo> conflict = co_await ConflictChecker::shared().checkExistingLocalFile(*probed, destination);
        if (!self)
            co_return;
        if (!conflict) {
            // Free on disk; another run may still hold it (the same link twice).
            held = co_await holdFreeName(*probed, destination);
            if (!self)
                co_return;
            if (!*held) {
                finish(id, runID);
                co_return;
            }
            // The other name goes only into this run's request. The stored item keeps its own
            // customOutputName, unlike after a rename answer.
            if (held->name() != *probed)
                runnerName = held->name();
        } else {
            // A run stopped during the folder check must not put a question to the user.
            if (stop.stop_requested() || !isCurrentRun(id, runID)) {
                finish(id, runID);
                co_return;
            }
            ConflictResolution answer = co_await m_services.conflicts->requestResolution(*conflict, id, stop);
            if (!self)
                co_return;
            if (stop.stop_requested() || !isCurrentRun(id, runID)) {
                finish(id, runID);
                co_return;
            }
            const QString target = FileNameRules::joined(destination, *probed);
            // There is no wait between this test and the insert below, so on the main thread two
            // runs cannot both claim a file. If both were answered "replace" for clip.mp4, the
            // first claims the path and the second is turned to rename.
            if (answer == ConflictResolution::replace && m_replacing.contains(target))
                answer = ConflictResolution::rename; // another run replaces that file right now
            switch (answer) {
            case ConflictResolution::ignore:
            // An answer of "ask" decides nothing, so it ends the item just as "ignore" does.
            case ConflictResolution::ask:
                if (indexOfDownload(id)) {
                    change(id, [](SocialDownloadItem &item) { item.status = SocialDownloadStatus{Case::cancelled, {}}; });
                    upsert(id, QStringLiteral("cancelled"));
                }
                finish(id, runID);
                co_return;
            case ConflictResolution::replace:
                m_replacing.insert(target);
                replacing.path = target;
                replacedName = *probed;
                // The run writes under a name built from its id, and the old file stays untouched
                // until the swap. The same id is stored on the item, which lets a later launch
                // work out the name of a leftover.
                runnerName = replacementWorkingName(runID, *probed);
                incoming.path = FileNameRules::joined(destination, *runnerName);
                change(id, [&](SocialDownloadItem &item) { item.replacementRunID = runID; });
                break;
            case ConflictResolution::rename: {
                held = co_await holdFreeName(*probed, destination);
                if (!self)
                    co_return;
                if (!indexOfDownload(id) || !*held) {
                    finish(id, runID);
                    co_return;
                }
                // Stored on the item itself, so the request copied from it below already has the
                // name and runnerName can stay empty.
                const QString freeName = held->name();
                change(id, [&](SocialDownloadItem &item) { item.customOutputName = freeName; });
                break;
            }
            }
        }
    }

    if (replacedName) {
        // The run id on disk before a file named from it is placed, so a
        // crash from here on leaves nothing the next launch cannot name.
        auto write = [store = m_services.persistence] { store->writeScheduledNow(); };
        // Blocks while writing, hence the worker. A stop that arrives meanwhile is caught by the
        // isLive test that follows.
        co_await Async::runOnWorker(write, stop);
        if (!self)
            co_return;
    }

    // 6. The download.
    if (!isLive(id, runID, stop)) {
        finish(id, runID);
        co_return;
    }
    change(id, [](SocialDownloadItem &item) { item.status = SocialDownloadStatus{Case::downloading, {}}; });
    upsert(id, QStringLiteral("downloading"));
    // A copy, so that the hidden or substitute name never gets into the stored item and a later
    // run starts from the item's own name.
    SocialDownloadItem request = *item(id);
    if (runnerName)
        request.customOutputName = runnerName;
    auto onProgress = [self, id, runID](const YtDlpProgress &progress) {
        // Late reports from a stopped run are dropped here, so they cannot overwrite a paused or
        // requeued item.
        if (!self || progress.filePath || !self->isCurrentRun(id, runID))
            return;
        self->change(id, [&](SocialDownloadItem &item) {
            // The value is a fraction: 0.42 is stored as it is, while 1.0 becomes 0.99. Only the
            // completion step below sets 1.0, so a full bar means the file is in place.
            item.progress = std::min(progress.percent, 0.99);
            item.speed = progress.speed;
            item.eta = progress.eta;
        });
        self->upsert(id, QStringLiteral("downloading"));
    };
    YtDlpResult<QString> result = co_await m_services.engine->download(request, onProgress, stop);
    if (!self)
        co_return;

    if (const YtDlpError *error = std::get_if<YtDlpError>(&result)) {
        // 8. The stream failed.
        if (error->isCancellation() || stop.stop_requested()) {
            finish(id, runID);
            co_return;
        }
        if (!isCurrentRun(id, runID))
            co_return;
        if (!indexOfDownload(id)) {
            finish(id, runID);
            co_return;
        }
        const QString message = error->description();
        const SocialPlatform platform = item(id)->platform;
        const int attempts = m_automaticYouTubeRetryAttempts.value(id, 0);
        // With a limit of 1, the first refusal finds 0 attempts, records 1 and queues the item
        // again. A second refusal finds 1 and falls through to failure, where the count is cleared
        // so that a manual retry gets its automatic attempt back.
        if (YtDlpFailureText::isYouTubeTemporaryRefusal(message, platform) && attempts < maxAutomaticYouTubeRetries) {
            m_automaticYouTubeRetryAttempts.insert(id, attempts + 1);
            // The run keeps its entry during the delay, so the item can still be paused or
            // cancelled. The test after the wait then leaves the new status alone.
            co_await Async::sleepFor(m_services.youTubeRetryDelay, stop);
            if (!self)
                co_return;
            if (isCurrentRun(id, runID) && indexOfDownload(id)) {
                // Must come before finish, whose call to processQueue can then pick the item up as
                // queued.
                change(id, [](SocialDownloadItem &item) { item.status = SocialDownloadStatus{Case::queued, {}}; });
                upsert(id, QStringLiteral("queued"));
            }
            finish(id, runID);
            co_return;
        }
        m_automaticYouTubeRetryAttempts.remove(id);
        failRun(id, message, true);
        finish(id, runID);
        co_return;
    }

    // 7. Completion.
    QString path = std::get<QString>(result);
    if (stop.stop_requested() || !isCurrentRun(id, runID) || !indexOfDownload(id)) {
        // Stopped as the file arrived: a replacement's new file goes, the old stays.
        finish(id, runID);
        co_return;
    }
    if (path.isEmpty()) {
        failRun(id, noFileMessage, true);
        finish(id, runID);
        co_return;
    }
    if (replacedName) {
        const QString name = *replacedName;
        auto job = [incomingPath = path, name, destination] { return swapIn(incomingPath, name, destination); };
        // No stop token is passed, unlike the earlier write: a swap abandoned between its two
        // moves would leave no file under the name.
        std::optional<std::variant<QString, QString>> swapped = co_await Async::runOnWorker(job);
        if (!self)
            co_return;
        // An empty optional means the worker gave no result, so a general message stands in. The
        // incoming path is still set here, so the hidden file is deleted on return.
        if (!swapped || swapped->index() == 1) {
            if (isCurrentRun(id, runID) && indexOfDownload(id))
                failRun(id, swapped ? std::get<1>(*swapped) : QStringLiteral("Não foi possível substituir o arquivo."),
                        true);
            finish(id, runID);
            co_return;
        }
        path = std::get<0>(*swapped);
        incoming.path.clear(); // it is the file now
        // A pause or cancel during the swap comes too late for the file: the new one stays, but
        // the item keeps the status that operation gave it.
        if (!isCurrentRun(id, runID) || !indexOfDownload(id)) {
            finish(id, runID);
            co_return;
        }
    }
    applyDownloadQuarantine(path);
    // Status, progress and path change together, so nobody sees a completed item without its file
    // path.
    change(id, [&](SocialDownloadItem &item) {
        item.status = SocialDownloadStatus{Case::completed, {}};
        item.progress = 1.0;
        item.outputFilePath = path;
    });
    m_automaticYouTubeRetryAttempts.remove(id);
    upsert(id, QStringLiteral("completed"));
    // A copy taken after the change, so the callbacks get the completed item even if one of them
    // alters the list.
    const SocialDownloadItem done = *item(id);
    if (m_services.notifyCompleted)
        m_services.notifyCompleted(done.title, done.format == MediaFormat::video ? QStringLiteral("MP4")
                                                                                 : QStringLiteral("MP3"));
    if (m_services.addHistory)
        m_services.addHistory(done, true);
    finish(id, runID);
}
