#include "downloads/engine/DirectRangeStreamSession.h"

#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadSessions.h"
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

bool exists(const QString &path)
{
    struct stat info {};
    return ::lstat(encodedPath(path).constData(), &info) == 0;
}

class ScopedFd {
public:
    explicit ScopedFd(int fd) : m_fd(fd) {}
    ~ScopedFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int close()
    {
        const int result = ::close(m_fd) == 0 ? 0 : errno;
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// Size of a file, or -1 when there is none; a link is not followed.
qint64 sizeOrMissing(const QString &path)
{
    struct stat info {};
    if (::lstat(encodedPath(path).constData(), &info) != 0)
        return -1;
    return static_cast<qint64>(info.st_size);
}

// The head's length as a fold record holds it: digits and a line break. A
// record cut short (no line break, or the zeros a power loss can leave) names
// nothing, and its append never began: it starts only once the record is synced.
std::optional<qint64> readFoldRecord(const QString &path)
{
    ScopedFd fd(::open(encodedPath(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    char buffer[32];
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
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
    ScopedFd fd(::open(encodedPath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return fileSystemError(errno, QStringLiteral("juntar partes do arquivo"));
    if (::write(fd.get(), text.constData(), static_cast<std::size_t>(text.size())) != text.size()
        || ::fsync(fd.get()) != 0)
        return fileSystemError(errno != 0 ? errno : EIO, QStringLiteral("juntar partes do arquivo"));
    if (const int error = fd.close())
        return fileSystemError(error, QStringLiteral("juntar partes do arquivo"));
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
        ScopedFd created(::open(encodedPath(staging).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (created.get() < 0)
            return fail(fileSystemError(errno, QStringLiteral("criar a parte")));
        sinkOptions.onWritten = stream.followStaging(staging);
    }
    auto sink = std::make_shared<StreamFileSink>(staging, sinkOptions);
    if (const int error = sink->prepare(0, true))
        return fail(fileSystemError(error, QStringLiteral("criar a parte")));

    HttpRequest request = std::move(stream.request);
    request.sink = sink;
    request.expectedRange = range;
    request.maxErrorBodyBytes = 0;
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
        if (sink->overflowed())
            return fail(SegmentedRadurevaVaror::invalidPartSize());
        if (error.code == UrlErrorCode::cannotWriteToFile || error.posixErrno != 0 || closeError != 0)
            return fail(error.toPlatformError());
        // Broken by the connection or a stop: what arrived is the start of the range.
        if (written > 0 && stream.interruptedPrefix && localFileSize(staging) == written) {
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
        return refuse(DownloadHTTPStatusError::failed(status, {}));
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
    if (localFileSize(received.staging) != received.length)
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
    if (!exists(interrupted)) {
        // A record without a prefix: the append ended, only its record was left.
        ::unlink(encodedPath(foldRecord).constData());
        return std::nullopt;
    }
    const qint64 headLength = sizeOrMissing(head);
    if (const std::optional<qint64> recorded = readFoldRecord(foldRecord)) {
        // An append cut short: the head goes back to its length before it, and
        // the record, which still names that length, covers the new append.
        if (headLength < *recorded) {
            // The head lost bytes the prefix was to follow: it has no place.
            ::unlink(encodedPath(interrupted).constData());
            ::unlink(encodedPath(foldRecord).constData());
            return std::nullopt;
        }
        if (headLength > *recorded && ::truncate(encodedPath(head).constData(), *recorded) != 0)
            return fileSystemError(errno, QStringLiteral("juntar partes do arquivo"));
    } else {
        ::unlink(encodedPath(foldRecord).constData());
        if (headLength < 0) {
            // One rename: the prefix is the head, at once or not at all.
            if (::rename(encodedPath(interrupted).constData(), encodedPath(head).constData()) != 0)
                return fileSystemError(errno, QStringLiteral("juntar partes do arquivo"));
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
    const qint64 size = localFileSize(head);
    if (size >= 0 && size < partLength)
        return DownloadResult<qint64>::success(size);
    ::unlink(encodedPath(head).constData());
    return DownloadResult<qint64>::success(0);
}

void SegmentPartFiles::removeSavedPrefix() const
{
    for (const QString &path : {head, interrupted, foldRecord})
        ::unlink(encodedPath(path).constData());
}

void SegmentPartFiles::removeAll() const
{
    for (const QString &path : {part, head, interrupted, tail, foldRecord})
        ::unlink(encodedPath(path).constData());
}

std::optional<PlatformError> appendFileContents(const QString &source, const QString &target)
{
    if (!exists(source))
        return std::nullopt;
    if (!exists(target)) {
        if (::rename(encodedPath(source).constData(), encodedPath(target).constData()) != 0)
            return fileSystemError(errno, QStringLiteral("juntar partes do arquivo"));
        return std::nullopt;
    }
    ScopedFd in(::open(encodedPath(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return fileSystemError(errno, QStringLiteral("ler uma parte do arquivo"));
    ScopedFd out(::open(encodedPath(target).constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (out.get() < 0)
        return fileSystemError(errno, QStringLiteral("gravar uma parte do arquivo"));
    std::vector<char> buffer(4 * 1024 * 1024);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fileSystemError(errno, QStringLiteral("ler uma parte do arquivo"));
        }
        if (got == 0)
            break;
        const char *data = buffer.data();
        ssize_t left = got;
        while (left > 0) {
            const ssize_t written = ::write(out.get(), data, static_cast<std::size_t>(left));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return fileSystemError(errno, QStringLiteral("gravar uma parte do arquivo"));
            }
            data += written;
            left -= written;
        }
    }
    if (::fsync(out.get()) != 0)
        return fileSystemError(errno, QStringLiteral("gravar uma parte do arquivo"));
    ::unlink(encodedPath(source).constData());
    if (const int error = out.close())
        return fileSystemError(error, QStringLiteral("gravar uma parte do arquivo"));
    return std::nullopt;
}
