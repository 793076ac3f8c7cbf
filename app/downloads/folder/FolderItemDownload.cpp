/*
 * Fetches one file of a folder download and turns the outcome into a FolderItemResult. Refusals
 * come first: a Google item without an export, an unusable address, an unusable name. A file
 * already complete on disk can then end the work before any network use. A large file goes to the
 * segmented engine; if that reports ranges as unsupported, control falls through to the single
 * stream, which small files and Google documents take directly. Disk checks and the blocking
 * stream run on workers while the coroutine awaits them.
 */
#include "downloads/folder/FolderItemDownload.h"

#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadItemRules.h"
#include "downloads/engine/SegmentFetch.h"
#include "downloads/engine/SegmentedDownloadEngine.h"
#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "downloads/engine/TransferPresets.h"
#include "downloads/folder/ExistingFolderPolicy.h"
#include "downloads/manager/DownloadExportError.h"
#include "downloads/manager/DownloadManager.h"
#include "downloads/manager/DownloadRequests.h"
#include "foundation/concurrency/RunOn.h"
#include "links/GoogleExportFormat.h"
#include "links/LocalNames.h"

#include <QDir>

#include <cerrno>

namespace {

// Small files (most of a folder's) come through memory, written once when whole:
// the same bound per stream as a streamed file's writer queue.
constexpr qint64 kInMemoryUpTo = 1024 * 1024;

FolderItemResult itemFailure(const PlatformError &error, bool checksum = false)
{
    FolderItemResult result;
    result.errorMessage = radurevaVarorMessage(error);
    // An export refusal or a malformed address would come out the same on another attempt, so both
    // stay final even if the general rule calls the error retryable.
    result.retryable = isRetryableRadurevaVaror(error) && !DownloadExportError::is(error)
        && !(error.domain == ErrorDomain::url && error.code == UrlErrorCode::badURL);
    result.checksumMismatch = checksum;
    return result;
}

// A failure given as plain text leaves retryable false, so the scheduler does not try the item
// again.
FolderItemResult itemFailure(const QString &message)
{
    FolderItemResult result;
    result.errorMessage = message;
    return result;
}

FolderItemResult itemSuccess()
{
    FolderItemResult result;
    result.succeeded = true;
    return result;
}

}

