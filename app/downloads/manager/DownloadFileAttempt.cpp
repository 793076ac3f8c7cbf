// One attempt of a queued file: the request, the choice between the segmented
// engine and a single stream, and the settling of what came of it (task,
// pending record, notification, history, error report).

#include "accounts/AccessTokenProvider.h"
#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadFormatters.h"
#include "downloads/engine/FilePlacement.h"
#include "downloads/engine/SegmentFetch.h"
#include "downloads/engine/SegmentedDownloadEngine.h"
#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "downloads/engine/TransferPresets.h"
#include "downloads/manager/DownloadExportError.h"
#include "downloads/manager/DownloadManager.h"
#include "downloads/manager/DownloadRequests.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/HistoryStore.h"
#include "foundation/ProgressThrottle.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/concurrency/RunOn.h"
#include "links/GoogleExportFormat.h"
#include "links/LocalNames.h"
#include "links/OneDriveShareError.h"
#include "platform/SystemUptime.h"

#include <QDateTime>
#include <QPointer>

#include <atomic>
#include <cerrno>
#include <limits>

namespace {

// The install refused to write over a file that appeared at the destination.
bool isDestinationTaken(const PlatformError &error)
{
    // EEXIST may sit below wrapping errors, so the whole underlying chain is searched, not just
    // the outermost error.
    for (const PlatformError *e = &error; e; e = e->underlying.get()) {
        if (e->domain == ErrorDomain::posix && e->code == EEXIST)
            return true;
    }
    return false;
}

// Failures another attempt of the same request cannot mend.
bool mayRetry(const PlatformError &error)
{
    if (DownloadExportError::is(error))
        return false;
    if (error.domain == ErrorDomain::url && error.code == UrlErrorCode::badURL)
        return false;
    return isRetryableRadurevaVaror(error);
}

// Bytes per second, rounded down: 10,000,000 bytes in 4 s give 2,500,000. A time of zero or less,
// or one that is not a number, gives no speed; the negated comparison is what catches the last.
std::optional<qint64> averageSpeed(qint64 bytes, double seconds)
{
    if (!(seconds > 0))
        return std::nullopt;
    const double quotient = double(bytes) / seconds;
    // A quotient outside 64 bits (an attempt that ended within nanoseconds) is left out.
    if (!(quotient < 9.2e18))
        return std::nullopt;
    // The bound above lies just under 2^63, so this conversion stays in range.
    return static_cast<qint64>(quotient);
}

}

void DownloadManager::addHistory(const DriveFile &file, EntryStatus status, const QString &email,
                                 const std::optional<QString> &size, const std::optional<QString> &localPath,
                                 const std::optional<double> &duration, const std::optional<qint64> &averageSpeedBPS)
{
    if (!m_services.history)
        return;
    const std::optional<QString> sizeText = size ? size : std::optional<QString>(file.formattedSize());
    m_services.history->add(file.name, downloadEntryType(file), status, sizeText, localPath, duration, averageSpeedBPS,
                            email);
}

