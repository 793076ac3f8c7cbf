/*
 * Keeps decoded thumbnails in memory and JPEG copies on disk under the same key. image tries
 * memory, then the disk; store takes downloaded bytes, keeps the image and queues its file. Both
 * decode through decodeThumbnailImage, which bounds the size, and both add through
 * insertIntoMemory, which evicts. m_memory, m_order and m_memoryCost describe one state and change
 * together under m_mutex. Files are written on m_writes, so a new file can be relied on only after
 * waitForDiskWrites.
 */
#include "browser/ThumbnailCache.h"

#include "foundation/AppFolders.h"
#include "foundation/AtomicFile.h"
#include "foundation/PerformanceMetrics.h"
#include "foundation/SerialQueue.h"
#include "platform/RegularFile.h"
#include "platform/Sha256Digest.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace {

// A thumbnail source larger than this is refused instead of decoded.
constexpr int kThumbnailDecodeLimitMiB = 256;
// A stored thumbnail is a small PNG; anything far larger is none.
constexpr qint64 largestThumbnailFileBytes = 32 * 1024 * 1024;

}

ThumbnailCache &ThumbnailCache::shared()
{
    // Created on first use and not deleted, so its destructor does not run at exit; a caller that
    // needs the queued writes finished by then calls waitForDiskWrites.
    static ThumbnailCache *cache =
        new ThumbnailCache(QDir(AppFolders::cachesDirectory()).filePath(QStringLiteral("Thumbnails")));
    return *cache;
}

ThumbnailCache::ThumbnailCache(QString cacheDir, Limits limits, Clock now)
    : m_cacheDir(std::move(cacheDir))
    , m_limits(limits)
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_writes(std::make_unique<SerialQueue>(QStringLiteral("thumbnail-writes")))
{
    QDir().mkpath(m_cacheDir);
}

ThumbnailCache::~ThumbnailCache()
{
    m_writes.reset();
}

QString ThumbnailCache::diskPath(const QString &key) const
{
    // The hash gives a name of fixed length without slashes, whatever characters the link
    // contains.
    return QDir(m_cacheDir).filePath(Sha256Digest::hexOf(key.toUtf8()) + QStringLiteral(".jpg"));
}

