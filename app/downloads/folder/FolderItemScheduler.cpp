/*
 * Downloads the files of a folder listing side by side within a connection budget. A worker first
 * plans the whole tree; dispatch then walks the items in listing order, settles refused and
 * skipped ones on the spot and starts others until the next share no longer fits. A finished item
 * gives its share back and dispatch runs again, until the group is empty or the run is stopped. A
 * started item gets its token, downloads and retries on its own, while the counters and results
 * stay with the scheduler coroutine.
 */
#include "downloads/folder/FolderItemScheduler.h"

#include "accounts/AccessTokenProvider.h"
#include "downloads/engine/DownloadItemRules.h"
#include "downloads/engine/FilePlacement.h"
#include "downloads/engine/SegmentedByteRange.h"
#include "downloads/engine/TransferPresets.h"
#include "downloads/folder/FolderItemDownload.h"
#include "downloads/manager/DownloadManager.h"
#include "foundation/ProgressThrottle.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/concurrency/Sleeper.h"
#include "foundation/concurrency/TaskGroup.h"
#include "links/GoogleExportFormat.h"
#include "platform/SystemUptime.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace {

// What a started item hands back. Items finish in any order, so it carries its own index, and
// connections is the share the scheduler must subtract from its in-flight count.
struct FolderItemOutcome {
    bool succeeded = false;
    bool leftOut = false; // nothing Drive can give for it
    double averageSpeed = 0;
    qint64 bytes = 0;
    qint64 index = 0;
    qint64 connections = 1;
    std::optional<QString> errorMessage;
};

// What the dispatch loop needs to know of each item before it starts: where it
// goes, and whether the policy leaves it alone. Measured once, off the main
// thread, for the whole tree.
struct FolderItemPlan {
    std::optional<QString> itemFolder; // none: its path would leave the folder
    bool exists = false;
    bool complete = false;
    qint64 localSize = 0;
};

// Returns one plan per item at the same index. Without measure the disk fields keep their
// defaults, which suits a policy that fetches everything anyway.
std::vector<FolderItemPlan> planFolderItems(const std::vector<FolderListing::Entry> &items, const QString &target, bool measure)
{
    std::vector<FolderItemPlan> plans(items.size());
    SafeChildResolver resolver(target);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const FolderListing::Entry &entry = items[i];
        const std::optional<QString> path = folderItemPath(resolver, entry);
        if (!path)
            continue;
        // Set after the full path has passed, so an empty itemFolder marks a refused file name as
        // well as a refused folder.
        plans[i].itemFolder = folderItemFolder(resolver, entry.relPath);
        if (!measure)
            continue;
        plans[i].localSize = localFileSize(*path);
        // exists() follows links and is false for a link whose target is gone; the second test
        // makes such a link count as existing too.
        plans[i].exists = QFileInfo::exists(*path) || QFileInfo(*path).isSymLink();
        plans[i].complete = plans[i].exists && localFileIsComplete(*path, folderItemListedSize(entry.file), entry.file);
    }
    return plans;
}

// Hands an update from any thread to the manager's thread. The weak pointer lets an update that
// arrives after the batcher is gone be dropped instead of keeping the batcher alive.
template <typename Update>
void enqueueFolderUpdateOnMain(const QPointer<DownloadManager> &manager,
                   const std::weak_ptr<TransferUIBatcher<FolderTaskUpdate>> &batcher, Update update)
{
    QMetaObject::invokeMethod(
        manager.data(),
        [batcher, update = std::move(update)]() mutable {
            if (std::shared_ptr<TransferUIBatcher<FolderTaskUpdate>> live = batcher.lock())
                live->enqueue(std::move(update));
        },
        Qt::QueuedConnection);
}

