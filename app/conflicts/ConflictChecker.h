#pragma once

#include "conflicts/ConflictInfo.h"
#include "conflicts/FileHashing.h"
#include "conflicts/LocalFileAttributes.h"
#include "drive/DriveFile.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

// Describes a name conflict before a transfer writes anything: the download
// queue asks whether a Drive file would meet a local file, the upload queue has
// a local file described against a same-name Drive file, the social path asks
// whether a local name is taken. For small files of equal size the local MD5 is
// computed so that the sheet can tell identical files from different ones.
//
// No check fails: every file-system or hashing error becomes a zero size, an
// absent date or an empty hash. The coroutine forms run their file work on a
// worker and resume the caller on its thread; the blocking forms are for worker
// threads. Digests stay in memory for `hashCacheLifetime` while the file is
// unchanged (its size, times, device and inode); the cache's lock is never held
// while a file is read, so other checks go on meanwhile. A name that is not a
// single file name is never looked at: such a check answers none.
class ConflictChecker {
public:
    // Reads a file's digest; tests count the reads through their own.
    using Digester = std::function<FileHash(const QString &path, HashAlgorithm algorithm)>;

    // Local files are hashed only from 1 byte up to this size, inclusive.
    static constexpr qint64 largestHashedSize = 8 * 1024 * 1024;
    static constexpr std::chrono::seconds hashCacheLifetime{300};

    static ConflictChecker &shared();

    explicit ConflictChecker(Digester digester = streamHash);
    ConflictChecker(const ConflictChecker &) = delete;
    ConflictChecker &operator=(const ConflictChecker &) = delete;

    QCoro::Task<ConflictInfo> checkUploadConflict(QString localFile, ExistingDriveFileInfo existing);
    QCoro::Task<std::optional<ConflictInfo>> checkDownloadConflict(DriveFile remoteFile, QString folder, QString name);
    QCoro::Task<std::optional<ConflictInfo>> checkExistingLocalFile(QString name, QString folder);
    // Fails (an empty FileHash with the errno) when the file cannot be read.
    QCoro::Task<FileHash> hash(QString path, HashAlgorithm algorithm);

    ConflictInfo checkUploadConflictBlocking(const QString &localFile, const ExistingDriveFileInfo &existing);
    std::optional<ConflictInfo> checkDownloadConflictBlocking(const DriveFile &remoteFile, const QString &folder,
                                                              const QString &name);
    std::optional<ConflictInfo> checkExistingLocalFileBlocking(const QString &name, const QString &folder);
    FileHash hashBlocking(const QString &path, HashAlgorithm algorithm);

    // The Drive `size` text as a decimal 64-bit integer with an optional sign;
    // 0 when absent, empty, not a number or out of range.
    static qint64 driveSize(const std::optional<QString> &size);

private:
    struct CacheKey {
        QString path;
        HashAlgorithm algorithm;
        bool operator==(const CacheKey &) const = default;
    };
    friend size_t qHash(const CacheKey &key, size_t seed) { return qHashMulti(seed, key.path, static_cast<int>(key.algorithm)); }

    struct CachedHash {
        QString hash;
        std::chrono::nanoseconds cachedAt;
        LocalFileStamp stamp;
    };

    // The local MD5 when the rule holds and it could be read; tells whether it was attempted.
    struct LocalMd5 {
        bool attempted = false;
        std::optional<QString> digest;
    };
    LocalMd5 md5WhenWorthIt(const QString &path, qint64 localSize, qint64 driveSize, const QString &driveMd5);

    Digester m_digester;
    std::mutex m_mutex;
    QHash<CacheKey, CachedHash> m_hashCache;
};