std::optional<QImage> ThumbnailCache::decodeThumbnailImage(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kThumbnailDecodeLimitMiB);
    // This is the size before the orientation is applied. The bounding box is square, so a swap of
    // width and height makes no difference to the scaling.
    const QSize size = reader.size();
    // A 2048x1024 source is decoded at 512x256. A 4000x2 strip would scale to 512x0, which
    // expandedTo raises to 512x1.
    if (size.isValid() && std::max(size.width(), size.height()) > maxPixelSize)
        reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio).expandedTo({1, 1}));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Formats that cannot decode at a reduced size come back whole.
    if (std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

qint64 ThumbnailCache::thumbnailMemoryCost(const QImage &image)
{
    // A 512x512 image costs 1048576 bytes, so 32 of them fill the default 32 MiB, well before the
    // limit of 120 images. The 64-bit factors keep the product from overflowing an int.
    return qint64(std::max(image.width(), 1)) * qint64(std::max(image.height(), 1)) * 4;
}

void ThumbnailCache::touchLocked(Entry &entry)
{
    // The caller holds m_mutex. splice moves the node without invalidating iterators, so
    // entry.order stays correct after the move.
    m_order.splice(m_order.begin(), m_order, entry.order);
}

void ThumbnailCache::insertIntoMemory(QImage image, const QString &key)
{
    // Measured before the image is moved into the map.
    const qint64 cost = thumbnailMemoryCost(image);
    std::lock_guard lock(m_mutex);
    auto found = m_memory.find(key);
    if (found != m_memory.end()) {
        // The old cost comes off here and the new one is added below for both branches, so
        // replacing a key does not count it twice.
        m_memoryCost -= found->cost;
        found->image = std::move(image);
        found->cost = cost;
        touchLocked(*found);
    } else {
        m_order.push_front(key);
        m_memory.insert(key, Entry{std::move(image), cost, m_order.begin()});
    }
    m_memoryCost += cost;
    // Eviction works from the back of the list. The key just added sits at the front, so it is
    // reached last.
    while (m_memory.size() > m_limits.maxMemoryItems || m_memoryCost > m_limits.maxMemoryBytes) {
        if (m_order.empty())
            break;
        const QString candidate = m_order.back();
        // The newest entry stays even when it alone is over the byte limit.
        if (m_memory.size() <= 1 && candidate == key)
            break;
        const auto victim = m_memory.find(candidate);
        if (victim != m_memory.end()) {
            m_memoryCost -= victim->cost;
            m_memory.erase(victim);
        }
        m_order.pop_back();
    }
}

std::optional<QImage> ThumbnailCache::image(const QString &key)
{
    {
        // The inner scope releases the lock before the disk is read. Two threads missing the same
        // key may therefore both decode it, and the later insert simply replaces the earlier one.
        std::lock_guard lock(m_mutex);
        auto found = m_memory.find(key);
        if (found != m_memory.end()) {
            touchLocked(*found);
            return found->image;
        }
    }
    // A FIFO or a link in the cache is no thumbnail, and is never waited on.
    const RegularFile::Contents contents = RegularFile::readAll(diskPath(key), largestThumbnailFileBytes);
    if (!contents)
        return std::nullopt;
    const QByteArray &bytes = contents.bytes;
    const double started = PerformanceMetrics::uptime();
    std::optional<QImage> decoded = decodeThumbnailImage(bytes);
    if (!decoded)
        return std::nullopt;
    PerformanceMetrics::logDuration(QStringLiteral("thumbnail.decode.disk"),
                                    std::max(0.0, PerformanceMetrics::uptime() - started));
    insertIntoMemory(*decoded, key);
    return decoded;
}

std::optional<QImage> ThumbnailCache::store(const QByteArray &bytes, const QString &key)
{
    const double started = PerformanceMetrics::uptime();
    std::optional<QImage> decoded = decodeThumbnailImage(bytes);
    if (!decoded)
        return std::nullopt;
    PerformanceMetrics::logDuration(QStringLiteral("thumbnail.decode.network"),
                                    std::max(0.0, PerformanceMetrics::uptime() - started));
    // Memory comes first, so a lookup right after this call can find the image while its file is
    // still queued.
    insertIntoMemory(*decoded, key);
    writeToDisk(*decoded, diskPath(key));
    return decoded;
}

void ThumbnailCache::writeToDisk(QImage image, QString path)
{
    // The job owns its image and path and does not capture the cache, so it needs no lock.
    m_writes->async([image = std::move(image), path = std::move(path)] {
        // The JPEG is built in memory first, so a failed encoding leaves any earlier file
        // untouched.
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        if (!buffer.open(QIODevice::WriteOnly))
            return;
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(80);
        // JPEG has no alpha: transparent pixels are laid over white, not black.
        QImage opaque = image;
        if (image.hasAlphaChannel()) {
            opaque = QImage(image.size(), QImage::Format_RGB32);
            opaque.fill(Qt::white);
            // The painter ends with this block, so drawing is complete before the image is
            // encoded.
            QPainter painter(&opaque);
            painter.drawImage(0, 0, image);
        }
        if (!writer.write(opaque))
            return;
        buffer.close();
        (void)AtomicFile::write(path, jpeg);
    });
}

void ThumbnailCache::waitForDiskWrites()
{
    // The queue runs its jobs in order, so an empty job that has finished means everything queued
    // before it has too.
    m_writes->sync([] {});
}

void ThumbnailCache::pruneDiskCache(int days)
{
    // With 30 days the cutoff lies 2592000 seconds back. The long long factor keeps the product in
    // 64 bits.
    const QDateTime cutoff = m_now().addSecs(-86400ll * days);
    struct DiskEntry {
        QString path;
        QDateTime written;
        qint64 size = 0;
    };
    std::vector<DiskEntry> kept;
    QDirIterator it(m_cacheDir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QDateTime written = info.lastModified();
        // A file without a readable time is neither deleted nor counted towards the size.
        if (!written.isValid())
            continue;
        // A file written exactly at the cutoff stays.
        if (written < cutoff) {
            QFile::remove(info.filePath());
            continue;
        }
        kept.push_back({info.filePath(), written, info.size()});
    }
    qint64 total = 0;
    for (const DiskEntry &entry : kept)
        total += entry.size;
    if (total <= m_limits.maxDiskBytes)
        return;
    // Oldest first; the path breaks ties, so files with equal times go in a fixed order.
    std::sort(kept.begin(), kept.end(), [](const DiskEntry &a, const DiskEntry &b) {
        return a.written != b.written ? a.written < b.written : a.path < b.path;
    });
    // Three files of 30 MiB make 90 MiB against the default cap of 64 MiB: removing the oldest
    // leaves 60 and the loop stops.
    for (const DiskEntry &entry : kept) {
        if (total <= m_limits.maxDiskBytes)
            break;
        // Only a successful removal lowers the total, so a file that cannot be deleted makes the
        // loop move on to the next oldest.
        if (QFile::remove(entry.path))
            total -= entry.size;
    }
}

int ThumbnailCache::memoryCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_memory.size());
}

qint64 ThumbnailCache::memoryCost() const
{
    std::lock_guard lock(m_mutex);
    return m_memoryCost;
}

QStringList ThumbnailCache::lruOrder() const
{
    std::lock_guard lock(m_mutex);
    // Copied while the lock is held, so the caller gets a snapshot that later lookups do not
    // reorder.
    return QStringList(m_order.begin(), m_order.end());
}
