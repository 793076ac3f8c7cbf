/*
 * Carries one folder download from reservation to completion. The coroutine reserves a local name,
 * lists the Drive folder, settles what happens to files already there, builds the folder tree,
 * hands the files to the scheduler and, for a replacement, swaps the finished copy in at the end.
 * Disk work runs on workers, and the task is looked up again after waits because a pause, a cancel
 * or the manager's destruction may have come meanwhile. The task holds what is shown, the store
 * holds what a later run resumes from, and a guard object cleans up when the coroutine ends.
 */
#include "downloads/folder/FolderDownload.h"

#include "accounts/AccessTokenProvider.h"
#include "downloads/engine/DownloadDestinationRegistry.h"
#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadFormatters.h"
#include "downloads/engine/DownloadItemRules.h"
#include "downloads/engine/FilePlacement.h"
#include "downloads/engine/SegmentManifest.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "downloads/engine/TransferPresets.h"
#include "downloads/folder/ExistingFolderPolicy.h"
#include "downloads/folder/ExistingFolderPrompt.h"
#include "downloads/folder/FolderItemScheduler.h"
#include "downloads/folder/FolderListing.h"
#include "downloads/folder/FolderProgress.h"
#include "downloads/manager/DownloadManager.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/FailedFilesSummary.h"
#include "foundation/HistoryStore.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "links/GoogleExportFormat.h"
#include "links/LocalNames.h"
#include "platform/SystemUptime.h"
#include "platform/transferio/FolderExchange.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

bool folderPathExists(const QString &path)
{
    struct stat info {};
    // The link itself is examined, not its target, so a dangling link with the folder's name also
    // counts as existing.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString folderErrorDescription(const PlatformError &error)
{
    return error.description.isEmpty() ? radurevaVarorMessage(error) : error.description;
}

// What the run leaves behind however it ends: the replacement folder goes unless
// it was swapped in or a pause keeps it for the next run; the parts of large
// files that did not arrive go unless the task is paused; the reservation is
// released.
struct FolderRunExit {
    DownloadDestinationRegistry *registry = nullptr;
    DownloadDestinationReservation reservation;
    std::optional<QString> replacement;
    // Set once the swap has succeeded; until then the destructor treats the replacement folder as
    // unfinished work.
    bool committed = false;
    // Set by controlLanded when it finds the task paused; it spares both the replacement folder
    // and the parts.
    bool keptForResume = false;
    QStringList partsToRemove; // "<folder>\n<name>" of large files that did not arrive

    ~FolderRunExit()
    {
        std::optional<QString> doomed;
        if (replacement && !committed && !keptForResume)
            doomed = replacement;
        QStringList parts = keptForResume ? QStringList() : partsToRemove;
        if (doomed || !parts.isEmpty()) {
            auto cleanup = [doomed, parts] {
                if (doomed)
                    removeItemQuietly(*doomed);
                for (const QString &entry : parts) {
                    // The first newline separates the two halves: "/d/a\nbig.bin" gives the folder
                    // "/d/a" and the name "big.bin".
                    const qsizetype cut = entry.indexOf(QLatin1Char('\n'));
                    removePartsDirectory(entry.left(cut), entry.mid(cut + 1));
                }
            };
            // The work is handed to a worker so that deleting a large tree does not hold up the
            // thread that ends the run. The lambda owns copies of the paths because this object
            // may be gone when it runs.
            Async::runOnWorker(std::move(cleanup));
        }
        if (registry)
            registry->release(reservation);
    }
};

struct FolderPolicyChoice {
    ExistingFolderFilePolicy policy = ExistingFolderFilePolicy::download;
    // When true, files are written to a separate folder that takes the existing one's place only
    // after all of them arrived.
    bool replace = false;
    bool cancelled = false;
};

std::optional<PlatformError> makeFolderAfresh(const QString &path, bool removeFirst)
{
    if (removeFirst)
        removeItemQuietly(path);
    // mkpath reports only true or false, so the cause is read from errno. Clearing it first keeps
    // an older error from being reported, and EACCES stands in when none was set.
    errno = 0;
    if (QDir().mkpath(path))
        return std::nullopt;
    return fileSystemError(errno != 0 ? errno : EACCES, QStringLiteral("criar a pasta"));
}

}

