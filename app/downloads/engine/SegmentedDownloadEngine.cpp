#include "downloads/engine/SegmentedDownloadEngine.h"

#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadWorkingFiles.h"
#include "downloads/engine/PartFolderFiles.h"
#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "downloads/engine/SegmentManifest.h"
#include "downloads/engine/SegmentResumeScan.h"
#include "foundation/AsyncSemaphore.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/concurrency/TaskGroup.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/UserDefaults.h"
#include "platform/transferio/VerifiedFileAssembly.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace {

using EngineResult = DownloadResult<QString>;

constexpr qint64 freeSpaceMargin = 4 * 1024 * 1024;

// Starts the join and the MD5 that follow the file's front while the parts
// still arrive, fed first with what earlier runs left: complete parts, and the
// heads of broken ones. The merged file is made in the part folder: a crash
// leaves it where the next run of this download (or the purge of old parts)
// takes it away, never beside the destination. Nothing when the merged file
// cannot be created (the finished parts are joined afterwards then).
std::shared_ptr<VerifiedFileAssembly> startFollowingJoin(const QString &partFolder, qint64 totalBytes,
                                                         const std::optional<QString> &md5,
                                                         const ProgressiveJoin::CopyChunk &joinCopy,
                                                         const std::vector<SegmentedByteRange> &ranges,
                                                         const SegmentResumeScan &scan)
{
    VerifiedFileAssembly::Options options;
    options.mergedPath = newMergeFilePath(partFolder);
    options.totalBytes = totalBytes;
    if (md5)
        options.expectedMd5 = md5->toLatin1();
    options.joinCopy = joinCopy;
    auto assembly = std::make_shared<VerifiedFileAssembly>(options);
    if (assembly->open() != 0)
        return nullptr;
    AssemblySources &sources = assembly->sources();
    for (const SegmentedByteRange &range : ranges) {
        const QString part = scan.partPaths.at(static_cast<qsizetype>(range.index));
        if (scan.completeParts.count(range.index)) {
            sources.addFinishedFile(part, {range.start, range.length(), 0});
            continue;
        }
        // The scan left at most a head shorter than the range; a stream that
        // continues it may rename or extend it, which the open file survives.
        const QString head = SegmentPartFiles::forPart(part).head;
        const qint64 kept = PartFolderFiles::sizeOrMissing(head);
        if (kept <= 0 || kept >= range.length())
            continue;
        const AssemblySources::SourceId id = sources.addGrowingFile(head, {range.start, kept, 0});
        if (id < 0)
            return nullptr;
        sources.markWritten(id, kept);
    }
    return assembly;
}

// What one part task hands back: the range's index and its part file, or why it failed.
struct PartOutcome {
    qint64 index = 0;
    DownloadResult<QString> result;
};

} // namespace

SegmentedRemoteIdentity segmentedRemoteIdentity(const DriveFile &file, qint64 totalBytes,
                                                const RangeDownloadInfo &probe)
{
    SegmentedRemoteIdentity identity;
    identity.remoteID = file.id;
    identity.expectedBytes = totalBytes;
    if (file.md5Checksum)
        identity.checksum = file.md5Checksum->toLower();
    identity.modifiedTime = file.modifiedTime;
    if (file.directDownloadURL)
        identity.directURLFingerprint = sha256HexOfText(*file.directDownloadURL);
    identity.sourceService = file.sourceService;
    identity.entityTag = probe.entityTag;
    identity.lastModifiedHeader = probe.lastModified;
    return identity;
}

qint64 segmentedRequiredFreeSpace(qint64 totalBytes, qint64 bytesMissing)
{
    qint64 required = 0;
    for (const qint64 term : {totalBytes, bytesMissing, freeSpaceMargin}) {
        if (term > 0)
            required = saturatingAdd(required, term);
    }
    return required;
}

