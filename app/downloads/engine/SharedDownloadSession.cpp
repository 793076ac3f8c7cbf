/*
 * Downloads whole files and probes servers for range support over one HttpSession. A download
 * either streams through a StreamFileSink into a hidden file beside the destination or, when small
 * and of known size, is collected in memory and written there afterwards; both ways end in
 * installDownloadedFile. For a stream, the response head decides whether bytes are appended to a
 * kept partial file or start at 0. Once the request ends, the sink is closed first, and only then
 * is the file installed, kept with a resume record, or removed.
 */
#include "downloads/engine/SharedDownloadSession.h"

#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "downloads/engine/StreamFileSink.h"
#include "downloads/engine/TransferPresets.h"
#include "platform/RegularFile.h"
#include "platform/http/HttpError.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace {

// If-Range needs a validator that promises identical bytes. A tag such as W/"abc" promises only
// equivalent content, so it is turned down here and the modification date is tried in its place.
bool isStrongEntityTag(const QByteArray &tag)
{
    return !tag.isEmpty() && !tag.startsWith("W/");
}

// Whether the bytes kept for a resume are exactly those the stream delivered, in
// a regular file of this user with no other name: a link, symbolic or hard,
// planted at the name is never resumed into.
bool partialMatches(const QString &path, qint64 expected)
{
    // An expected size of 0 never matches: with no bytes kept there is nothing to resume.
    const RegularFile::Opened kept = RegularFile::inspect(path, RegularFile::Links::refuseAny);
    return expected > 0 && kept && kept.size == expected;
}

}

// Start 0, end 99 and total 1000 give "bytes 0-99/1000", the form of a Content-Range header, so
// expected and received values can be compared by eye in the error text.
QString expectedRangeText(const ExpectedHTTPRange &range)
{
    return QStringLiteral("bytes %1-%2/%3").arg(range.start).arg(range.end).arg(range.total);
}

PlatformError rangeRejectionError(const HttpHeadRejection &rejection, const ExpectedHTTPRange &expected)
{
    // The reasons about the range itself return at once. Only refusedByCaller leaves the switch,
    // to hand back the caller's own error unchanged, or a general bad-response error if none was
    // attached.
    switch (rejection.reason) {
    case HttpHeadRejection::Reason::rangeIgnored:
        return SegmentedRadurevaVaror::rangeUnsupported();
    case HttpHeadRejection::Reason::missingContentRange:
        return SegmentedRadurevaVaror::invalidContentRange(expectedRangeText(expected), QStringLiteral("ausente"));
    case HttpHeadRejection::Reason::wrongContentRange:
        return SegmentedRadurevaVaror::invalidContentRange(
            expectedRangeText(expected),
            rejection.contentRange ? QString::fromLatin1(*rejection.contentRange) : QStringLiteral("ausente"));
    case HttpHeadRejection::Reason::unexpectedStatus:
        return SegmentedRadurevaVaror::invalidContentRange(expectedRangeText(expected),
                                                           QStringLiteral("HTTP %1").arg(rejection.status));
    case HttpHeadRejection::Reason::refusedByCaller:
        break;
    }
    if (rejection.callerError)
        return *rejection.callerError;
    return HttpError::make(UrlErrorCode::badServerResponse).toPlatformError();
}

SharedDownloadSession::SharedDownloadSession(HttpSessionConfig config, Options options)
    : m_http(std::make_unique<HttpSession>(std::move(config))), m_options(std::move(options))
{
}

SharedDownloadSession &SharedDownloadSession::shared()
{
    // Built on the first call and shared by later ones; the language makes this initialisation
    // happen once even when several threads arrive together.
    static SharedDownloadSession session(downloadSessionConfiguration(QStringLiteral("downloads")));
    return session;
}

