#pragma once

#include "browser/ThumbnailPruner.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

class SerialQueue;

struct ThumbnailCacheLimits {
    int maxMemoryItems = 120;
    qint64 maxMemoryBytes = 33554432; // 32 MiB of pixels, 4 bytes each
    qint64 maxDiskBytes = 64ll * 1024 * 1024;
};

// The small preview images of the grid. Decoded images stay in memory under a
// least-recently-used rule with two limits (120 images, 32 MiB of pixels at 4
// bytes each; a lone entry above the byte limit stays), and every stored
// thumbnail also goes to disk as a JPEG (quality 80, longer side at most 512
// pixels, orientation applied) named by the SHA-256 of its key, so a later launch
// does not download it again. The key is the thumbnail link exactly as the view
// got it.
//
// Any thread may call; one mutex guards the memory state and is never held while
// decoding or touching the disk. Disk writes run on the cache's own queue and
// never delay the caller. Every failure is silent and yields no image; a corrupt
// file is not deleted by a lookup.
//
// Pruning judges a file by its modification time: every write replaces a file
// whole, so that is its creation time, and unlike birth time every file system
// keeps it. Besides the age limit the folder has a size cap; past it the oldest
// files go first, so short-lived signed links that change with each listing
// cannot grow the folder without bound.
class ThumbnailCache : public ThumbnailPruner
{
public:
    using Limits = ThumbnailCacheLimits;
    using Clock = std::function<QDateTime()>;

    static constexpr int maxPixelSize = 512;

    // The cache of the process, in <caches>/Thumbnails.
    static ThumbnailCache &shared();

    explicit ThumbnailCache(QString cacheDir, Limits limits = {}, Clock now = {});
    ~ThumbnailCache() override; // finishes the queued disk writes

    const QString &cacheDir() const { return m_cacheDir; }

    // Memory, then disk (a disk hit is decoded and kept in memory).
    std::optional<QImage> image(const QString &key);
    // Decodes downloaded bytes, keeps the image and queues its disk copy;
    // nothing (and nothing written) when the bytes are not an image.
    std::optional<QImage> store(const QByteArray &bytes, const QString &key);
    void insertIntoMemory(QImage image, const QString &key);

    // Deletes files older than `days` days, then the oldest ones until the folder
    // fits its size cap.
    void pruneDiskCache(int days) override;

    QString diskPath(const QString &key) const;
    // Blocks until the queued disk writes are done (tests, quit).
    void waitForDiskWrites();

    // Observation for tests and diagnostics.
    int memoryCount() const;
    qint64 memoryCost() const;
    QStringList lruOrder() const; // most recently used first

    static std::optional<QImage> decodeThumbnailImage(const QByteArray &bytes);
    static qint64 thumbnailMemoryCost(const QImage &image);

private:
    struct Entry {
        QImage image;
        qint64 cost = 0;
        std::list<QString>::iterator order;
    };

    void touchLocked(Entry &entry);
    void writeToDisk(QImage image, QString path);

    const QString m_cacheDir;
    const Limits m_limits;
    const Clock m_now;
    mutable std::mutex m_mutex;
    QHash<QString, Entry> m_memory;
    std::list<QString> m_order; // front: most recently used
    qint64 m_memoryCost = 0;
    std::unique_ptr<SerialQueue> m_writes;
};