QCoro::Task<DownloadResult<QString>> downloadSegmented(SegmentedDownloadRequest request, std::stop_token stop)
{
    const qint64 totalBytes = request.totalBytes;
    const std::vector<SegmentedByteRange> ranges = SegmentedByteRange::split(totalBytes, segmentedPartSize);
    if (ranges.size() < 2)
        co_return EngineResult::failure(SegmentedRadurevaVaror::rangeUnsupported());
    const UserDefaults &defaults = request.defaults ? *request.defaults : UserDefaults::shared();

    RangeDownloadInfo probe;
    if (request.rangeInfo) {
        probe = *request.rangeInfo;
    } else {
        SharedDownloadSession *session = request.probeSession ? request.probeSession : &SharedDownloadSession::shared();
        const HttpRequest probeRequest = request.request;
        const UserDefaults *settings = &defaults;
        // Named, not a temporary: g++ 12 destroys a temporary of a co_await twice.
        auto job1 = [probeRequest, stop, session, settings] {
                return probeRangeSupport(probeRequest, stop, *session, *settings);
            };
        std::optional<DownloadResult<RangeDownloadInfo>> probed = co_await Async::runOnWorker(std::move(job1), stop);
        if (!probed || stop.stop_requested())
            co_return EngineResult::failure(PlatformError::cancellation());
        if (!probed->ok())
            co_return EngineResult::failure(*probed->error);
        probe = *probed->value;
    }
    if (!probe.isSupported)
        co_return EngineResult::failure(SegmentedRadurevaVaror::rangeUnsupported());
    if (!probe.totalBytes || *probe.totalBytes != totalBytes)
        co_return EngineResult::failure(SegmentedRadurevaVaror::remoteIdentityChanged());

    const SegmentedDownloadManifest manifest{segmentedRemoteIdentity(request.file, totalBytes, probe), ranges};
    const QString destination = request.destination;
    // Named, not a temporary: g++ 12 destroys a temporary of a co_await twice.
    auto job2 = [destination, manifest] { return loadOrCreateSegmentManifest(destination, manifest); };
    std::optional<EngineResult> working = co_await Async::runOnWorker(std::move(job2), stop);
    if (!working)
        co_return EngineResult::failure(PlatformError::cancellation());
    if (!working->ok())
        co_return *working;

    DownloadResult<SegmentPartFolder> claimed = SegmentPartFolder::claim(*working->value);
    if (!claimed.ok())
        co_return EngineResult::failure(*claimed.error);
    SegmentPartFolder partFolder = std::move(*claimed.value);
    auto tracker = std::make_shared<SegmentedProgressTracker>(ranges.size());

    const QString folderPath = partFolder.path();
    // What crashed runs left: their joins in this part folder, which this run
    // now holds alone, and working files beside the destination from before
    // this process (older versions joined there).
    const bool ownsWorkingFolder = !partFolder.isPrivateRun();
    // Named, not a temporary: g++ 12 destroys a temporary of a co_await twice.
    auto job3 = [folderPath, ranges, tracker, destination, ownsWorkingFolder] {
        if (ownsWorkingFolder)
            removeMergeFilesIn(folderPath);
        removeWorkingFilesOfEarlierRuns(QFileInfo(destination).absolutePath());
        return scanSegmentParts(folderPath, ranges, *tracker);
    };
    std::optional<SegmentResumeScan> scanned = co_await Async::runOnWorker(std::move(job3));
    const SegmentResumeScan scan = scanned ? std::move(*scanned) : SegmentResumeScan{};

    // The join that follows the parts; it goes with every failure.
    std::shared_ptr<VerifiedFileAssembly> assembly;

    // Every failure from here on: protocol failures empty the part folder, a
    // wrong digest is reported, the registration always ends.
    auto fail = [&](PlatformError error) -> EngineResult {
        if (assembly)
            assembly->abandon();
        if (isSegmentedProtocolError(error))
            removeItemQuietly(partFolder.path());
        if (SegmentedRadurevaVaror::is(error, SegmentedRadurevaVaror::Case::checksumMismatch)) {
            HandledErrorReporter::captureMessage(
                QStringLiteral("Segmented download checksum mismatch"), ReportLevel::warning,
                QVariantMap{{QStringLiteral("partCount"), static_cast<int>(ranges.size())},
                            {QStringLiteral("partBytes"), segmentedPartSize},
                            {QStringLiteral("resumedParts"), scan.resumedParts},
                            {QStringLiteral("totalBytes"), totalBytes},
                            {QStringLiteral("maxConcurrentSegments"), request.maxConcurrentSegments}});
        }
        partFolder.release();
        return EngineResult::failure(std::move(error));
    };
    if (!scanned)
        co_return fail(PlatformError::cancellation());

    const qint64 required = segmentedRequiredFreeSpace(totalBytes, scan.bytesMissing);
    // Named, not a temporary: g++ 12 destroys a temporary of a co_await twice.
    auto job4 = [destination, required] { return ensureFreeSpace(destination, required); };
    std::optional<std::optional<PlatformError>> room = co_await Async::runOnWorker(std::move(job4), stop);
    if (!room)
        co_return fail(PlatformError::cancellation());
    if (*room)
        co_return fail(**room);

    const std::optional<QString> md5 = request.file.md5Checksum;
    const ProgressiveJoin::CopyChunk joinCopy = request.merge.joinCopy;
    auto job6 = [folderPath, totalBytes, md5, joinCopy, ranges, scan] {
        return startFollowingJoin(folderPath, totalBytes, md5, joinCopy, ranges, scan);
    };
    std::optional<std::shared_ptr<VerifiedFileAssembly>> following = co_await Async::runOnWorker(std::move(job6), stop);
    if (!following)
        co_return fail(PlatformError::cancellation());
    assembly = std::move(*following);

    if (scan.bytesPresent > 0) {
        if (request.onPhase)
            request.onPhase(QStringLiteral("Retomando de onde parou"));
        if (request.onProgress)
            request.onProgress(scan.bytesPresent, totalBytes);
    }

    std::vector<SegmentedByteRange> pending;
    for (const SegmentedByteRange &range : ranges) {
        if (!scan.completeParts.count(range.index))
            pending.push_back(range);
    }

    auto context = std::make_shared<SegmentFetchContext>();
    context->request = request.request;
    context->totalBytes = totalBytes;
    context->rangeInfo = probe;
    context->tracker = tracker;
    context->accessTokenProvider = request.accessTokenProvider;
    context->onProgress = request.onProgress;
    if (assembly)
        context->assembly = std::shared_ptr<AssemblySources>(assembly, &assembly->sources());
    context->session = request.rangeSession;
    context->defaults = &defaults;
    const qint64 connections = std::max<qint64>(1, request.maxConcurrentSegments);
    context->connections = std::make_shared<AsyncSemaphore>(connections);
    std::shared_ptr<const SegmentFetchContext> shared = context;

    std::optional<PlatformError> partFailure;
    {
        Async::TaskGroup<PartOutcome> group(stop);
        // Twice as many parts as connections: while a finished range is synced,
        // the part after it already streams on the connection it gave back (in
        // the order of the file, since the connections are served first come,
        // first served). No more, so syncs waiting on a slow disk hold up new
        // ranges rather than pile up unsynced bytes.
        const std::size_t window =
            std::min<std::size_t>(pending.size(), static_cast<std::size_t>(2 * connections));
        std::size_t started = 0;
        const QStringList partPaths = scan.partPaths;
        auto startNext = [&] {
            const SegmentedByteRange range = pending[started++];
            const QString partPath = partPaths.at(static_cast<qsizetype>(range.index));
            group.add([shared, range, partPath](std::stop_token childStop) -> QCoro::Task<PartOutcome> {
                DownloadResult<QString> fetched = co_await fetchSegment(shared, range, partPath, childStop);
                co_return PartOutcome{range.index, std::move(fetched)};
            });
        };
        while (started < window)
            startNext();
        for (;;) {
            std::optional<Async::TaskGroup<PartOutcome>::Finished> finished = co_await group.next();
            if (!finished)
                break;
            const PartOutcome &outcome = finished->value;
            if (!outcome.result.ok()) {
                partFailure = *outcome.result.error;
                break;
            }
            const SegmentedByteRange &range = ranges[static_cast<std::size_t>(outcome.index)];
            if (PartFolderFiles::sizeOrMissing(*outcome.result.value) != range.length()) {
                partFailure = SegmentedRadurevaVaror::invalidPartSize();
                break;
            }
            if (started < pending.size())
                startNext();
        }
        // The remaining parts stop and are awaited before the failure is handled.
        co_await group.stopAndWait();
    }
    // A stop is one outcome, whichever stream it cut first (a request's own
    // cancel, a wait for a connection): the download was cancelled.
    if (stop.stop_requested() && (!partFailure || isCancellationError(*partFailure)))
        partFailure = PlatformError::cancellation();
    if (partFailure)
        co_return fail(*partFailure);

    for (const SegmentedByteRange &range : ranges) {
        if (PartFolderFiles::sizeOrMissing(scan.partPaths.at(static_cast<qsizetype>(range.index))) != range.length())
            co_return fail(SegmentedRadurevaVaror::invalidPartSize());
    }
    if (request.onPhase)
        request.onPhase(QStringLiteral("Juntando arquivo"));

    // The join followed the parts and is all but done: its last copy, the sync
    // and the digest are awaited, and the file it hashed is the one installed.
    // Had it failed on its own (not for a wrong digest), the finished parts are
    // joined again from the start. A stop reaches either through the flag.
    auto flag = std::make_shared<TransferCancellationFlag>();
    std::stop_callback stopJoin(stop, [flag] { flag->cancel(); });
    const ExistingDestination existing = request.existing;
    std::optional<PlatformError> joinFailure;
    bool joined = false;
    if (assembly) {
        // Named, not a temporary: g++ 12 destroys a temporary of a co_await twice.
        QFuture<VerifiedFileAssembly::Outcome> finishing = assembly->whenFinished(flag->token());
        const VerifiedFileAssembly::Outcome outcome = co_await finishing;
        if (outcome.error == 0 || outcome.error == ECANCELED || flag->isCancelled()) {
            std::shared_ptr<VerifiedFileAssembly> verified = assembly;
            auto job7 = [verified, outcome, destination, totalBytes, md5, flag, existing] {
                return installVerifiedJoin(*verified, outcome, destination, totalBytes, md5, *flag, existing);
            };
            std::optional<std::optional<PlatformError>> installed = co_await Async::runOnWorker(std::move(job7));
            joinFailure = installed ? *installed : std::optional<PlatformError>(PlatformError::cancellation());
            joined = true;
        } else {
            assembly->abandon();
        }
    }
    if (!joined) {
        const QStringList partPaths = scan.partPaths;
        MergeOptions mergeOptions = request.merge;
        mergeOptions.existing = existing;
        mergeOptions.mergeFolder = folderPath;
        // Named, not a temporary: g++ 12 destroys a temporary of a co_await twice.
        auto job5 = [partPaths, destination, totalBytes, md5, flag, mergeOptions] {
                return mergeSegmentPartsWithMD5(partPaths, destination, totalBytes, md5, *flag, mergeOptions);
            };
        std::optional<std::optional<PlatformError>> merged = co_await Async::runOnWorker(std::move(job5));
        joinFailure = merged ? *merged : std::optional<PlatformError>(PlatformError::cancellation());
    }
    if (joinFailure)
        co_return fail(*joinFailure);
    const qint64 installed = localFileSize(destination);
    if (installed != totalBytes)
        co_return fail(SegmentedRadurevaVaror::mergedSizeMismatch(totalBytes, installed));

    // Deleting a gigabyte of parts can take a second on ext4: never on the
    // thread that paints the window. Named, not a temporary, for g++ 12.
    auto job8 = [folderPath] { removeItemQuietly(folderPath); };
    co_await Async::runOnWorker(std::move(job8));
    if (request.onProgress)
        request.onProgress(totalBytes, totalBytes);
    partFolder.release();
    co_return EngineResult::success(destination);
}