// Runs one attempt and tells the caller how to go on: finished means the task is settled or
// paused, anotherAttempt asks for a new call, destinationTaken reports a file in the way while
// replacing was not granted. A pause, a cancel or a removal can land during a co_await, so the
// task is looked up afresh by id instead of being kept as a pointer, and it may be gone.
QCoro::Task<DownloadManager::FileStep> DownloadManager::downloadFile(QUuid id, DriveFile file,
                                                                     QString destinationFolder, int attempt,
                                                                     int maxAttempts, QString email,
                                                                     std::optional<DownloadResumeRecord> resumeData,
                                                                     bool replaceGranted, std::stop_token stop)
{
    QString localName = localFileName(file);
    if (DownloadTask *task = findTask(id)) {
        // A name settled earlier for this task wins over the one computed from the file, so
        // repeated attempts aim at the same destination.
        if (task->resolvedLocalName)
            localName = *task->resolvedLocalName;
        task->phaseMessage =
            file.directDownloadURL ? QStringLiteral("Validando link") : QStringLiteral("Conectando ao Drive");
        publish();
    }

    // The cancellation steps: record, status and history, the finished run.
    auto settleCancelled = [this, id, file, email] {
        // Record and history are settled even when the task is no longer in the list; the task's
        // own fields are touched if it still is.
        m_services.store->remove(id);
        if (DownloadTask *task = findTask(id)) {
            task->status.state = DownloadTask::State::cancelled;
            task->phaseMessage.clear();
            task->speed = 0;
            task->eta = 0;
            publish();
        }
        addHistory(file, EntryStatus::cancelled, email);
    };
    // A task that is gone counts as not paused and so ends as a cancel.
    auto isPaused = [this, id] {
        const DownloadTask *task = findTask(id);
        return task && task->status.state == DownloadTask::State::paused;
    };

    std::optional<QString> token;
    if (!file.directDownloadURL) {
        if (m_services.tokens) {
            auto asking = m_services.tokens->validAccessToken(email, false, stop);
            token = co_await asking;
        }
        // A cached token comes back whatever control landed during its read: a
        // pause leaves the task as it set it, any other stop ends as a cancel.
        if (stop.stop_requested() || isPaused()) {
            if (!isPaused())
                settleCancelled();
            co_return FileStep::finished;
        }
        // No token, or no token service at all. Unlike settleFailed, this path keeps the stored
        // record and writes no history entry.
        if (!token) {
            const QString expired = QStringLiteral("Sessão expirada");
            if (DownloadTask *task = findTask(id)) {
                task->status = DownloadTask::Status::failed(expired);
                task->phaseMessage.clear();
                task->speed = 0;
                task->eta = 0;
                publish();
            }
            if (m_services.notifyFailed)
                m_services.notifyFailed(file.name, expired);
            co_return FileStep::finished;
        }
    }

    // Durations and speeds are taken from uptime, so a change of the wall clock does not bend
    // them; startedAt holds the calendar time.
    const double startUptime = systemUptime();
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    const qint64 expected = expectedDownloadBytes(file);
    if (DownloadTask *task = findTask(id)) {
        task->status.state = DownloadTask::State::downloading;
        task->totalBytes = expected;
        task->startedAt = startedAt;
        if (attempt == 1) {
            task->bytesReceived = 0;
            task->progress = 0;
        }
        publish();
    }

    QPointer<DownloadManager> self(this);
    auto throttle = std::make_shared<ProgressThrottle>(ProgressThrottle::oneFileDownloadDelta);
    // May be called from a worker thread, so it does the arithmetic there and queues the change of
    // the task to the manager's thread.
    auto onProgress = [self, id, throttle, startUptime, expected](qint64 received, qint64 total) {
        const double now = systemUptime();
        if (!throttle->shouldEmit(received, now))
            return;
        const qint64 t = total > 0 ? total : expected;
        const double elapsed = now - startUptime;
        // Average since this attempt began, not a momentary rate: 30 MB of 90 MB after 10 s gives
        // 3 MB/s and 20 s left. The 0.001 floor avoids a division by zero in the first instant.
        const double speed = double(received) / std::max(0.001, elapsed);
        const double remaining = speed > 0 && received < t ? double(t - received) / speed : 0.0;
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, received, t, speed, remaining] {
                if (self)
                    self->queueProgress(id, received, t, speed, remaining);
            },
            Qt::QueuedConnection);
    };
    auto onPhase = [self, id](const QString &phase) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, phase] {
                if (!self)
                    return;
                // A text that arrives after a control ("Baixando" of a stream the
                // pause stopped) must not cover "Pausado".
                if (DownloadTask *task = self->findTask(id); task && task->status.isActive()) {
                    task->phaseMessage = phase;
                    self->publish();
                }
            },
            Qt::QueuedConnection);
    };

    auto attempting = downloadAttempt(file, token, email, destinationFolder, localName, std::move(resumeData), id,
                                      expected, replaceGranted, onPhase, onProgress, stop);
    AttemptOutcome outcome = co_await attempting;

    if (outcome.installedPath) {
        // The file is in place: that is a finished download, whatever control
        // landed while it was being installed.
        const QString path = *outcome.installedPath;
        if (m_services.installed)
            m_services.installed(id, path);
        const double duration = std::max(0.0, systemUptime() - startUptime);
        // Disk access stays off the main thread. A size that cannot be read counts as 0, and the
        // figures below fall back to other values.
        auto sizing = Async::runOnWorker([path] { return localFileSize(path); });
        const std::optional<qint64> measured = co_await sizing;
        const qint64 onDisk = measured.value_or(0);
        // The largest of disk size, expected size and received count. With no expected size, 700
        // bytes on disk and no higher progress, received, total and shown are all 700; with an
        // unreadable disk size and 1000 expected, all are 1000.
        qint64 bytes = std::max(onDisk, expected);
        if (const DownloadTask *task = findTask(id))
            bytes = std::max(bytes, task->bytesReceived);
        const qint64 total = expected > 0 ? expected : bytes;
        const qint64 shown = onDisk > 0 ? onDisk : bytes;
        QString sizeText;
        if (shown > 0) {
            sizeText = DownloadFormatters::sizeText(shown);
        } else {
            sizeText = file.formattedSize();
            if (sizeText == QLatin1String("--"))
                sizeText.clear();
        }
        m_services.store->remove(id);
        if (DownloadTask *task = findTask(id)) {
            task->status.state = DownloadTask::State::done;
            task->progress = 1.0;
            task->bytesReceived = bytes;
            task->totalBytes = total;
            task->speed = 0;
            task->eta = 0;
            task->localPath = path;
            task->phaseMessage.clear();
            task->resumeData.reset();
            publish();
        }
        if (m_services.notifyCompleted)
            m_services.notifyCompleted(file.name, sizeText);
        if (m_services.defaults)
            autoOpenDownloadedFile(path, *m_services.defaults, m_services.opener);
        addHistory(file, EntryStatus::completed, email, sizeText, path, duration, averageSpeed(bytes, duration));
        co_return FileStep::finished;
    }

    // An attempt with neither path nor error counts as cancelled, so no failure is shown for it.
    const PlatformError error = outcome.error.value_or(PlatformError::cancellation());
    // What a stopped stream kept: handed to the paused task's next run, or
    // thrown away with the run.
    auto keepOrDropResume = [this, id, &outcome](bool keep) {
        if (!outcome.resume)
            return;
        // Keeping needs a task to hold the record; if it has been removed, the code falls through
        // and deletes the partial file, which no task could resume.
        if (keep) {
            if (DownloadTask *task = findTask(id)) {
                task->resumeData = outcome.resume;
                return;
            }
        }
        // The path is copied because the deletion is not awaited and can outlast outcome.
        const QString partial = outcome.resume->partialPath;
        Async::runOnWorker([partial] { removeItemQuietly(partial); });
    };

    // Tested before cancellation: a pause stops the transfer too, and its error can look like a
    // cancel. The other order would delete the partial file and mark the task cancelled.
    if (isPaused()) {
        keepOrDropResume(true);
        co_return FileStep::finished;
    }
    // A stop may surface as a different error, such as a broken connection, so the token is asked
    // as well as the error.
    if (error.isTaskCancellation || stop.stop_requested() || isCancellationError(error)) {
        keepOrDropResume(false);
        settleCancelled();
        co_return FileStep::finished;
    }
    // From here on the attempt has failed, and what it kept is dropped: a further attempt gets no
    // partial file from this one.
    keepOrDropResume(false);
    // Returned before the retry rules and without touching the task, so the caller can decide
    // about the taken name. With replacing granted, the error goes through the ordinary rules.
    if (!replaceGranted && isDestinationTaken(error))
        co_return FileStep::destinationTaken;

    const bool checksumMismatch =
        SegmentedRadurevaVaror::is(error, SegmentedRadurevaVaror::Case::checksumMismatch);
    bool again = false;
    // The first checksum mismatch of a task earns an attempt even beyond the limit: at attempt 3
    // of 3 it still returns anotherAttempt. The id is remembered, so a second mismatch falls under
    // the ordinary limit.
    if (checksumMismatch && !m_checksumRetryGranted.contains(id)) {
        m_checksumRetryGranted.insert(id);
        again = true;
    } else {
        again = attempt < maxAttempts && mayRetry(error);
    }
    if (again) {
        if (DownloadTask *task = findTask(id)) {
            // The task stays marked failed, with the count in its text, until the next attempt
            // sets it to downloading.
            task->status = DownloadTask::Status::failed(
                QStringLiteral("Tentativa %1/%2 falhou — tentando novamente…").arg(attempt).arg(maxAttempts));
            task->phaseMessage = QStringLiteral("Tentando novamente");
            task->speed = 0;
            task->eta = 0;
            publish();
        }
        co_return FileStep::anotherAttempt;
    }

    // Lost connections and OneDrive share problems still settle as failures below, but send no
    // error report.
    if (!HandledErrorReporter::isConnectivityError(error) && !OneDriveShareError::isOneDriveShareError(error)
        && m_services.reportError) {
        const qint64 status = error.typeName == DownloadHTTPStatusError::typeName ? error.code : 0;
        QVariantMap context;
        context.insert(QStringLiteral("fileSize"), file.size.value_or(QStringLiteral("?")));
        context.insert(QStringLiteral("attempt"), attempt);
        context.insert(QStringLiteral("status"), status);
        // Untyped errors are named by their domain. An HTTP failure with code 404 ends the key in
        // :404:404, other errors end in their code and 0, so equal failures share a key.
        const QString type = error.typeName.isEmpty() ? error.domain : error.typeName;
        m_services.reportError(error, context,
                               QStringLiteral("drive_download:%1:%2:%3").arg(type).arg(error.code).arg(status));
    }
    settleFailed(id, file, email, radurevaVarorMessage(error));
    co_return FileStep::finished;
}