SharedDownloadSession::DownloadOutcome SharedDownloadSession::download(DownloadRequest in, std::stop_token stop)
{
    DownloadOutcome outcome;
    // A resume record alone is enough, since it carries its own address. The later reads of
    // in.request without a test rely on this check.
    if (!in.request && !in.resume) {
        outcome.error = HttpError::make(UrlErrorCode::badURL).toPlatformError();
        return outcome;
    }
    // An expected size of 5000 with inMemoryUpTo at 65536 goes to memory. With the default limit
    // of 0 the two size tests cannot both hold, so the download is streamed.
    if (!in.resume && !in.expectedRange && in.expectedTotalBytes > 0 && in.expectedTotalBytes <= in.inMemoryUpTo)
        return downloadInMemory(std::move(in), std::move(stop));
    ActiveDownloadTaskBox box;
    // Declared after the box, so it is destroyed before it: its destructor waits for a callback
    // running on another thread, which therefore cannot touch a dead box. If the stop was
    // requested earlier, the box is cancelled right here.
    std::stop_callback cancelOnStop(stop, [&box] { box.cancel(); });

    const QString folder = QFileInfo(in.destination).absolutePath();
    if (!QDir().mkpath(folder)) {
        outcome.error = fileSystemError(errno != 0 ? errno : EACCES, QStringLiteral("criar a pasta de destino"));
        return outcome;
    }
    HttpRequest request = in.request.value_or(HttpRequest{});
    qint64 resumeFrom = 0;
    QString partial;
    if (in.resume) {
        request.url = in.resume->url;
        const DownloadResumeRecord &record = *in.resume;
        // The record's path is used, or deleted below, only if it lies directly in the
        // destination's folder and bears the incoming prefix. A record pointing elsewhere leads to
        // a fresh download and its file is left alone.
        const bool inFolder = QFileInfo(record.partialPath).absolutePath() == folder
            && QFileInfo(record.partialPath).fileName().startsWith(QLatin1String(".kovi-incoming-"));
        // A strong entity tag is preferred and the modification date is second choice. With
        // neither, the server could not be asked whether the file is still the same, and joining
        // old and new bytes might mix two versions.
        std::optional<QByteArray> validator;
        if (record.entityTag && isStrongEntityTag(*record.entityTag))
            validator = record.entityTag;
        else if (record.lastModified)
            validator = record.lastModified;
        if (inFolder && validator && partialMatches(record.partialPath, record.bytes) && !in.expectedRange) {
            partial = record.partialPath;
            resumeFrom = record.bytes;
            // With 400 bytes kept this asks for "bytes=400-", the first byte not yet on disk.
            // If-Range makes the server send that rest only while the validator still holds, and
            // the whole file otherwise.
            request.headers.set("Range", "bytes=" + QByteArray::number(resumeFrom) + '-');
            request.headers.set("If-Range", *validator);
        } else if (inFolder) {
            // The partial file cannot be continued, so it goes now; the new download writes under
            // another name and would leave it behind.
            removeItemQuietly(record.partialPath);
        }
    }
    if (partial.isEmpty())
        partial = folder + QStringLiteral("/.kovi-incoming-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();

    StreamFileSink::Options sinkOptions;
    sinkOptions.write = m_options.diskWrite;
    // Shared with the request, which is moved into perform below. This second owner keeps the sink
    // alive for syncAndClose and bytesTaken after the request is gone.
    auto sink = std::make_shared<StreamFileSink>(partial, sinkOptions);
    request.sink = sink;
    request.expectedRange = in.expectedRange;
    request.maxErrorBodyBytes = 4096;

    // Written on the network thread at the head, read there by progress and here
    // once the request completed.
    // Until a head says otherwise, the file holds what the record kept, so a
    // request that fails before any answer loses none of it.
    qint64 base = resumeFrom;
    int prepareError = 0;
    // Starting from the record's validators lets a resumed request that fails before any head give
    // back an equivalent record. A successful head replaces both, even with nothing if the server
    // names none.
    std::optional<QByteArray> entityTag = resumeFrom > 0 ? in.resume->entityTag : std::nullopt;
    std::optional<QByteArray> lastModified = resumeFrom > 0 ? in.resume->lastModified : std::nullopt;
    request.onResponseHead = [&](const HttpResponseHead &head) -> HttpHeadVerdict {
        // The sink stays unprepared for an error status, so a kept partial file is neither opened
        // nor emptied by it. The error's text is taken from the response body later.
        if (head.status < 200 || head.status >= 300)
            return HttpHeadVerdict::proceed();
        entityTag = head.headers.value("ETag");
        lastModified = head.headers.value("Last-Modified");
        bool append = false;
        if (resumeFrom > 0 && head.status == 206) {
            const QByteArray value = head.headers.valueOr("Content-Range");
            const std::optional<ContentRange> range = parseContentRange(value);
            // The start must be the offset asked for: with 400 bytes kept, "bytes 400-999/1000" is
            // accepted, while a range starting at 0 would be appended in the wrong place.
            if (!range || range->start != resumeFrom) {
                return HttpHeadVerdict::reject(HttpHeadRejection::byCaller(SegmentedRadurevaVaror::invalidContentRange(
                    QStringLiteral("bytes %1-").arg(resumeFrom),
                    value.isEmpty() ? QStringLiteral("ausente") : QString::fromLatin1(value))));
            }
            append = true;
        }
        // A 200 to a resumed request is the whole file again (it changed, or the
        // server ignores ranges): start over.
        base = append ? resumeFrom : 0;
        // Opening waits until now because only the head tells whether to append at resumeFrom or
        // to empty the file and begin at 0.
        prepareError = sink->prepare(base, !append);
        if (prepareError != 0)
            return HttpHeadVerdict::reject(
                HttpHeadRejection::byCaller(fileSystemError(prepareError, QStringLiteral("gravar o download"))));
        return HttpHeadVerdict::proceed();
    };
    const ProgressCallback onProgress = in.onProgress;
    const qint64 expectedTotal = in.expectedTotalBytes;
    request.onReceiveProgress = [&base, onProgress, expectedTotal](std::int64_t received, std::int64_t expected) {
        // The session counts only this response's body. With base 400, 100 bytes received of 600
        // are reported as 500 of 1000; if the response gives no length, the caller's expected
        // total stands in.
        if (onProgress)
            onProgress(base + received, expected > 0 ? base + expected : expectedTotal);
    };
    // This first report runs on the calling thread, before the request starts, so a resumed
    // download shows its kept bytes at once.
    if (onProgress)
        onProgress(resumeFrom, expectedTotal);

    const HttpResult result = m_http->perform(std::move(request), stop);
    // Must come before the size check and the installation below: until the queued writes are
    // finished, the file may be shorter than the number of bytes taken.
    const int closeError = sink->syncAndClose(in.durability);

    if (result.error) {
        const HttpError &error = *result.error;
        if (error.headRejection && in.expectedRange)
            outcome.error = rangeRejectionError(*error.headRejection, *in.expectedRange);
        else
            outcome.error = error.toPlatformError();
        // A stream that stopped in its body keeps its bytes when a validator lets
        // the rest be asked for later; a refused head or a failed disk keeps none.
        const bool transportStop = !error.headRejection && error.posixErrno == 0
            && error.code != UrlErrorCode::cannotWriteToFile && closeError == 0;
        // Base 400 plus 100 bytes taken makes 500, and partialMatches then demands a file of just
        // that size. A request that failed before its head took none, so a resumed one keeps its
        // earlier count and a fresh one gets 0, which is never kept.
        const qint64 kept = base + sink->bytesTaken();
        // The same choice as when a record is read, so a record is issued only if its validator
        // can be used for If-Range next time.
        const std::optional<QByteArray> validator =
            entityTag && isStrongEntityTag(*entityTag) ? entityTag : lastModified;
        if (transportStop && validator && !in.expectedRange && partialMatches(partial, kept)) {
            // The address asked for, not where a redirect led: a share link's
            // storage address may expire, the link itself does not.
            outcome.resume = DownloadResumeRecord{in.resume ? in.resume->url : in.request->url, partial, kept,
                                                  entityTag, lastModified};
        } else {
            removeItemQuietly(partial);
        }
        return outcome;
    }
    const int status = result.response.status;
    if (status < 200 || status >= 300) {
        removeItemQuietly(partial);
        outcome.error = DownloadHTTPStatusError::failed(status, textPrefix(result.response.body, 4096));
        return outcome;
    }
    // The response was complete, but a write, the sync or the close failed, so the file's content
    // cannot be relied on and nothing is installed.
    if (closeError != 0) {
        removeItemQuietly(partial);
        outcome.error = HttpError::make(UrlErrorCode::cannotWriteToFile, closeError).toPlatformError();
        return outcome;
    }
    DownloadResult<QString> installed =
        installDownloadedFile(partial, in.destination, in.expectedTotalBytes, box, in.onProgress, in.existing,
                              in.durability);
    if (!installed.ok())
        outcome.error = installed.error;
    else
        outcome.installedPath = installed.value;
    return outcome;
}

// Called by download only when a request is present and there is neither a resume record nor an
// expected range, which is why the request is read without a test. The folder and file are made
// after the whole body has arrived with a success status, so a failed request leaves nothing on
// disk, and the outcome never carries a resume record.
SharedDownloadSession::DownloadOutcome SharedDownloadSession::downloadInMemory(DownloadRequest in, std::stop_token stop)
{
    DownloadOutcome outcome;
    ActiveDownloadTaskBox box;
    std::stop_callback cancelOnStop(stop, [&box] { box.cancel(); });
    HttpRequest request = *in.request;
    // A body larger than announced is refused as soon as it passes the limit;
    // it ends as the size mismatch the file would have shown.
    request.maxMemoryBodyBytes = in.inMemoryUpTo;
    request.maxErrorBodyBytes = 4096;
    const ProgressCallback onProgress = in.onProgress;
    const qint64 expectedTotal = in.expectedTotalBytes;
    request.onReceiveProgress = [onProgress, expectedTotal](std::int64_t received, std::int64_t expected) {
        if (onProgress)
            onProgress(received, expected > 0 ? expected : expectedTotal);
    };
    if (onProgress)
        onProgress(0, expectedTotal);
    HttpResult result = m_http->perform(std::move(request), stop);
    if (result.error) {
        // The memory limit's own error is turned into the download's "more than announced"
        // failure, so callers see a size problem and not a transport one.
        if (result.error->code == UrlErrorCode::dataLengthExceedsMaximum)
            outcome.error = DownloadValidationError::moreThanAnnounced(expectedTotal);
        else
            outcome.error = result.error->toPlatformError();
        return outcome;
    }
    const int status = result.response.status;
    if (status < 200 || status >= 300) {
        outcome.error = DownloadHTTPStatusError::failed(status, textPrefix(result.response.body, 4096));
        return outcome;
    }
    const QString folder = QFileInfo(in.destination).absolutePath();
    if (!QDir().mkpath(folder)) {
        outcome.error = fileSystemError(errno != 0 ? errno : EACCES, QStringLiteral("criar a pasta de destino"));
        return outcome;
    }
    const QString incoming =
        folder + QStringLiteral("/.kovi-incoming-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The body goes under a hidden name first and reaches the destination through
    // installDownloadedFile, as in the streamed path, so the same rules for an existing file
    // apply.
    if (const int error = writeNewFile(incoming, result.response.body, in.durability)) {
        outcome.error = HttpError::make(UrlErrorCode::cannotWriteToFile, error).toPlatformError();
        return outcome;
    }
    DownloadResult<QString> installed = installDownloadedFile(incoming, in.destination, in.expectedTotalBytes, box,
                                                              in.onProgress, in.existing, in.durability);
    if (!installed.ok())
        outcome.error = installed.error;
    else
        outcome.installedPath = installed.value;
    return outcome;
}

// Three results need telling apart: supported, with the total and validators; a success with
// isSupported false, for a plain 200 or a cancelled request; and a failure for other errors,
// statuses or a malformed range.
DownloadResult<RangeDownloadInfo> SharedDownloadSession::rangeInfo(HttpRequest request, std::stop_token stop)
{
    using Result = DownloadResult<RangeDownloadInfo>;
    request.sink.reset();
    // A success is answered from its head; an error's beginning is read for its
    // text (a refused key).
    request.maxErrorBodyBytes = 4096;
    // True lets the body be read and false ends the exchange at the head. A server that ignores
    // the range and answers 200 with a huge file therefore costs no transfer of it.
    request.onResponseHead = [](const HttpResponseHead &head) {
        return HttpHeadVerdict(head.status < 200 || head.status > 299);
    };
    const HttpResult result = m_http->perform(std::move(request), stop);
    if (result.error) {
        // A probe that was cancelled, or ended without an answer, only says "no".
        if (result.error->isCancellation())
            return Result::success({});
        return Result::failure(result.error->toPlatformError());
    }
    const HttpResponse &response = result.response;
    if (response.status == 0)
        return Result::failure(HttpError::make(UrlErrorCode::badServerResponse).toPlatformError());
    if (response.status == 206) {
        const std::optional<QByteArray> value = response.headers.value("Content-Range");
        const std::optional<ContentRange> range = value ? parseContentRange(*value) : std::nullopt;
        // The probe asks for byte 0 alone, so only a range of 0-0 is accepted; "bytes 0-0/1048576"
        // yields a total of 1048576. A 206 with another range is a failure, not a "no".
        if (!range || range->start != 0 || range->end != 0)
            return Result::failure(SegmentedRadurevaVaror::invalidContentRange(
                QStringLiteral("bytes 0-0/total"), value ? QString::fromLatin1(*value) : QStringLiteral("ausente")));
        RangeDownloadInfo info;
        info.isSupported = true;
        info.totalBytes = range->total;
        if (auto tag = response.headers.value("ETag"))
            info.entityTag = QString::fromLatin1(*tag);
        if (auto modified = response.headers.value("Last-Modified"))
            info.lastModified = QString::fromLatin1(*modified);
        return Result::success(info);
    }
    // A 200 means the range was ignored: the default info, with isSupported false, lets the caller
    // choose a download in one piece.
    if (response.status == 200)
        return Result::success({});
    return Result::failure(DownloadHTTPStatusError::failedWithoutDetail(response.status, response.body));
}

DownloadResult<RangeDownloadInfo> probeRangeSupport(HttpRequest request, std::stop_token stop,
                                                    SharedDownloadSession &session, const UserDefaults &defaults)
{
    request.headers.set("Range", "bytes=0-0");
    // Without identity the server might compress the answer, and the total in Content-Range would
    // then count compressed bytes, not the file's.
    request.headers.set("Accept-Encoding", "identity");
    request.idleTimeout = std::chrono::seconds(60);
    // The permit is a local, so it is held until rangeInfo has returned. A stop during this wait
    // gives a cancellation failure, whereas a stop during the request itself gives "not
    // supported".
    AsyncSemaphore::Permit permit = acquireDownloadPermitBlocking(defaults, stop);
    if (!permit)
        return DownloadResult<RangeDownloadInfo>::failure(PlatformError::cancellation());
    return session.rangeInfo(std::move(request), stop);
}