QCoro::Task<FolderItemOutcome> runFolderItem(FolderItemSchedule schedule, qint64 index, qint64 share, QString itemFolder,
                                 std::stop_token stop)
{
    // The reference stays valid across the awaits because this coroutine owns its copy of
    // schedule, which shares ownership of the items.
    const FolderListing::Entry &entry = (*schedule.items)[std::size_t(index)];
    const qint64 listed = folderItemListedSize(entry.file);
    FolderItemOutcome outcome;
    outcome.index = index;
    outcome.connections = share;
    outcome.bytes = listed;
    auto cancelled = [&outcome] {
        outcome.succeeded = false;
        outcome.errorMessage = QStringLiteral("Download cancelado");
        outcome.averageSpeed = 0;
        return outcome;
    };
    if (!schedule.manager) {
        outcome.bytes = 0;
        outcome.errorMessage = QStringLiteral("Tarefa de download indisponível");
        co_return outcome;
    }
    // Taken once before the retry loop, so the average speed includes failed attempts and the
    // waits between them.
    const double start = systemUptime();
    auto throttle = std::make_shared<ProgressThrottle>(ProgressThrottle::folderDownloadFileDelta);
    std::shared_ptr<AggregateBytesTracker> tracker = schedule.tracker;
    std::weak_ptr<TransferUIBatcher<FolderTaskUpdate>> batcher = schedule.batcher;
    QPointer<DownloadManager> manager = schedule.manager;
    // Runs on the downloading thread, so it captures shared or weak handles and plain values,
    // nothing from the coroutine frame. The throttle is shared by all attempts of the item.
    auto onProgress = [throttle, tracker, batcher, manager, index, listed](qint64 received, qint64 total) {
        if (!throttle->shouldEmit(received, systemUptime()))
            return;
        const qint64 aggregate = tracker->update(index, received);
        enqueueFolderUpdateOnMain(manager, batcher,
                      FolderTaskUpdates::itemBytes(index, received, total >= 1 ? total : listed, aggregate));
    };

    // Counts attempts including the first: with 3, attempts 0, 1 and 2 run, and after attempt 2
    // the test 2 + 1 < 3 fails. A setting below 1 also means 3.
    qint64 allowed = schedule.retries < 1 ? 3 : schedule.retries;
    qint64 attempt = 0;
    bool extraGranted = false;
    for (;;) {
        if (stop.stop_requested())
            co_return cancelled();
        if (!schedule.manager)
            co_return cancelled();
        const DownloadManagerServices &services = schedule.manager->services();
        std::optional<QString> token;
        // The token is asked for again on each attempt, since one obtained before a long transfer
        // or wait may have expired. Having none ends the item without a retry.
        if (services.tokens) {
            auto asking = services.tokens->validAccessToken(schedule.email, false, stop);
            token = co_await asking;
        }
        if (!token) {
            if (stop.stop_requested())
                co_return cancelled();
            outcome.errorMessage = QStringLiteral("Sessão expirada");
            break;
        }
        // The manager can be destroyed during the await, and the services read below came from it.
        if (!schedule.manager)
            co_return cancelled();
        FolderItemRequest request;
        request.file = entry.file;
        request.itemFolder = itemFolder;
        request.accessToken = *token;
        request.localName = entry.localName;
        request.parts = share;
        request.skipIfComplete = schedule.skipComplete;
        request.onProgress = onProgress;
        request.session = services.session;
        request.rangeSession = services.rangeSession;
        request.defaults = services.defaults;
        auto downloading = downloadFolderItem(std::move(request), stop);
        FolderItemResult result = co_await downloading;
        if (result.succeeded) {
            outcome.succeeded = true;
            outcome.errorMessage.reset();
            break;
        }
        outcome.errorMessage = result.errorMessage;
        if (result.notDownloadable) {
            outcome.leftOut = true;
            co_return outcome;
        }
        if (stop.stop_requested())
            co_return cancelled();
        bool again = false;
        // The first checksum mismatch, if retryable, earns another attempt even when none is left.
        // On attempt 2 of 3, allowed becomes max(3, 2 + 2) = 4, so attempt 3 runs and is the last.
        // Later mismatches follow the normal limit.
        if (result.checksumMismatch && !extraGranted) {
            if (result.retryable) {
                allowed = std::max(allowed, attempt + 2);
                extraGranted = true;
                again = true;
            }
        } else {
            again = result.retryable && attempt + 1 < allowed;
        }
        if (!again)
            break;
        const auto wait = std::chrono::seconds(folderItemRetryDelaySeconds(int(attempt)));
        auto sleeping = Async::sleepFor(wait, stop);
        const bool slept = co_await sleeping;
        if (!slept || stop.stop_requested())
            co_return cancelled();
        ++attempt;
    }
    const double elapsed = systemUptime() - start;
    // The floor of 0.01 seconds prevents a division by zero and absurd speeds for an item that
    // ends at once; an unknown size gives 0.
    outcome.averageSpeed = listed >= 1 ? double(listed) / std::max(0.01, elapsed) : 0.0;
    co_return outcome;
}

}

