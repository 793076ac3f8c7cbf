#include "downloads/engine/DirectRangeStreamSession.h"

#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/PartFolderFiles.h"
#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "downloads/engine/StreamFileSink.h"
#include "platform/http/HttpError.h"
#include "platform/transferio/FileInstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray encodedPath(const QString &path)
{
    return QFile::encodeName(path);
}

// Why a file of the part folder could not be opened for `step`.
PlatformError openError(const RegularFile::Opened &opened, const QString &step)
{
    if (opened.problem == RegularFile::Problem::missing || opened.problem == RegularFile::Problem::failed)
        return fileSystemError(opened.errorNumber != 0 ? opened.errorNumber : EIO, step);
    return PlatformError::posix(opened.errorNumber != 0 ? opened.errorNumber : EINVAL,
                                QStringLiteral("Não foi possível %1: %2.")
                                    .arg(step, RegularFile::describe(opened.problem, opened.errorNumber)));
}

const QString foldStep = QStringLiteral("juntar partes do arquivo");

// The head's length as a fold record holds it: digits and a line break. A
// record cut short (no line break, or the zeros a power loss can leave) names
// nothing, and its append never began: it starts only once the record is synced.
std::optional<qint64> readFoldRecord(const QString &path)
{
    const RegularFile::Opened fd = PartFolderFiles::open(path, O_RDONLY);
    if (!fd)
        return std::nullopt;
    char buffer[32];
    const ssize_t got = ::read(fd.fd.get(), buffer, sizeof buffer);
    if (got < 2 || buffer[got - 1] != '\n')
        return std::nullopt;
    qint64 length = 0;
    for (ssize_t i = 0; i < got - 1; ++i) {
        if (buffer[i] < '0' || buffer[i] > '9' || length > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::nullopt;
        length = length * 10 + (buffer[i] - '0');
    }
    return length;
}

std::optional<PlatformError> writeFoldRecord(const QString &path, qint64 headLength)
{
    const QByteArray text = QByteArray::number(headLength) + '\n';
    RegularFile::Opened opened = PartFolderFiles::open(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!opened)
        return openError(opened, foldStep);
    RegularFile::Descriptor &fd = opened.fd;
    if (::write(fd.get(), text.constData(), static_cast<std::size_t>(text.size())) != text.size()
        || ::fsync(fd.get()) != 0)
        return fileSystemError(errno != 0 ? errno : EIO, foldStep);
    if (const int error = fd.close())
        return fileSystemError(error, foldStep);
    syncContainingFolder(path);
    return std::nullopt;
}

}

DirectRangeStreamSession::DirectRangeStreamSession(HttpSessionConfig config, Options options)
    : m_http(std::make_unique<HttpSession>(std::move(config))), m_options(std::move(options))
{
}

DirectRangeStreamSession &DirectRangeStreamSession::shared()
{
    static DirectRangeStreamSession session(downloadSessionConfiguration(QStringLiteral("ranges")));
    return session;
}

QString DirectRangeStreamSession::stagingPathFor(const QString &destination)
{
    const QFileInfo info(destination);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".partial");
}

DownloadResult<QString> DirectRangeStreamSession::download(StreamRequest stream, std::stop_token stop)
{
    DownloadResult<ReceivedRange> received = receive(std::move(stream), std::move(stop));
    if (!received.ok())
        return DownloadResult<QString>::failure(*received.error);
    return settle(std::move(*received.value));
}