// The copy lies in the same parent as the folder it will replace. Its name comes from the task's
// id alone, so a resumed run arrives at the same path and finds what it had already fetched.
QString folderReplacementPath(const QString &parentFolder, const QUuid &id)
{
    return parentFolder + QStringLiteral("/.kovi-folder-replace-") + id.toString(QUuid::WithoutBraces).toUpper();
}

// Deletes replacement folders whose task is not in `keep`. The ids of tasks that may still resume
// must be in the set, or their partial copies are lost.
void sweepOrphanFolderReplacements(const QString &folder, const QSet<QUuid> &keep)
{
    const QString prefix = QStringLiteral(".kovi-folder-replace-");
    // Hidden is needed because the names begin with a dot; NoSymLinks leaves links with such a
    // name alone.
    const QStringList names =
        QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QUuid id = QUuid::fromString(name.mid(prefix.size()));
        // A name whose tail is not a UUID parses to a null id and is left in place.
        if (id.isNull() || keep.contains(id))
            continue;
        removeItemQuietly(folder + QLatin1Char('/') + name);
    }
}

void recordFolderExistingPolicy(DownloadManager &manager, const QUuid &id, const std::optional<QString> &raw)
{
    // The store is written at once, while the task in memory changes on a later turn of the
    // manager's event loop. Code that runs right after this call may still see the old value in
    // the task.
    manager.services().store->updateFolderExistingPolicy(id, raw);
    QPointer<DownloadManager> self(&manager);
    QMetaObject::invokeMethod(
        &manager,
        [self, id, raw] {
            if (!self)
                return;
            if (DownloadTask *task = self->findTask(id)) {
                task->folderExistingPolicyRaw = raw;
                self->publish();
            }
        },
        Qt::QueuedConnection);
}