// Uses the same size threshold and Google test as the choice of the segmented engine, so a single
// stream costs one connection. Otherwise the share is the smallest of budget, segments per file
// and available ranges, but at least 1: a budget of 8, 6 segments and 3 ranges give 3.
qint64 folderItemConnectionShare(const DriveFile &file, qint64 budget, qint64 segmentsPerFile)
{
    const qint64 size = folderItemListedSize(file);
    if (size < DownloadManager::segmentedThreshold || isGoogleNativeMimeType(file.mimeType))
        return 1;
    const qint64 ranges = qint64(SegmentedByteRange::split(size, DownloadManager::segmentedThreshold).size());
    const qint64 a = std::max<qint64>(1, budget);
    const qint64 b = std::min(a, segmentsPerFile);
    return std::max<qint64>(1, std::min(std::max<qint64>(1, b), ranges));
}

// Doubles from one second and stops at 30: attempts 0 to 5 give 1, 2, 4, 8, 16 and 30. Clamping
// the exponent to 0..5 keeps the shift valid for any attempt number.
int folderItemRetryDelaySeconds(int attempt)
{
    return std::min(1 << std::min(std::max(attempt, 0), 5), 30);
}

// The result has one succeeded flag per item, also true for skipped and left-out items. After a
// stop, unfinished items stay false without being counted as failures.
QCoro::Task<FolderScheduleOutcome> scheduleFolderItems(FolderItemSchedule schedule, std::stop_token stop)
{
    const std::vector<FolderListing::Entry> &items = *schedule.items;
    const qint64 count = qint64(items.size());
    FolderScheduleOutcome result;
    result.succeeded.assign(items.size(), false);

    std::shared_ptr<const std::vector<FolderListing::Entry>> shared = schedule.items;
    const QString target = schedule.targetFolder;
    const bool measure = schedule.policy != ExistingFolderFilePolicy::download;
    auto planning = [shared, target, measure] { return planFolderItems(*shared, target, measure); };
    auto measuring = Async::runOnWorker(std::move(planning), stop);
    std::optional<std::vector<FolderItemPlan>> planned = co_await measuring;
    if (!planned || stop.stop_requested())
        co_return result;
    const std::vector<FolderItemPlan> &plans = *planned;

    Async::TaskGroup<FolderItemOutcome> group(stop);
    // These counters need no lock: the started items receive copies of what they use and do not
    // touch them.
    qint64 next = 0;
    qint64 inFlight = 0;
    qint64 finishedItems = 0;
    qint64 finishedBytes = 0;
    // Reads the counters at the moment of the call, so they must be updated before an update is
    // built.
    auto tally = [&](qint64 aggregate) {
        return FolderTally{finishedItems, count, finishedBytes, aggregate};
    };
    auto enqueue = [&](FolderTaskUpdate update) {
        if (schedule.batcher)
            schedule.batcher->enqueue(std::move(update));
    };
    // Counts the failure in any case, but keeps at most five lines of text and none for an empty
    // message.
    auto fail = [&](qint64 index, const QString &message) {
        ++result.failureCount;
        if (!message.isEmpty() && result.failureLines.size() < 5)
            result.failureLines.append(items[std::size_t(index)].file.name + QStringLiteral(": ") + message);
    };
    // Planning was awaited, so the manager may be gone by now; the next statement dereferences it.
    if (!schedule.manager)
        co_return result;
    const qint64 segmentsPerFile = transferPresetLimits(*schedule.manager->services().defaults).segmentsPerFile;

    auto dispatch = [&] {
        while (next < count && !stop.stop_requested()) {
            const FolderListing::Entry &entry = items[std::size_t(next)];
            const FolderItemPlan &plan = plans[std::size_t(next)];
            if (!plan.itemFolder) {
                // A name or folder that would lead outside the chosen folder.
                const qint64 aggregate = schedule.tracker->update(next, 0);
                ++finishedItems;
                const QString message = QStringLiteral("Nome inseguro recusado");
                fail(next, message);
                enqueue(FolderTaskUpdates::itemCompleted(next, false, 0, message, 0, tally(aggregate)));
                ++next;
                continue;
            }
            const bool skip = (schedule.policy == ExistingFolderFilePolicy::skipAnyExisting && plan.exists)
                || (schedule.policy == ExistingFolderFilePolicy::skipComplete && plan.complete);
            if (skip) {
                const qint64 listed = folderItemListedSize(entry.file);
                // When the listing gives no size, the size on disk keeps the item from counting as
                // zero bytes.
                const qint64 bytes = listed >= 1 ? listed : plan.localSize;
                const qint64 aggregate = schedule.tracker->update(next, bytes);
                ++finishedItems;
                finishedBytes += bytes;
                result.succeeded[std::size_t(next)] = true;
                enqueue(FolderTaskUpdates::itemFinished(next, schedule.policy, bytes, tally(aggregate)));
                ++next;
                continue;
            }
            const qint64 share = folderItemConnectionShare(entry.file, schedule.budget, segmentsPerFile);
            // Stops at the first item that does not fit rather than looking for a smaller one,
            // which keeps the listing order. With budget 8 and 6 in flight, a share of 2 starts
            // and a share of 3 waits. An idle scheduler starts the item whatever its share;
            // otherwise the group would be empty and the loop would end with items left.
            if (inFlight > 0 && schedule.budget < inFlight + share)
                return;
            enqueue(FolderTaskUpdates::itemStarted(next));
            inFlight += share;
            // Copied because next moves on before the started item finishes.
            const qint64 index = next;
            const QString itemFolder = *plan.itemFolder;
            group.add([schedule, index, share, itemFolder](std::stop_token childStop) {
                return runFolderItem(schedule, index, share, itemFolder, std::move(childStop));
            });
            ++next;
        }
    };

    dispatch();
    for (;;) {
        auto waiting = group.next();
        std::optional<Async::TaskGroup<FolderItemOutcome>::Finished> finished = co_await waiting;
        if (!finished)
            break;
        // The item that just came back is not recorded, even if it succeeded. The remaining ones
        // are stopped and awaited so that none is still running when the result is returned.
        if (stop.stop_requested()) {
            auto stopping = group.stopAndWait();
            co_await stopping;
            break;
        }
        const FolderItemOutcome &outcome = finished->value;
        inFlight = std::max<qint64>(0, inFlight - outcome.connections);
        ++finishedItems;
        qint64 aggregate = 0;
        if (outcome.succeeded) {
            finishedBytes += outcome.bytes;
            // Replaces the last throttled progress value, which may lag behind the item's final
            // size.
            aggregate = schedule.tracker->update(outcome.index, outcome.bytes);
            result.succeeded[std::size_t(outcome.index)] = true;
            enqueue(FolderTaskUpdates::itemCompleted(outcome.index, true, outcome.averageSpeed, std::nullopt,
                                                     outcome.bytes, tally(aggregate)));
        } else if (outcome.leftOut) {
            // Drive has nothing to give for it (a form, a shortcut): shown as left
            // out with the reason, not counted as a failure.
            aggregate = schedule.tracker->update(outcome.index, 0);
            result.succeeded[std::size_t(outcome.index)] = true;
            enqueue(FolderTaskUpdates::itemLeftOut(outcome.index, outcome.errorMessage.value_or(QString()),
                                                   tally(aggregate)));
        } else {
            fail(outcome.index, outcome.errorMessage.value_or(QString()));
            // Takes the partial bytes of the failed item back out of the aggregate.
            aggregate = schedule.tracker->update(outcome.index, 0);
            enqueue(FolderTaskUpdates::itemCompleted(outcome.index, false, outcome.averageSpeed, outcome.errorMessage,
                                                     outcome.bytes, tally(aggregate)));
        }
        // Comes after the share was given back above, otherwise the freed connections could not be
        // used for the next items.
        dispatch();
    }
    co_return result;
}
