/*
 * Builds the identity by which an upload recognises its local file: size, modification time and a
 * SHA-256 over the size and up to three samples, so the cost does not grow with the file. The
 * attributes are read by path before and after the sampling, and an identity comes out only when
 * both looks agree. The synchronous fingerprint does blocking file access on the calling thread;
 * the coroutine runs that same function on a worker. Failures come back as values, with errno
 * turned into a readable text.
 */
#include "uploads/protocol/LocalFileIdentityReader.h"

#include "foundation/concurrency/RunOn.h"
#include "platform/Sha256Digest.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace LocalFileIdentityReader {

namespace {

PlatformError fileError(int errnoValue)
{
    return PlatformError::posix(errnoValue, fileErrorText(errnoValue));
}

// Nanoseconds since 1970 of a time stamp; dates beyond what 64 bits hold (before
// 1677 or after 2262) are pinned to the nearest end.
qint64 nanosecondsOf(const timespec &time)
{
    qint64 nanoseconds = 0;
    // The product and the sum are checked separately, as either can overflow: 2 s and 5 ns give
    // 2000000005, while 10000000000 s already exceeds the range and yields the maximum.
    if (__builtin_mul_overflow(static_cast<qint64>(time.tv_sec), qint64(1000000000), &nanoseconds)
        || __builtin_add_overflow(nanoseconds, static_cast<qint64>(time.tv_nsec), &nanoseconds))
        return time.tv_sec < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return nanoseconds;
}

// Reads up to `count` bytes at `offset`, as one sample: short only at the end.
qint64 readSample(int fd, qint64 offset, char *into, qint64 count, int &errnoValue)
{
    qint64 done = 0;
    while (done < count) {
        // pread may return fewer bytes than asked, so the loop continues from what it has; the
        // explicit offset leaves the descriptor's own position alone.
        const ssize_t got = ::pread(fd, into + done, static_cast<size_t>(count - done), offset + done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            errnoValue = errno;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

}

QString fileErrorText(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("O arquivo não existe mais.");
    case EACCES:
    case EPERM:
        return QStringLiteral("Sem permissão para ler o arquivo.");
    // Also reached without a failed system call: localFileAttributes passes EISDIR itself when
    // stat succeeds on a directory.
    case EISDIR:
        return QStringLiteral("O item é uma pasta, não um arquivo.");
    default:
        break;
    }
    return QStringLiteral("Não foi possível ler o arquivo.");
}

UploadOutcome<Attributes> localFileAttributes(const QString &path)
{
    struct stat status {};
    // stat follows symbolic links, so a link is judged by its target.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return fileError(errno);
    if (S_ISDIR(status.st_mode))
        return fileError(EISDIR);
    if (!S_ISREG(status.st_mode))
        return UploadError::make(UploadError::Case::localReadFailed); // a device or pipe has no size to send
    return Attributes{static_cast<qint64>(status.st_size), nanosecondsOf(status.st_mtim)};
}

std::vector<qint64> sampleOffsets(qint64 size)
{
    // With a sample length L, a file of 10L bytes gives 0, 4.5L and 9L. A file no longer than L
    // gives 0 three times, which collapses to one sample below.
    const qint64 middle = size < sampleLength + 2 ? 0 : size / 2 - sampleLength / 2;
    const qint64 tail = std::max<qint64>(0, size - sampleLength);
    std::vector<qint64> offsets{0, middle, tail};
    // std::unique drops only equal neighbours, hence the sort first.
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

UploadOutcome<LocalFileIdentity> computeQuickFingerprint(const QString &path,
                                                         const std::optional<ConfirmedSource> &confirmed)
{
    RegularFile::Descriptor file;
    if (confirmed) {
        auto opened = confirmed->open();
        if (!opened)
            return opened.failure();
        file = opened.take();
    }
    auto before = localFileAttributes(path);
    if (!before)
        return before.failure();
    const qint64 size = before.value().size;
    // O_NONBLOCK keeps the open from hanging should the path have become a pipe since the look
    // above.
    if (!file.valid())
        file = RegularFile::Descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid())
        return fileError(errno);
    const int fd = file.get();

    Sha256Digest digest;
    digest.addData(QByteArrayLiteral("size:") + QByteArray::number(size) + '|');
    QByteArray sample(static_cast<qsizetype>(sampleLength), Qt::Uninitialized);
    for (const qint64 offset : sampleOffsets(size)) {
        // An empty file wants 0 bytes: nothing is read, but its size, offset and count still enter
        // the digest.
        const qint64 wanted = std::clamp<qint64>(size - offset, 0, sampleLength);
        int errnoValue = 0;
        const qint64 got = wanted > 0 ? readSample(fd, offset, sample.data(), wanted, errnoValue) : 0;
        if (got < 0)
            return fileError(errnoValue);
        digest.addData(QByteArrayLiteral("offset:") + QByteArray::number(offset) + "|count:" + QByteArray::number(got)
                       + '|');
        digest.addData(QByteArrayView(sample.constData(), got));
    }

    auto after = localFileAttributes(path);
    if (!after)
        return after.failure();
    // A write between two samples could mix old and new bytes in one digest, so a differing size
    // or time discards the result.
    if (after.value().size != size
        || after.value().modificationTimeNanoseconds != before.value().modificationTimeNanoseconds)
        return UploadError::make(UploadError::Case::localFileChanged);
    return LocalFileIdentity{size, before.value().modificationTimeNanoseconds,
                             digest.hexResult()};
}

QCoro::Task<UploadOutcome<LocalFileIdentity>> localFileIdentity(QString path, std::optional<ConfirmedSource> confirmed)
{
    // Named, not a temporary: g++ 12 destroys a temporary lambda of a co_await
    // expression twice.
    auto compute = [path, confirmed] { return computeQuickFingerprint(path, confirmed); };
    auto computed = co_await Async::runOnWorker(std::move(compute));
    if (!computed)
        co_return UploadError::make(UploadError::Case::localReadFailed);
    co_return std::move(*computed);
}

}
