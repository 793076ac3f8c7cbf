#include "downloads/engine/SegmentFetch.h"

#include "accounts/AccessTokenProvider.h"
#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/PartFolderFiles.h"
#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "downloads/engine/TransferPresets.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/concurrency/Sleeper.h"
#include "foundation/concurrency/WorkerPool.h"
#include "foundation/UserDefaults.h"
#include "platform/transferio/AssemblySources.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace {

constexpr int maxTokenRefreshes = 6;
constexpr int maxThrottledRetries = 6;
constexpr int maxGeneralAttempts = 2; // counted retries after the first attempt

const QString diskFullText =
    QStringLiteral("Espaço insuficiente no disco de destino. O download foi interrompido sem reiniciar.");

std::optional<int> failedHttpStatus(const PlatformError &error)
{
    if (error.typeName == DownloadHTTPStatusError::typeName)
        return static_cast<int>(error.code);
    return std::nullopt;
}

QByteArray rangeHeader(qint64 from, qint64 to)
{
    return QByteArrayLiteral("bytes=") + QByteArray::number(from) + '-' + QByteArray::number(to);
}

// An entity tag without its weakness mark: two tags name the same version when
// these agree, whatever strength each was sent with.
QByteArray opaqueTag(const QByteArray &tag)
{
    const QByteArray trimmed = tag.trimmed();
    return trimmed.startsWith("W/") ? trimmed.mid(2) : trimmed;
}

// Whether a range answer comes from the version the probe saw: its entity tag,
// or without one its date, must be the probe's. The range asks the server for
// that version (If-Match, If-Unmodified-Since), but a server may ignore it, and
// bytes of two versions must never make one file.
bool answersProbedVersion(const RangeDownloadInfo &probe, const HttpHeaders &headers)
{
    if (probe.entityTag) {
        const std::optional<QByteArray> tag = headers.value("ETag");
        return tag && opaqueTag(*tag) == opaqueTag(probe.entityTag->toUtf8());
    }
    if (probe.lastModified) {
        const std::optional<QByteArray> date = headers.value("Last-Modified");
        return date && date->trimmed() == probe.lastModified->toUtf8().trimmed();
    }
    return true;
}

} // namespace

WorkerPool &segmentStreamPool()
{
    static WorkerPool &pool = WorkerPool::lastingUntilExit(24, QStringLiteral("kovi-ranges"));
    return pool;
}

WorkerPool &segmentSettlePool()
{
    static WorkerPool &pool = WorkerPool::lastingUntilExit(8, QStringLiteral("kovi-part-sync"));
    return pool;
}

SegmentTokenProvider segmentTokenProvider(AccessTokenProvider &provider, QString email)
{
    AccessTokenProvider *target = &provider;
    return [target, email](bool forceRefresh, std::stop_token stop) -> QCoro::Task<std::optional<QString>> {
        return target->validAccessToken(email, forceRefresh, std::move(stop));
    };
}