// The arguments are taken by value because a coroutine outlives the call that started it. Each
// early co_return relies on the guard object to release the reservation and clean up.
QCoro::Task<void> downloadDriveFolder(DownloadManager &managerRef, QUuid id, DriveFile folder, QString destinationFolder,
                                      QString email, std::stop_token stop)
{
    QPointer<DownloadManager> manager(&managerRef);
    // A copy, so that later steps can reach the services without going through the manager, which
    // may be destroyed during a wait.
    const DownloadManagerServices services = managerRef.services();

    // 1-2. The local name.
    if (stop.stop_requested())
        co_return;
    QString localName = sanitizedFileName(folder.name, QStringLiteral("Pasta"));
    // A name settled by an earlier run wins over the Drive name, so that a resumed download goes
    // back to the folder it began.
    if (DownloadTask *task = manager->findTask(id); task && task->resolvedLocalName)
        localName = *task->resolvedLocalName;
    // A stored name comes back from disk: it must still be one plain component.
    if (localName.isEmpty() || localName == QLatin1String(".") || localName == QLatin1String("..")
        || localName.contains(QLatin1Char('/')))
        localName = sanitizedFileName(folder.name, QStringLiteral("Pasta"));

    // 3. Reservation.
    FolderRunExit exit;
    exit.registry = services.destinations ? services.destinations : &DownloadDestinationRegistry::shared();
    exit.reservation =
        exit.registry->reserve(QDir::cleanPath(destinationFolder) + QLatin1Char('/') + localName, id);
    // From here on the path comes from the reservation, not from the name that was asked for.
    const QString reserved = exit.reservation.path;
    const QString parentFolder = QFileInfo(reserved).absolutePath();

    // A control that landed while the run waited (pause, cancel): the run ends
    // and leaves the task as the control set it; a pause keeps the replacement
    // folder and the parts for the next run.
    auto controlLanded = [&manager, &exit, id, stop] {
        if (!manager)
            return true;
        // The pause is noted before the result is worked out, so a run that ends through a stop
        // request on a paused task still keeps its files. A cancelled task leaves the flag unset
        // and its partial files go.
        const DownloadTask *task = manager->findTask(id);
        if (task && task->status.state == DownloadTask::State::paused)
            exit.keptForResume = true;
        return stop.stop_requested() || !task || task->status.state == DownloadTask::State::paused
            || task->status.state == DownloadTask::State::cancelled;
    };

    // 4.
    if (controlLanded())
        co_return;
    const QString reservedName = QFileInfo(reserved).fileName();
    if (DownloadTask *task = manager->findTask(id)) {
        task->resolvedLocalName = reservedName;
        manager->publish();
    }
    // Written to the store as well as to the task, so that the name survives a restart.
    services.store->updateResolvedLocalName(id, reservedName);

    // 5.
    auto probing = Async::runOnWorker([reserved] { return folderPathExists(reserved); });
    std::optional<bool> probed = co_await probing;
    const bool folderExisted = probed.value_or(false);

    // 6.
    if (controlLanded())
        co_return;
    {
        // No null check is needed: controlLanded has just returned false, which means the task
        // exists, and nothing is awaited in between.
        DownloadTask *task = manager->findTask(id);
        task->status.state = DownloadTask::State::downloading;
        task->isEnumerating = true;
        task->phaseMessage = QStringLiteral("Lendo pasta");
        manager->publish();
    }

    // Changes only the task. Removing the stored record and notifying the user are left to the
    // caller, since not every failure does both.
    auto failTask = [&manager, id](const QString &message) {
        if (!manager)
            return;
        if (DownloadTask *task = manager->findTask(id)) {
            task->status = DownloadTask::Status::failed(message);
            task->phaseMessage.clear();
            task->isEnumerating = false;
            task->speed = 0;
            manager->publish();
        }
    };

    // 7. Token.
    std::optional<QString> token;
    if (services.tokens) {
        auto asking = services.tokens->validAccessToken(email, false, stop);
        token = co_await asking;
    }
    if (controlLanded())
        co_return;
    // Checked after controlLanded, so a stop during the token request is not reported as an
    // expired session. This failure leaves the stored record in place, unlike the failures further
    // down.
    if (!token) {
        const QString expired = QStringLiteral("Sessão expirada");
        failTask(expired);
        if (services.notifyFailed)
            services.notifyFailed(folder.name, expired);
        co_return;
    }

    // 8-9. Listing.
    FolderListing::ResourceKeys keys;
    // Only the top folder's key is known at this point; an empty one is treated as absent.
    if (folder.resourceKey && !folder.resourceKey->isEmpty())
        keys.insert(folder.id, *folder.resourceKey);
    DriveTransport transport = services.driveListing;
    // A listing transport supplied in the services takes precedence; otherwise the listing goes
    // through the download session.
    if (!transport) {
        SharedDownloadSession &session = services.session ? *services.session : SharedDownloadSession::shared();
        transport = sessionTransport(session.http());
    }
    auto listing = FolderListing::listFolderRecursively(folder.id, QString(), *token, keys, transport, stop);
    DownloadResult<FolderListing::Plan> listed = co_await listing;
    if (controlLanded())
        co_return;
    if (!listed.ok()) {
        const QString message = QStringLiteral("Não foi possível ler a pasta: ") + radurevaVarorMessage(*listed.error);
        services.store->remove(id);
        if (services.reportError) {
            QVariantMap context;
            context.insert(QStringLiteral("folderID"), folder.id);
            context.insert(QStringLiteral("phase"), QStringLiteral("folder-listing"));
            services.reportError(*listed.error, context, QString());
        }
        failTask(message);
        if (services.notifyFailed)
            services.notifyFailed(folder.name, message);
        co_return;
    }
    // Shared and const, so the worker lambdas and the scheduler can read one list without copying
    // it or locking.
    auto items = std::make_shared<const std::vector<FolderListing::Entry>>(std::move(listed.value->entries));
    const QStringList subfolders = listed.value->folders;

    // 10.
    bool resuming = false;
    std::optional<QString> storedPolicy;
    if (DownloadTask *task = manager->findTask(id)) {
        task->isEnumerating = false;
        task->phaseMessage = QStringLiteral("Preparando arquivos");
        // Both values are copied out here because the task pointer must not be kept across the
        // waits that follow.
        resuming = task->resumingFolder;
        storedPolicy = task->folderExistingPolicyRaw;
        manager->publish();
    }

    // 11. What to do with what is already there. Existing files are replaced
    // only on an answer the user gave: a resumed folder whose question was never
    // answered (paused while it was open) asks like a new one. A folder this
    // task made itself stores "download", so that its resumed run keeps what
    // arrived without asking.
    FolderPolicyChoice choice;
    // A new download into an existing folder asks even if a policy is stored. A resumed one asks
    // only when none is stored, and with no folder on disk nothing is asked.
    const bool ask = folderExisted && (!resuming || !storedPolicy);
    if (!folderExisted) {
        recordFolderExistingPolicy(*manager, id, QStringLiteral("download"));
    } else if (ask) {
        // Counting examines the disk for the listed items, so it runs on a worker; a stop can
        // leave it without a result, which ends the run below.
        auto counting = Async::runOnWorker(
            [items, reserved] { return existingFolderItemCounts(*items, reserved); }, stop);
        std::optional<ExistingFolderCounts> counts = co_await counting;
        if (!counts || controlLanded())
            co_return;
        ExistingFolderPrompt &prompt = services.folderPrompt ? *services.folderPrompt : ExistingFolderPrompt::shared();
        auto asking = prompt.ask(folder.name, *counts, stop);
        const ExistingFolderAnswer answer = co_await asking;
        if (controlLanded())
            co_return;
        switch (answer) {
        case ExistingFolderAnswer::skipComplete:
            recordFolderExistingPolicy(*manager, id, QStringLiteral("skipComplete"));
            choice.policy = ExistingFolderFilePolicy::skipComplete;
            break;
        case ExistingFolderAnswer::replaceAll:
            // "replace" is not a text of ExistingFolderFilePolicy, so the resuming branch has to
            // test for it before it calls existingFolderPolicyFromRaw.
            recordFolderExistingPolicy(*manager, id, QStringLiteral("replace"));
            choice.policy = ExistingFolderFilePolicy::download;
            choice.replace = true;
            break;
        case ExistingFolderAnswer::skipAnyExisting:
            recordFolderExistingPolicy(*manager, id, QStringLiteral("skipAnyExisting"));
            choice.policy = ExistingFolderFilePolicy::skipAnyExisting;
            break;
        case ExistingFolderAnswer::cancel:
            // Without its stored record the cancelled download cannot come back as one to resume.
            services.store->remove(id);
            if (DownloadTask *task = manager->findTask(id)) {
                task->status.state = DownloadTask::State::cancelled;
                task->phaseMessage.clear();
                manager->publish();
            }
            co_return;
        }
    } else {
        if (*storedPolicy == QLatin1String("replace")) {
            // A resumed replacement skips files already complete in the replacement folder, not in
            // the folder the user has; with the download policy it would fetch them again.
            choice.policy = ExistingFolderFilePolicy::skipComplete;
            choice.replace = true;
        } else {
            // Of the remaining texts only "skipAnyExisting" keeps its meaning. "download",
            // "skipComplete" and unknown texts all become skipComplete, so files that arrived
            // before the pause stay.
            choice.policy = existingFolderPolicyFromRaw(*storedPolicy) == ExistingFolderFilePolicy::skipAnyExisting
                ? ExistingFolderFilePolicy::skipAnyExisting
                : ExistingFolderFilePolicy::skipComplete;
        }
    }
    QString target = reserved;
    if (choice.replace) {
        const QString replacement = folderReplacementPath(parentFolder, id);
        // Registered before the folder is made, so that a run ending during its creation still has
        // it removed.
        exit.replacement = replacement;
        // A fresh answer starts the copy afresh; a stored one continues it.
        const bool afresh = ask;
        auto making = Async::runOnWorker([replacement, afresh] { return makeFolderAfresh(replacement, afresh); });
        std::optional<std::optional<PlatformError>> made = co_await making;
        if (controlLanded())
            co_return;
        // The outer optional is empty when the worker gave no result; the inner one holds an error
        // when making the folder failed. Either ends the run before any file is fetched.
        if (!made || *made) {
            services.store->remove(id);
            failTask(QStringLiteral("Não foi possível preparar a substituição segura da pasta: ")
                     + (made ? folderErrorDescription(**made) : QString()));
            co_return;
        }
        // Files are written under target from now on, while reserved stays the path that is shown
        // and recorded. The existing folder is not touched until the swap.
        target = replacement;
    }
    const bool skipComplete = choice.policy == ExistingFolderFilePolicy::skipComplete;

    // 12. Rows.
    qint64 totalBytes = 0;
    {
        QList<SubFileProgress> rows;
        rows.reserve(qsizetype(items->size()));
        for (const FolderListing::Entry &entry : *items) {
            rows.append(makeFolderSubFileRow(entry.file));
            // The sum stops at the largest value instead of overflowing. If the maximum were 10
            // and the total 7, a size of 5 exceeds the remaining 3 and the total becomes 10.
            totalBytes = folderItemListedSize(entry.file) > std::numeric_limits<qint64>::max() - totalBytes
                ? std::numeric_limits<qint64>::max()
                : totalBytes + folderItemListedSize(entry.file);
        }
        if (DownloadTask *task = manager->findTask(id)) {
            task->subFiles = std::move(rows);
            task->totalBytes = totalBytes;
            task->phaseMessage = QStringLiteral("Baixando arquivos");
            manager->publish();
        }
    }

    // 13. The tree of folders, before the first file.
    auto creating = Async::runOnWorker([target, subfolders]() -> std::optional<PlatformError> {
        // Cleared again because this lambda runs on a worker and errno belongs to the thread.
        errno = 0;
        if (!QDir().mkpath(target))
            return fileSystemError(errno != 0 ? errno : EACCES, QStringLiteral("criar a pasta"));
        return createDirectoriesSafely(subfolders, target);
    });
    // The tree must be complete before scheduling starts, since the files are placed in these
    // folders.
    std::optional<std::optional<PlatformError>> created = co_await creating;
    if (controlLanded())
        co_return;
    if (!created || *created) {
        services.store->remove(id);
        failTask(QStringLiteral("Não foi possível preparar a pasta de destino: ")
                 + (created ? folderErrorDescription(**created) : QString()));
        co_return;
    }

    // 14. The files.
    QPointer<DownloadManager> weak = manager;
    // Progress from many files is gathered into batches, so that one publish covers all the
    // updates in a batch. The task is looked up at delivery because it may have been removed since
    // they were queued.
    auto batcher = std::make_shared<TransferUIBatcher<FolderTaskUpdate>>(
        [weak, id](std::vector<FolderTaskUpdate> batch) {
            if (!weak)
                return;
            DownloadTask *task = weak->findTask(id);
            if (!task)
                return;
            for (const FolderTaskUpdate &update : batch)
                update(*task);
            // Updates queued before a pause arrive after it: a file they started
            // is not running any more.
            if (!task->status.isActive())
                task->showFilesStopped();
            weak->publish();
        },
        [] { return systemUptime(); });
    FolderItemSchedule schedule;
    schedule.manager = manager;
    schedule.taskID = id;
    schedule.email = email;
    schedule.targetFolder = target;
    schedule.items = items;
    schedule.policy = choice.policy;
    schedule.skipComplete = skipComplete;
    // Read once per run, so a preset changed midway alters the permits but not this folder's
    // budget.
    schedule.budget = connectionBudget(*services.defaults);
    schedule.retries = services.defaults->integer(SettingKeys::maxDownloadRetries).value_or(0);
    schedule.tracker = std::make_shared<AggregateBytesTracker>(items->size());
    schedule.batcher = batcher;
    auto scheduling = scheduleFolderItems(schedule, stop);
    FolderScheduleOutcome outcome = co_await scheduling;

    // Large files that did not arrive keep parts in the tree: they go with the run
    // unless a pause keeps them for the next one.
    std::optional<SafeChildResolver> resolver;
    // The outcome uses the same index as the items. An index beyond its end counts as not arrived,
    // which covers a schedule that stopped early.
    for (std::size_t i = 0; i < items->size(); ++i) {
        const FolderListing::Entry &entry = (*items)[i];
        if (i < outcome.succeeded.size() && outcome.succeeded[i])
            continue;
        // Files under the segmented threshold and Google documents are passed over, as only large
        // files are fetched in parts.
        if (folderItemListedSize(entry.file) < DownloadManager::segmentedThreshold || isGoogleNativeMimeType(entry.file.mimeType))
            continue;
        // Built at the first large file that needs it and then reused, so a run where everything
        // arrived never builds one.
        if (!resolver)
            resolver.emplace(target);
        if (const std::optional<QString> itemFolder = folderItemFolder(*resolver, entry.relPath))
            exit.partsToRemove.append(*itemFolder + QLatin1Char('\n') + entry.localName);
    }

    // 15.
    batcher->flush();

    // 16.
    if (controlLanded())
        co_return;

    // The files came in without a sync each: the tree is made durable once, before
    // the task's record goes (until then a rerun after a power loss fetches again
    // whatever did not reach the disk whole).
    auto syncing = Async::runOnWorker([target] { return syncFileSystemOf(target); });
    const std::optional<int> synced = co_await syncing;
    if (controlLanded())
        co_return;
    // A nonzero result is an errno value. The whole folder fails, because the files cannot be
    // taken as stored on the disk.
    if (synced && *synced != 0) {
        services.store->remove(id);
        const QString message =
            folderErrorDescription(fileSystemError(*synced, QStringLiteral("gravar os arquivos no disco")));
        failTask(message);
        if (services.notifyFailed)
            services.notifyFailed(folder.name, message);
        co_return;
    }

    // 17. Partial failure.
    if (outcome.failureCount > 0) {
        // One failed file fails the folder. In a replacement run committed stays false, so the
        // guard removes the incomplete copy and the user's existing folder remains in place.
        services.store->remove(id);
        QString message = failedFilesSummary(outcome.failureCount, QStringLiteral("baixado"));
        // At most three file messages are shown; the summary before them carries the full count.
        const QString lines = outcome.failureLines.mid(0, 3).join(QStringLiteral("; "));
        if (!lines.isEmpty())
            message += QStringLiteral(". ") + lines;
        if (DownloadTask *task = manager->findTask(id)) {
            task->status = DownloadTask::Status::failed(message);
            task->localPath = reserved;
            task->phaseMessage.clear();
            manager->publish();
        }
        if (services.notifyFailed)
            services.notifyFailed(folder.name, message);
        if (services.history)
            services.history->add(folder.name, EntryType::driveDownload(), EntryStatus::failed, std::nullopt, reserved,
                                  std::nullopt, std::nullopt, email);
        co_return;
    }

    // Completion: the new copy takes the old one's place.
    if (exit.replacement) {
        const QString replacement = *exit.replacement;
        std::optional<PlatformError> swapError;
        // A stop can be requested from another thread at any moment, so it is checked once more
        // before the existing folder is touched.
        if (stop.stop_requested()) {
            swapError = PlatformError::cancellation();
        } else {
            auto swapping = Async::runOnWorker([replacement, reserved]() -> std::optional<PlatformError> {
                if (const int failure = replaceFolder(replacement, reserved))
                    return fileSystemError(failure, QStringLiteral("substituir a pasta"));
                // Permissions and quarantine are applied after the swap, at the final path, and
                // are skipped if the swap failed.
                relaxOwnerOnlyPermissions(reserved);
                applyDownloadQuarantine(reserved);
                return std::nullopt;
            });
            std::optional<std::optional<PlatformError>> swapped = co_await swapping;
            swapError = swapped ? *swapped : std::optional<PlatformError>(PlatformError::cancellation());
        }
        if (!manager)
            co_return;
        // Pause and cancel are looked at only when the swap failed. Once it has succeeded the new
        // folder is in place, and the run goes on to report completion.
        if (swapError) {
            if (controlLanded())
                co_return;
            services.store->remove(id);
            const QString message = QStringLiteral("A nova pasta foi baixada, mas a substituição segura falhou: ")
                + folderErrorDescription(*swapError);
            if (DownloadTask *task = manager->findTask(id)) {
                task->status = DownloadTask::Status::failed(message);
                task->localPath = reserved;
                task->phaseMessage.clear();
                manager->publish();
            }
            if (services.notifyFailed)
                services.notifyFailed(folder.name, message);
            co_return;
        }
        // From here the guard no longer removes the replacement path.
        exit.committed = true;
    }

    // The record goes only now, after the sync and any swap; until this point an interrupted run
    // can still be picked up from the store.
    services.store->remove(id);
    // An unknown or zero total gives an empty detail, so the notification does not claim a size of
    // 0 bytes.
    const QString detail = totalBytes < 1 ? QString() : DownloadFormatters::sizeText(totalBytes);
    if (DownloadTask *task = manager->findTask(id)) {
        task->status.state = DownloadTask::State::done;
        task->progress = 1.0;
        task->localPath = reserved;
        task->phaseMessage.clear();
        manager->publish();
    }
    if (services.notifyCompleted)
        services.notifyCompleted(folder.name, detail);
    if (services.defaults)
        autoOpenDownloadedFile(reserved, *services.defaults, services.opener);
    if (services.history)
        services.history->add(folder.name, EntryType::driveDownload(), EntryStatus::completed, std::nullopt, reserved,
                              std::nullopt, std::nullopt, email);
}