DownloadResult<DirectRangeStreamSession::ReceivedRange> DirectRangeStreamSession::receive(StreamRequest stream,
                                                                                          std::stop_token stop)
{
    using Result = DownloadResult<ReceivedRange>;
    const ExpectedHTTPRange range = stream.expectedRange;
    const qint64 length = range.end - range.start + 1;
    const QString staging = stagingPathFor(stream.destination);
    const auto fail = [&](PlatformError error) {
        ::unlink(encodedPath(staging).constData());
        return Result::failure(std::move(error));
    };

    errno = 0;
    if (!QDir().mkpath(QFileInfo(staging).absolutePath()))
        return Result::failure(fileSystemError(errno != 0 ? errno : EACCES, QStringLiteral("criar a pasta das partes")));
    StreamFileSink::Options sinkOptions;
    sinkOptions.maxBytes = length;
    sinkOptions.write = m_options.diskWrite;
    if (stream.followStaging) {
        // The follower opens the file, so it must exist before the first byte.
        const RegularFile::Opened created = PartFolderFiles::open(staging, O_WRONLY | O_CREAT | O_EXCL);
        if (!created)
            return fail(openError(created, QStringLiteral("criar a parte")));
        sinkOptions.onWritten = stream.followStaging(staging);
    }
    auto sink = std::make_shared<StreamFileSink>(staging, sinkOptions);
    if (const int error = sink->prepare(0, true))
        return fail(fileSystemError(error, QStringLiteral("criar a parte")));

    HttpRequest request = std::move(stream.request);
    request.sink = sink;
    request.expectedRange = range;
    // Only an error's beginning is read: enough for the API's reason (a refused
    // key), never a large page once per connection.
    request.maxErrorBodyBytes = 4096;
    const ProgressCallback onProgress = stream.onProgress;
    request.onReceiveProgress = [onProgress, length](std::int64_t received, std::int64_t) {
        if (onProgress)
            onProgress(received, length);
    };
    if (onProgress)
        onProgress(0, length);

    const HttpResult result = m_http->perform(std::move(request), stop);
    const qint64 written = sink->bytesTaken();

    if (result.error) {
        // What a broken stream kept is the next attempt's prefix: it is synced
        // before it takes that name.
        const int closeError = sink->syncAndClose();
        const HttpError &error = *result.error;
        if (error.headRejection) {
            if (error.headRejection->reason == HttpHeadRejection::Reason::unexpectedStatus)
                return fail(DownloadHTTPStatusError::failed(error.headRejection->status, {}));
            return fail(rangeRejectionError(*error.headRejection, range));
        }
        // A range that brought more than its length did not come short.
        if (sink->overflowed())
            return fail(DownloadValidationError::moreThanAnnounced(length));
        if (error.code == UrlErrorCode::cannotWriteToFile || error.posixErrno != 0 || closeError != 0)
            return fail(error.toPlatformError());
        // Broken by the connection or a stop: what arrived is the start of the range.
        if (written > 0 && stream.interruptedPrefix && PartFolderFiles::sizeOrMissing(staging) == written) {
            ::unlink(encodedPath(*stream.interruptedPrefix).constData());
            ::rename(encodedPath(staging).constData(), encodedPath(*stream.interruptedPrefix).constData());
        }
        return fail(error.toPlatformError());
    }
    const auto refuse = [&](PlatformError error) {
        (void)sink->syncAndClose();
        return fail(std::move(error));
    };
    const int status = result.response.status;
    if (status < 200 || status >= 300)
        return refuse(DownloadHTTPStatusError::failedWithoutDetail(status, result.response.body));
    if (const int writeError = sink->writeError())
        return refuse(HttpError::make(UrlErrorCode::cannotWriteToFile, writeError).toPlatformError());
    if (written != length)
        return refuse(SegmentedRadurevaVaror::invalidPartSize());
    // A complete range is not handed over after a stop.
    if (stop.stop_requested())
        return refuse(PlatformError::cancellation());
    if (onProgress)
        onProgress(written, written);
    return Result::success(ReceivedRange{staging, stream.destination, sink, length});
}

DownloadResult<QString> DirectRangeStreamSession::settle(ReceivedRange received)
{
    using Result = DownloadResult<QString>;
    const auto fail = [&](PlatformError error) {
        ::unlink(encodedPath(received.staging).constData());
        return Result::failure(std::move(error));
    };
    if (const int closeError = received.sink->syncAndClose())
        return fail(HttpError::make(UrlErrorCode::cannotWriteToFile, closeError).toPlatformError());
    received.sink.reset();
    if (PartFolderFiles::sizeOrMissing(received.staging) != received.length)
        return fail(SegmentedRadurevaVaror::invalidPartSize());
    if (::rename(encodedPath(received.staging).constData(), encodedPath(received.destination).constData()) != 0)
        return fail(fileSystemError(errno, QStringLiteral("guardar a parte")));
    relaxOwnerOnlyPermissions(received.destination);
    applyDownloadQuarantine(received.destination);
    return Result::success(received.destination);
}

SegmentPartFiles SegmentPartFiles::forPart(const QString &partPath)
{
    return {partPath, partPath + QStringLiteral(".head"), partPath + QStringLiteral(".interrupted"),
            partPath + QStringLiteral(".tail"), partPath + QStringLiteral(".fold")};
}