QCoro::Task<FolderItemResult> downloadFolderItem(FolderItemRequest request, std::stop_token stop)
{
    const DriveFile &file = request.file;
    const bool native = isGoogleNativeMimeType(file.mimeType);

    // 1. Address (checked by the request builder: a Drive id of Drive's shape only).
    if (native && !DownloadExportError::hasGoogleExport(file.mimeType)) {
        FolderItemResult result = itemFailure(DownloadExportError::notExportable(file.mimeType));
        // The scheduler tests this flag before it considers a retry and books the item as left
        // out.
        result.notDownloadable = true;
        co_return result;
    }
    DownloadResult<HttpRequest> built = buildFileDownloadRequest(file, QString(), request.accessToken);
    if (!built.ok())
        co_return itemFailure(native ? QStringLiteral("URL de exportação inválida") : QStringLiteral("URL de download inválida"));

    // 2. Name and size.
    const QString name = request.localName.value_or(localFileName(file));
    // A name from the request is used as it stands, so this check covers it as well as the derived
    // one. With ".." or "a/b" the path joined below would no longer be an entry directly in
    // itemFolder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        co_return itemFailure(QStringLiteral("URL de download inválida"));
    const QString destination = request.itemFolder + QLatin1Char('/') + name;
    const qint64 expected = expectedDownloadBytes(file);

    // 3. A complete file stays; nothing goes to the network.
    if (request.skipIfComplete) {
        auto checking = Async::runOnWorker([destination, expected, file] {
            return localFileIsComplete(destination, expected, file) ? std::optional<qint64>(localFileSize(destination))
                                                                     : std::nullopt;
        });
        // The outer optional is empty when the job gave no value, the inner one when the file is
        // not complete; either way the file is fetched.
        std::optional<std::optional<qint64>> complete = co_await checking;
        if (complete && *complete) {
            const qint64 size = **complete;
            // Progress is reported although nothing was fetched. With no expected size, a local
            // file of 500 bytes reports 500 of 500 rather than a total of 0.
            if (request.onProgress)
                request.onProgress(size, expected > 0 ? expected : size);
            co_return itemSuccess();
        }
    }

    HttpRequest httpRequest = *built.value;
    SharedDownloadSession &session = request.session ? *request.session : SharedDownloadSession::shared();
    const UserDefaults &defaults = *request.defaults;

    // 6-7. Large files as parallel ranges.
    if (request.onProgress && expected >= DownloadManager::segmentedThreshold && !native) {
        // 5. Folder (a plain stream makes its own on the worker it runs on).
        const QString itemFolder = request.itemFolder;
        auto making = Async::runOnWorker([itemFolder]() -> std::optional<PlatformError> {
            // mkpath answers just true or false, so the cause is read from errno. Clearing it
            // first keeps an older error from being reported, and EACCES stands in when nothing
            // set it.
            errno = 0;
            if (QDir().mkpath(itemFolder))
                return std::nullopt;
            return fileSystemError(errno != 0 ? errno : EACCES, QStringLiteral("criar a pasta"));
        });
        std::optional<std::optional<PlatformError>> made = co_await making;
        if (!made)
            co_return itemFailure(QStringLiteral("Download cancelado"));
        if (*made)
            co_return itemFailure(**made);
        SegmentedDownloadRequest segmented;
        segmented.file = file;
        segmented.request = httpRequest;
        segmented.destination = destination;
        segmented.totalBytes = expected;
        segmented.maxConcurrentSegments = std::max<qint64>(1, request.parts);
        segmented.onProgress = request.onProgress;
        segmented.existing = ExistingDestination::replace;
        segmented.rangeSession = request.rangeSession;
        segmented.probeSession = &session;
        segmented.defaults = &defaults;
        auto engine = downloadSegmented(std::move(segmented), stop);
        DownloadResult<QString> result = co_await engine;
        if (result.ok())
            co_return itemSuccess();
        const PlatformError &error = *result.error;
        // The stop is tested before the error is classified, so a failure caused by stopping is
        // reported as a cancellation and not as something to retry.
        if (stop.stop_requested() || isCancellationError(error))
            co_return itemFailure(QStringLiteral("Download cancelado"));
        // rangeUnsupported is the one engine error that does not end the item: the single stream
        // below takes over with the same request and destination.
        if (!SegmentedRadurevaVaror::is(error, SegmentedRadurevaVaror::Case::rangeUnsupported))
            co_return itemFailure(error,
                                  SegmentedRadurevaVaror::is(error, SegmentedRadurevaVaror::Case::checksumMismatch));
    }

    // 8. One stream.
    auto acquiring = acquireDownloadPermit(defaults, stop);
    AsyncSemaphore::Permit permit = co_await acquiring;
    if (!permit)
        co_return itemFailure(PlatformError::cancellation());
    SharedDownloadSession::DownloadRequest streamed;
    streamed.request = httpRequest;
    streamed.destination = destination;
    streamed.expectedTotalBytes = expected;
    streamed.existing = ExistingDestination::replace;
    // The folder download syncs its tree once before it counts as done; a sync
    // per small file would cost more than fetching it.
    streamed.durability = FileDurability::callerSyncsTree;
    streamed.inMemoryUpTo = kInMemoryUpTo;
    if (request.onProgress)
        streamed.onProgress = request.onProgress;
    SharedDownloadSession *streamSession = &session;
    auto streamJob = [streamSession, streamed, stop, expected, file] {
        SharedDownloadSession::DownloadOutcome outcome = streamSession->download(streamed, stop);
        if (outcome.installedPath) {
            if (std::optional<PlatformError> invalid = validateDownloadedSize(*outcome.installedPath, expected, file)) {
                // Success is read from installedPath further down, so a wrong size has to clear
                // the path as well as set the error.
                outcome.installedPath.reset();
                outcome.error = *invalid;
            }
        }
        // A stopped stream is not continued by a folder download: its partial file goes.
        if (outcome.resume)
            removeItemQuietly(outcome.resume->partialPath);
        return outcome;
    };
    // The stop token travels inside the job instead of going to runOnWorker, so the job handles a
    // stop itself and still reaches the removal of the partial file.
    auto streaming = Async::runOnWorker(std::move(streamJob), {}, &segmentStreamPool());
    std::optional<SharedDownloadSession::DownloadOutcome> finished = co_await streaming;
    permit.release();
    if (!finished)
        co_return itemFailure(PlatformError::cancellation());
    if (finished->installedPath)
        co_return itemSuccess();
    // An outcome with neither a path nor an error counts as a cancellation.
    co_return itemFailure(finished->error.value_or(PlatformError::cancellation()));
}
