#include "conflicts/ConflictChecker.h"

#include "conflicts/FileNameRules.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/concurrency/Sleeper.h"

#include <charconv>

namespace {

std::chrono::nanoseconds monotonicNow()
{
    return Async::sleeper().now(Async::SleepClock::monotonic);
}

ConflictInfo newConflict(const QString &fileName)
{
    ConflictInfo info;
    info.id = QUuid::createUuid();
    info.fileName = fileName;
    return info;
}

QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

}

ConflictChecker &ConflictChecker::shared()
{
    static ConflictChecker *instance = new ConflictChecker;
    return *instance;
}

ConflictChecker::ConflictChecker(Digester digester) : m_digester(std::move(digester)) {}

qint64 ConflictChecker::driveSize(const std::optional<QString> &size)
{
    if (!size)
        return 0;
    const QByteArray text = size->toLatin1();
    const char *begin = text.constData();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin == end || *begin < '0' || *begin > '9')
            return 0; // "+" alone, or a second sign
    }
    if (begin == end)
        return 0;
    qint64 value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, 10);
    if (error != std::errc() || stop != end)
        return 0;
    return value;
}

FileHash ConflictChecker::hashBlocking(const QString &path, HashAlgorithm algorithm)
{
    const LocalFileStamp stamp = localFileStamp(path);
    const CacheKey key{path, algorithm};
    {
        std::lock_guard lock(m_mutex);
        const auto cached = m_hashCache.constFind(key);
        if (cached != m_hashCache.constEnd()) {
            // A monotonic clock never runs backwards, so no entry is from the future.
            if (monotonicNow() - cached->cachedAt <= hashCacheLifetime && cached->stamp == stamp)
                return {cached->hash, 0};
            m_hashCache.erase(cached);
        }
    }
    FileHash result = m_digester(path, algorithm);
    if (!result)
        return result;
    std::lock_guard lock(m_mutex);
    m_hashCache.insert(key, CachedHash{*result.digest, monotonicNow(), stamp});
    return result;
}

ConflictChecker::LocalMd5 ConflictChecker::md5WhenWorthIt(const QString &path, qint64 localSize, qint64 driveSize,
                                                         const QString &driveMd5)
{
    if (localSize < 1 || localSize > largestHashedSize || localSize != driveSize || driveMd5.isEmpty())
        return {};
    const FileHash local = hashBlocking(path, HashAlgorithm::md5);
    return {true, local.digest};
}

ConflictInfo ConflictChecker::checkUploadConflictBlocking(const QString &localFile,
                                                          const ExistingDriveFileInfo &existing)
{
    const qint64 localSize = fileSizeAndModificationDate(localFile).size;
    const QString driveMd5 = existing.md5Checksum.value_or(QString());
    const LocalMd5 local = md5WhenWorthIt(localFile, localSize, existing.size, driveMd5);

    ConflictInfo info = newConflict(lastPathComponent(localFile));
    info.existingDriveFileID = existing.id;
    info.existingSize = existing.size;
    info.existingModifiedAt = existing.modifiedAt;
    info.existingHash = driveMd5;
    info.incomingSize = localSize;
    info.incomingHash = local.digest.value_or(QString());
    info.hashesMatch = local.digest && hashesMatch(info.existingHash, info.incomingHash);
    return info;
}

std::optional<ConflictInfo> ConflictChecker::checkDownloadConflictBlocking(const DriveFile &remoteFile,
                                                                           const QString &folder, const QString &name)
{
    if (!FileNameRules::isSingleFileName(name))
        return std::nullopt;
    const QString target = FileNameRules::joined(folder, name);
    if (!somethingExistsAt(target))
        return std::nullopt;
    const LocalFileAttributes attributes = fileSizeAndModificationDate(target);
    const qint64 remoteSize = driveSize(remoteFile.size);
    const QString driveMd5 = remoteFile.md5Checksum.value_or(QString());
    const LocalMd5 local = md5WhenWorthIt(target, attributes.size, remoteSize, driveMd5);

    ConflictInfo info = newConflict(name);
    info.existingFilePath = target;
    info.existingSize = attributes.size;
    info.existingModifiedAt = attributes.modifiedAt;
    info.incomingSize = remoteSize;
    if (local.attempted) {
        // The Drive MD5 is shown whenever a comparison was tried, even a failed one.
        info.existingHash = local.digest.value_or(QString());
        info.incomingHash = driveMd5;
        info.hashesMatch = local.digest && hashesMatch(info.existingHash, info.incomingHash);
    }
    return info;
}

std::optional<ConflictInfo> ConflictChecker::checkExistingLocalFileBlocking(const QString &name, const QString &folder)
{
    if (!FileNameRules::isSingleFileName(name))
        return std::nullopt;
    const QString target = FileNameRules::joined(folder, name);
    if (!somethingExistsAt(target))
        return std::nullopt;
    const LocalFileAttributes attributes = fileSizeAndModificationDate(target);
    ConflictInfo info = newConflict(name);
    info.existingFilePath = target;
    info.existingSize = attributes.size;
    info.existingModifiedAt = attributes.modifiedAt;
    return info;
}

// The work and its task are built as named values before the co_await: g++ 12
// can destroy a temporary with captures twice when it stands in a co_await.
QCoro::Task<ConflictInfo> ConflictChecker::checkUploadConflict(QString localFile, ExistingDriveFileInfo existing)
{
    auto work = [this, localFile, existing] { return checkUploadConflictBlocking(localFile, existing); };
    auto task = Async::runOnWorker(std::move(work));
    std::optional<ConflictInfo> info = co_await task;
    co_return std::move(*info);
}

QCoro::Task<std::optional<ConflictInfo>> ConflictChecker::checkDownloadConflict(DriveFile remoteFile, QString folder,
                                                                                QString name)
{
    auto work = [this, remoteFile, folder, name] { return checkDownloadConflictBlocking(remoteFile, folder, name); };
    auto task = Async::runOnWorker(std::move(work));
    std::optional<std::optional<ConflictInfo>> info = co_await task;
    co_return std::move(*info);
}

QCoro::Task<std::optional<ConflictInfo>> ConflictChecker::checkExistingLocalFile(QString name, QString folder)
{
    auto work = [this, name, folder] { return checkExistingLocalFileBlocking(name, folder); };
    auto task = Async::runOnWorker(std::move(work));
    std::optional<std::optional<ConflictInfo>> info = co_await task;
    co_return std::move(*info);
}

QCoro::Task<FileHash> ConflictChecker::hash(QString path, HashAlgorithm algorithm)
{
    auto work = [this, path, algorithm] { return hashBlocking(path, algorithm); };
    auto task = Async::runOnWorker(std::move(work));
    std::optional<FileHash> result = co_await task;
    co_return std::move(*result);
}