std::optional<PlatformError> SegmentPartFiles::appendInterruptedToHead() const
{
    // A head or a fold record that was something else than a regular file gives
    // no place to the prefix: its bytes would follow bytes that are gone, or
    // land twice.
    const PartFolderFiles::Entry headFile = PartFolderFiles::look(head);
    const PartFolderFiles::Entry record = PartFolderFiles::look(foldRecord);
    if (headFile.discarded || record.discarded) {
        removeSavedPrefix();
        return std::nullopt;
    }
    if (!PartFolderFiles::look(interrupted).present) {
        // A record without a prefix: the append ended, only its record was left.
        ::unlink(encodedPath(foldRecord).constData());
        return std::nullopt;
    }
    const qint64 headLength = headFile.size;
    if (const std::optional<qint64> recorded = readFoldRecord(foldRecord)) {
        // An append cut short: the head goes back to its length before it, and
        // the record, which still names that length, covers the new append.
        if (headLength < *recorded) {
            // The head lost bytes the prefix was to follow: it has no place.
            ::unlink(encodedPath(interrupted).constData());
            ::unlink(encodedPath(foldRecord).constData());
            return std::nullopt;
        }
        if (headLength > *recorded) {
            const RegularFile::Opened cut = PartFolderFiles::open(head, O_WRONLY);
            if (!cut)
                return openError(cut, foldStep);
            if (::ftruncate(cut.fd.get(), *recorded) != 0)
                return fileSystemError(errno, foldStep);
        }
    } else {
        ::unlink(encodedPath(foldRecord).constData());
        if (headLength < 0) {
            // One rename: the prefix is the head, at once or not at all.
            if (::rename(encodedPath(interrupted).constData(), encodedPath(head).constData()) != 0)
                return fileSystemError(errno, foldStep);
            return std::nullopt;
        }
        if (auto error = writeFoldRecord(foldRecord, headLength)) {
            ::unlink(encodedPath(foldRecord).constData());
            return error;
        }
    }
    // The record stays when this fails: the next fold cuts the head back.
    if (auto error = appendFileContents(interrupted, head))
        return error;
    // The prefix's removal reaches the disk before the record's.
    syncContainingFolder(head);
    ::unlink(encodedPath(foldRecord).constData());
    return std::nullopt;
}

DownloadResult<qint64> SegmentPartFiles::foldInterruptedIntoHead(qint64 partLength) const
{
    if (auto error = appendInterruptedToHead())
        return DownloadResult<qint64>::failure(*error);
    const qint64 size = PartFolderFiles::sizeOrMissing(head);
    if (size >= 0 && size < partLength)
        return DownloadResult<qint64>::success(size);
    removeItemQuietly(head);
    return DownloadResult<qint64>::success(0);
}

void SegmentPartFiles::removeSavedPrefix() const
{
    for (const QString &path : {head, interrupted, foldRecord})
        removeItemQuietly(path);
}

void SegmentPartFiles::removeAll() const
{
    for (const QString &path : {part, head, interrupted, tail, foldRecord})
        removeItemQuietly(path);
}

std::optional<PlatformError> appendFileContents(const QString &source, const QString &target)
{
    const QString readStep = QStringLiteral("ler uma parte do arquivo");
    const QString writeStep = QStringLiteral("gravar uma parte do arquivo");
    const PartFolderFiles::Entry targetFile = PartFolderFiles::look(target);
    RegularFile::Opened in = PartFolderFiles::open(source, O_RDONLY);
    if (!in) {
        // No source (or none that can be trusted): nothing to append.
        if (in.problem != RegularFile::Problem::failed)
            return std::nullopt;
        return openError(in, readStep);
    }
    // What the source continues is gone: it cannot be put anywhere.
    if (targetFile.discarded)
        return SegmentedRadurevaVaror::invalidPartSize();
    if (!targetFile.present) {
        if (::rename(encodedPath(source).constData(), encodedPath(target).constData()) != 0)
            return fileSystemError(errno, foldStep);
        return std::nullopt;
    }
    RegularFile::Opened out = PartFolderFiles::open(target, O_WRONLY | O_APPEND);
    if (!out)
        return openError(out, writeStep);
    std::vector<char> buffer(4 * 1024 * 1024);
    for (;;) {
        const ssize_t got = ::read(in.fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fileSystemError(errno, readStep);
        }
        if (got == 0)
            break;
        const char *data = buffer.data();
        ssize_t left = got;
        while (left > 0) {
            const ssize_t written = ::write(out.fd.get(), data, static_cast<std::size_t>(left));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return fileSystemError(errno, writeStep);
            }
            data += written;
            left -= written;
        }
    }
    if (::fsync(out.fd.get()) != 0)
        return fileSystemError(errno, writeStep);
    ::unlink(encodedPath(source).constData());
    if (const int error = out.fd.close())
        return fileSystemError(error, writeStep);
    return std::nullopt;
}