// Settles a failure for good. The task may be gone and the notifier unset, and both are then
// passed over, but the record is still removed and the history entry still asked for.
void DownloadManager::settleFailed(const QUuid &id, const DriveFile &file, const QString &email,
                                   const QString &message)
{
    m_services.store->remove(id);
    if (DownloadTask *task = findTask(id)) {
        task->status = DownloadTask::Status::failed(message);
        task->phaseMessage.clear();
        task->speed = 0;
        task->eta = 0;
        publish();
    }
    if (m_services.notifyFailed)
        m_services.notifyFailed(file.name, message);
    addHistory(file, EntryStatus::failed, email);
}

// Moves the bytes and reports back, leaving the task's state to downloadFile: the outcome carries
// an installed path or an error, and for a stopped stream perhaps a resume record. The order
// matters: the address is settled before the request is built, a missing size is asked for before
// the engine is chosen, and the single stream comes last because it is also the engine's fallback.
QCoro::Task<DownloadManager::AttemptOutcome>
DownloadManager::downloadAttempt(DriveFile file, std::optional<QString> accessToken, QString email,
                                 QString destinationFolder, std::optional<QString> localName,
                                 std::optional<DownloadResumeRecord> resumeData, QUuid taskID, qint64 expectedBytes,
                                 bool replaceGranted, std::function<void(const QString &)> onPhase,
                                 std::function<void(qint64, qint64)> onProgress, std::stop_token stop)
{
    auto failure = [](PlatformError error) {
        AttemptOutcome outcome;
        outcome.error = std::move(error);
        return outcome;
    };
    const bool direct = file.directDownloadURL.has_value();
    const bool native = isGoogleNativeMimeType(file.mimeType);

    // 1. Local name.
    QString name = file.name;
    if (localName)
        name = *localName;
    else if (!direct && native)
        name = file.name + QLatin1Char('.') + googleExportFormat(file.mimeType).fileExtension;
    // Fails before any request is made, and mayRetry then keeps it from being tried again. Direct
    // links skip the test.
    if (!direct && native && !DownloadExportError::hasGoogleExport(file.mimeType))
        co_return failure(DownloadExportError::notExportable(file.mimeType));

    // 3. Address. A share link of OneDrive is first turned into its download address.
    QString address;
    if (direct) {
        address = *file.directDownloadURL;
        // No value means the address is used as it stands; a value holds either the download
        // address or the error that ends the attempt.
        if (m_services.resolveOneDriveLink) {
            auto resolving = m_services.resolveOneDriveLink(address, stop);
            std::optional<DownloadResult<QString>> resolved = co_await resolving;
            if (stop.stop_requested())
                co_return failure(PlatformError::cancellation());
            if (resolved) {
                if (onPhase)
                    onPhase(QStringLiteral("Validando link"));
                if (!resolved->ok())
                    co_return failure(*resolved->error);
                address = *resolved->value;
            }
        }
    }
    // 4. The request; on a resumption too, so that it carries fresh credentials.
    DownloadResult<HttpRequest> built = buildFileDownloadRequest(file, address, accessToken);
    if (!built.ok())
        co_return failure(*built.error);
    HttpRequest request = *built.value;

    // 6. Destination.
    const QString destination = destinationFolder + QLatin1Char('/') + name;
    const ExistingDestination existing = replaceGranted ? ExistingDestination::replace : ExistingDestination::refuse;
    SharedDownloadSession &session = m_services.session ? *m_services.session : SharedDownloadSession::shared();
    const UserDefaults &defaults = *m_services.defaults;
    qint64 expected = expectedBytes;

    // 7. A direct link without a size is asked for one.
    std::optional<RangeDownloadInfo> rangeInfo;
    // A resumption skips this and the engine below: its partial file belongs to a single stream.
    if (!resumeData && direct && expected <= 0) {
        if (onPhase)
            onPhase(QStringLiteral("Validando servidor"));
        SharedDownloadSession *probeSession = &session;
        const UserDefaults *probeDefaults = &defaults;
        auto probing = Async::runOnWorker(
            [request, stop, probeSession, probeDefaults] {
                return probeRangeSupport(request, stop, *probeSession, *probeDefaults);
            },
            stop, &segmentStreamPool());
        std::optional<DownloadResult<RangeDownloadInfo>> probed = co_await probing;
        // A probe that answered after a control must not start the transfer.
        if (stop.stop_requested())
            co_return failure(PlatformError::cancellation());
        // A failed or unhelpful probe is not an error: expected stays at 0 or below and the file
        // takes the single stream.
        if (probed && probed->ok() && probed->value->isSupported && probed->value->totalBytes.value_or(0) > 0) {
            expected = *probed->value->totalBytes;
            if (onProgress)
                onProgress(0, expected);
            rangeInfo = *probed->value;
        }
    }

    // 8-9. Large files go to the segmented engine.
    if (!resumeData && expected >= segmentedThreshold && !native) {
        if (onPhase)
            onPhase(QStringLiteral("Baixando em partes"));
        SegmentedDownloadRequest segmented;
        segmented.file = file;
        segmented.request = request;
        segmented.destination = destination;
        segmented.totalBytes = expected;
        segmented.maxConcurrentSegments = transferPresetLimits(defaults).segmentsPerFile;
        segmented.rangeInfo = rangeInfo;
        // Drive files get a source of fresh tokens, as a long download can outlive the one in the
        // request; direct links get none.
        if (!direct && m_services.tokens && !email.isEmpty())
            segmented.accessTokenProvider = segmentTokenProvider(*m_services.tokens, email);
        segmented.onPhase = onPhase;
        segmented.onProgress = onProgress;
        segmented.existing = existing;
        segmented.rangeSession = m_services.rangeSession;
        segmented.probeSession = &session;
        segmented.defaults = &defaults;
        auto engine = downloadSegmented(std::move(segmented), stop);
        DownloadResult<QString> result = co_await engine;
        if (result.ok()) {
            AttemptOutcome outcome;
            outcome.installedPath = *result.value;
            co_return outcome;
        }
        const PlatformError &error = *result.error;
        // Missing range support is the one failure that goes on to the single stream; a stop or
        // any other error ends the attempt here.
        if (stop.stop_requested() || isCancellationError(error)
            || !SegmentedRadurevaVaror::is(error, SegmentedRadurevaVaror::Case::rangeUnsupported))
            co_return failure(error);
        if (m_services.breadcrumb)
            m_services.breadcrumb(QStringLiteral("Download segmentado sem suporte; usando modo normal"));
    }

    // 10. One stream, under a permit of the process-wide download semaphore.
    auto acquiring = acquireDownloadPermit(defaults, stop);
    AsyncSemaphore::Permit permit = co_await acquiring;
    if (!permit) {
        m_activeDownloadTasks.remove(taskID);
        co_return failure(PlatformError::cancellation());
    }
    // Marks the task as streaming from here until the permit is released; a file the engine has
    // finished does not get this far.
    m_activeDownloadTasks.insert(taskID);
    // Shared because streamed, and the callback in it, is copied into the worker's lambda: a plain
    // captured flag would be one per copy.
    auto phaseSent = std::make_shared<std::atomic<bool>>(false);
    const bool resuming = resumeData.has_value();
    SharedDownloadSession::DownloadRequest streamed;
    streamed.request = request;
    streamed.resume = std::move(resumeData);
    streamed.destination = destination;
    streamed.expectedTotalBytes = expected;
    streamed.existing = existing;
    streamed.onProgress = [onPhase, onProgress, phaseSent, resuming](qint64 received, qint64 total) {
        // exchange returns the old value, so the phase text goes out with the first progress
        // report and not again.
        if (!phaseSent->exchange(true) && onPhase)
            onPhase(resuming ? QStringLiteral("Retomando") : QStringLiteral("Baixando"));
        if (onProgress)
            onProgress(received, total);
    };
    SharedDownloadSession *streamSession = &session;
    // The stop token goes to download itself while runOnWorker gets an empty one, so a stopped
    // stream can still return what it kept for resuming.
    auto streaming = Async::runOnWorker(
        [streamSession, streamed, stop, expected, file] {
            SharedDownloadSession::DownloadOutcome outcome = streamSession->download(streamed, stop);
            if (outcome.installedPath) {
                // A file whose size fails the check loses its installed path, so downloadFile sees
                // a failure instead of a finished download.
                if (std::optional<PlatformError> invalid =
                        validateDownloadedSize(*outcome.installedPath, expected, file)) {
                    outcome.installedPath.reset();
                    outcome.error = *invalid;
                }
            }
            return outcome;
        },
        {}, &segmentStreamPool());
    std::optional<SharedDownloadSession::DownloadOutcome> finished = co_await streaming;
    // Released as soon as the stream ends, so a waiting download can start before this one is
    // settled.
    permit.release();
    m_activeDownloadTasks.remove(taskID);
    if (!finished)
        co_return failure(PlatformError::cancellation());
    AttemptOutcome outcome;
    outcome.installedPath = finished->installedPath;
    outcome.error = finished->error;
    outcome.resume = finished->resume;
    // Keeps the rule that an outcome without a path carries an error.
    if (!outcome.installedPath && !outcome.error)
        outcome.error = PlatformError::cancellation();
    co_return outcome;
}