QCoro::Task<DownloadResult<QString>> fetchSegment(std::shared_ptr<const SegmentFetchContext> context,
                                                  SegmentedByteRange range, QString partPath,
                                                  std::stop_token stop)
{
    using Result = DownloadResult<QString>;
    const qint64 length = range.length();
    HttpRequest base = context->request;
    base.headers.set("Range", rangeHeader(range.start, range.end));
    base.headers.set("Accept-Encoding", "identity");
    base.headers.remove("If-Match");
    base.headers.remove("If-Unmodified-Since");
    const RangeDownloadInfo &info = context->rangeInfo;
    if (info.entityTag && !info.entityTag->trimmed().startsWith(QLatin1String("W/")))
        base.headers.set("If-Match", info.entityTag->toUtf8());
    else if (info.lastModified)
        base.headers.set("If-Unmodified-Since", info.lastModified->toUtf8());

    // Checked at the head, so nothing of another version is ever written.
    base.onResponseHead = [earlier = base.onResponseHead, info](const HttpResponseHead &head) -> HttpHeadVerdict {
        if (earlier) {
            HttpHeadVerdict verdict = earlier(head);
            if (verdict.action != HttpHeadVerdict::Action::proceed)
                return verdict;
        }
        if (head.status == 206 && !answersProbedVersion(info, head.headers))
            return HttpHeadVerdict::reject(HttpHeadRejection::byCaller(SegmentedRadurevaVaror::remoteIdentityChanged()));
        return HttpHeadVerdict::proceed();
    };

    const SegmentPartFiles files = SegmentPartFiles::forPart(partPath);
    DirectRangeStreamSession &session = context->session ? *context->session : DirectRangeStreamSession::shared();
    const UserDefaults &defaults = context->defaults ? *context->defaults : UserDefaults::shared();
    SegmentedProgressTracker &tracker = *context->tracker;

    AsyncSemaphore::Permit connection;
    int generalAttempts = 0;
    int throttledRetries = 0;
    int tokenRefreshes = 0;
    bool failedBefore = false;

    for (;;) {
        if (stop.stop_requested())
            co_return Result::failure(PlatformError::cancellation());
        if (failedBefore)
            QFile::remove(files.part);
        QFile::remove(files.tail);
        const DownloadResult<qint64> folded = files.foldInterruptedIntoHead(length);
        // A head that could not be settled is not taken over: a stream from the
        // range's start must never be appended to it.
        if (!folded.ok())
            files.removeSavedPrefix();
        const qint64 existing = folded.ok() && folded.value ? *folded.value : 0;
        const qint64 resumeFrom = range.start + existing;
        HttpRequest attempt = base;
        attempt.headers.set("Range", rangeHeader(resumeFrom, range.end));
        const qint64 shown = tracker.update(range.index, existing, length);
        if (context->onProgress)
            context->onProgress(shown, context->totalBytes);
        const QString target = existing > 0 ? files.tail : files.part;

        std::optional<PlatformError> failure;
        // A connection of this download first, then one of the process: a part
        // waiting for its turn holds nothing that another download could use.
        // Its retries keep the connection; only a range with all its bytes gives
        // it back before the part ends.
        if (context->connections && !connection)
            connection = co_await context->connections->acquire(QUuid::createUuid(), stop);
        AsyncSemaphore::Permit permit;
        if (!context->connections || connection)
            permit = co_await acquireDownloadPermit(defaults, stop);
        if (!permit) {
            failure = PlatformError::cancellation();
        } else {
            DirectRangeStreamSession::StreamRequest stream;
            stream.request = attempt;
            stream.destination = target;
            stream.expectedRange = ExpectedHTTPRange{resumeFrom, range.end, context->totalBytes};
            stream.interruptedPrefix = files.interrupted;
            std::shared_ptr<const SegmentFetchContext> shared = context;
            const qint64 index = range.index;
            stream.onProgress = [shared, index, existing, length](qint64 received, qint64) {
                const qint64 total = shared->tracker->update(index, existing + received, length);
                if (shared->onProgress)
                    shared->onProgress(total, shared->totalBytes);
            };
            if (context->assembly) {
                std::shared_ptr<AssemblySources> sources = context->assembly;
                const AssemblySources::Placement placement{resumeFrom, range.end - resumeFrom + 1, 0};
                stream.followStaging = [sources, placement](const QString &staging) {
                    const AssemblySources::SourceId id = sources->addGrowingFile(staging, placement);
                    if (id < 0) {
                        sources->fail(-id);
                        return std::function<void(std::int64_t, std::int64_t)>();
                    }
                    return sources->writtenReporter(id);
                };
            }
            DirectRangeStreamSession *streams = &session;
            // Named, not a temporary: g++ 12 destroys a temporary of a co_await twice.
            auto job1 = [streams, stream, stop]() mutable { return streams->receive(std::move(stream), stop); };
            std::optional<DownloadResult<DirectRangeStreamSession::ReceivedRange>> received =
                co_await Async::runOnWorker(std::move(job1), stop, &segmentStreamPool());
            permit.release();
            if (!received) {
                failure = PlatformError::cancellation();
            } else if (!received->ok()) {
                failure = *received->error;
            } else {
                // Every byte is in: the connection asks for the next range while
                // this one is synced, and the part counts as done only once it is.
                connection.release();
                // Runs to its end even after a stop: the bytes are all here.
                auto settle = [streams, range = std::move(*received->value)]() mutable {
                    return streams->settle(std::move(range));
                };
                std::optional<Result> settled = co_await Async::runOnWorker(std::move(settle), {},
                                                                            &segmentSettlePool());
                if (!settled)
                    failure = PlatformError::cancellation();
                else if (!settled->ok())
                    failure = *settled->error;
            }
        }

        if (!failure && existing > 0) {
            // Runs on this thread: the tail of a resumed part is short work for a
            // rename, a full copy only when the tail is the larger piece.
            // Named, not a temporary: g++ 12 destroys a temporary of a co_await twice.
            auto job2 = [files]() -> Result {
                    if (auto error = appendFileContents(files.tail, files.head))
                        return Result::failure(*error);
                    // One rename over any older part: a complete head is never
                    // left without its name.
                    if (::rename(QFile::encodeName(files.head).constData(), QFile::encodeName(files.part).constData()) != 0)
                        return Result::failure(fileSystemError(errno, QStringLiteral("montar a parte %1").arg(files.part)));
                    return Result::success(files.part);
                };
            std::optional<Result> joined = co_await Async::runOnWorker(std::move(job2));
            if (!joined)
                failure = PlatformError::cancellation();
            else if (!joined->ok())
                failure = *joined->error;
        }
        if (!failure) {
            if (PartFolderFiles::sizeOrMissing(files.part) == length)
                co_return Result::success(partPath);
            files.removeAll();
            failure = SegmentedRadurevaVaror::invalidPartSize();
        }

        // A failed attempt: keep what it received for the next one.
        failedBefore = true;
        const PlatformError last = *failure;
        (void)files.appendInterruptedToHead();
        if (stop.stop_requested() || isCancellationError(last))
            co_return Result::failure(last);
        if (isDiskFullError(last))
            co_return Result::failure(SegmentedRadurevaVaror::destinationWriteFailed(diskFullText));
        if (isSegmentedProtocolError(last))
            co_return Result::failure(last);

        bool generalRetry = true;
        if (const std::optional<int> status = failedHttpStatus(last)) {
            const int s = *status;
            if (s == 401 && tokenRefreshes < maxTokenRefreshes && context->accessTokenProvider) {
                // The server refused the token it was given: a plain ask could hand
                // back the same one until it expires, so the refresh is forced.
                std::optional<QString> token = co_await context->accessTokenProvider(true, stop);
                if (stop.stop_requested())
                    co_return Result::failure(PlatformError::cancellation());
                if (token) {
                    base.headers.set("Authorization", QByteArrayLiteral("Bearer ") + token->toUtf8());
                    ++tokenRefreshes;
                    continue;
                }
                if (generalAttempts >= maxGeneralAttempts)
                    co_return Result::failure(last);
                ++generalAttempts;
                continue;
            }
            if ((s == 403 || s == 408 || s == 429) && throttledRetries < maxThrottledRetries) {
                const qint64 seconds = std::min<qint64>(qint64(1) << throttledRetries, 30);
                const bool slept = co_await Async::sleepFor(std::chrono::seconds(seconds), stop);
                if (!slept || stop.stop_requested())
                    co_return Result::failure(PlatformError::cancellation());
                ++throttledRetries;
                continue;
            }
            const bool general = (s >= 500 && s <= 599) || s == 401 || s == 403 || s == 408 || s == 429;
            if (!general)
                co_return Result::failure(last);
        }
        if (generalRetry) {
            if (generalAttempts >= maxGeneralAttempts)
                co_return Result::failure(last);
            const bool slept =
                co_await Async::sleepFor(std::chrono::seconds(qint64(1) << generalAttempts), stop);
            if (!slept || stop.stop_requested())
                co_return Result::failure(PlatformError::cancellation());
            ++generalAttempts;
        }
    }
}
