#include "browser/RemoteLinkPolicy.h"
#include "browser/ThumbnailCache.h"
#include "platform/http/UrlPolicy.h"
#include "platform/Sha256Digest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

QImage solid(int width, int height, QColor colour = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class ThumbnailCacheTest : public ::testing::Test
{
protected:
    QTemporaryDir home;
    QString dir() const { return home.filePath(QStringLiteral("Thumbnails")); }
};

TEST_F(ThumbnailCacheTest, TheLeastRecentlyUsedImageGoesWhenTheCountIsFull)
{
    ThumbnailCache cache(dir());
    for (int i = 0; i < 120; ++i)
        cache.insertIntoMemory(solid(8, 8), QString::number(i));
    EXPECT_EQ(cache.memoryCount(), 120);
    ASSERT_TRUE(cache.image(QStringLiteral("0"))); // a hit makes "0" the most recent
    cache.insertIntoMemory(solid(8, 8), QStringLiteral("novo"));
    EXPECT_EQ(cache.memoryCount(), 120);
    const QStringList order = cache.lruOrder();
    EXPECT_TRUE(order.contains(QStringLiteral("0")));
    EXPECT_FALSE(order.contains(QStringLiteral("1"))) << "the least recently used key is evicted";
    EXPECT_EQ(order.first(), QStringLiteral("novo"));
}

TEST_F(ThumbnailCacheTest, TheByteLimitAllowsExactly32MiB)
{
    ThumbnailCache cache(dir());
    for (int i = 0; i < 32; ++i)
        cache.insertIntoMemory(solid(512, 512), QString::number(i));
    EXPECT_EQ(cache.memoryCount(), 32);
    EXPECT_EQ(cache.memoryCost(), 33554432);
    cache.insertIntoMemory(solid(512, 512), QStringLiteral("33"));
    EXPECT_EQ(cache.memoryCount(), 32);
    EXPECT_EQ(cache.memoryCost(), 33554432);
    EXPECT_FALSE(cache.lruOrder().contains(QStringLiteral("0")));
}

TEST_F(ThumbnailCacheTest, ALoneOversizedImageStaysAndAReplacementCountsOnce)
{
    ThumbnailCache cache(dir());
    cache.insertIntoMemory(solid(4100, 2100), QStringLiteral("grande")); // 34,440,000 bytes
    EXPECT_EQ(cache.memoryCount(), 1);
    EXPECT_GT(cache.memoryCost(), 33554432);

    cache.insertIntoMemory(solid(10, 10), QStringLiteral("pequena"));
    EXPECT_EQ(cache.lruOrder(), QStringList{"pequena"});
    cache.insertIntoMemory(solid(20, 10), QStringLiteral("pequena"));
    EXPECT_EQ(cache.memoryCost(), 20 * 10 * 4);
    EXPECT_EQ(cache.lruOrder(), QStringList{"pequena"});
}

TEST_F(ThumbnailCacheTest, StoreDecodesDownscalesAndWritesAJpegNamedByTheKeyDigest)
{
    ThumbnailCache cache(dir());
    const QString key = QStringLiteral("https://lh3.example/thumb?sz=s220&x=") + QString(500, QLatin1Char('a'));
    const std::optional<QImage> image = cache.store(encoded(solid(2000, 1000), "png"), key);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(512, 256));
    cache.waitForDiskWrites();

    const QString path = cache.diskPath(key);
    EXPECT_EQ(QFileInfo(path).fileName().size(), 68);
    EXPECT_EQ(QFileInfo(path).fileName(), Sha256Digest::hexOf(key.toUtf8()) + ".jpg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF")) << "a JPEG";
    EXPECT_EQ(QImage::fromData(bytes).size(), QSize(512, 256));

    // A fresh cache (a later launch) finds it on disk and keeps it in memory.
    ThumbnailCache later(dir());
    ASSERT_TRUE(later.image(key));
    EXPECT_EQ(later.memoryCount(), 1);
}

TEST_F(ThumbnailCacheTest, EvictionFromMemoryLeavesTheDiskCopy)
{
    ThumbnailCache::Limits limits;
    limits.maxMemoryItems = 1;
    ThumbnailCache cache(dir(), limits);
    ASSERT_TRUE(cache.store(encoded(solid(40, 30), "png"), QStringLiteral("a")));
    ASSERT_TRUE(cache.store(encoded(solid(40, 30), "png"), QStringLiteral("b")));
    cache.waitForDiskWrites();
    EXPECT_EQ(cache.lruOrder(), QStringList{"b"});
    EXPECT_TRUE(QFile::exists(cache.diskPath(QStringLiteral("a"))));
    EXPECT_TRUE(cache.image(QStringLiteral("a")));
}

TEST_F(ThumbnailCacheTest, BadBytesYieldNothingAndACorruptFileIsKept)
{
    ThumbnailCache cache(dir());
    EXPECT_FALSE(cache.store(QByteArray("<html>not an image</html>"), QStringLiteral("k")));
    cache.waitForDiskWrites();
    EXPECT_FALSE(QFile::exists(cache.diskPath(QStringLiteral("k"))));

    QFile corrupt(cache.diskPath(QStringLiteral("corrompido")));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("\xFF\xD8\xFF garbage");
    corrupt.close();
    EXPECT_FALSE(cache.image(QStringLiteral("corrompido")));
    EXPECT_TRUE(QFile::exists(corrupt.fileName()));
}

TEST_F(ThumbnailCacheTest, TransparentImagesAreStoredOverWhiteAndRotationIsApplied)
{
    ThumbnailCache cache(dir());
    QImage clear(16, 8, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    ASSERT_TRUE(cache.store(encoded(clear, "png"), QStringLiteral("transparente")));
    cache.waitForDiskWrites();
    const QImage onDisk(cache.diskPath(QStringLiteral("transparente")));
    ASSERT_FALSE(onDisk.isNull());
    EXPECT_GT(qGray(onDisk.pixel(8, 4)), 240);

    // A JPEG carrying "rotate 90°" comes out upright (taller than wide).
    QImageWriter writer;
    QByteArray rotated;
    QBuffer buffer(&rotated);
    buffer.open(QIODevice::WriteOnly);
    writer.setDevice(&buffer);
    writer.setFormat("jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(solid(40, 20)));
    const std::optional<QImage> upright = ThumbnailCache::decodeThumbnailImage(rotated);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), QSize(20, 40));
}

TEST_F(ThumbnailCacheTest, PruningRemovesOldFilesThenTheOldestPastTheSizeCap)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    ThumbnailCache::Limits limits;
    limits.maxDiskBytes = 250;
    ThumbnailCache cache(dir(), limits, [&now] { return now; });
    const auto place = [&](const QString &name, int daysOld, int bytes) {
        QFile file(QDir(dir()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        file.flush(); // or closing would stamp the time again
        file.setFileTime(now.addSecs(-86400ll * daysOld), QFileDevice::FileModificationTime);
        file.close();
    };
    place("oito.jpg", 8, 10);
    place("seis.jpg", 6, 100);
    place("cinco.jpg", 5, 100);
    place("hoje.jpg", 0, 100);
    cache.pruneDiskCache(7);
    EXPECT_FALSE(QFile::exists(QDir(dir()).filePath("oito.jpg")));
    EXPECT_FALSE(QFile::exists(QDir(dir()).filePath("seis.jpg"))) << "the oldest goes first past the size cap";
    EXPECT_TRUE(QFile::exists(QDir(dir()).filePath("cinco.jpg")));
    EXPECT_TRUE(QFile::exists(QDir(dir()).filePath("hoje.jpg")));

    now = now.addSecs(1);
    cache.pruneDiskCache(0);
    EXPECT_TRUE(QDir(dir()).isEmpty()) << "0 days removes every file written before the call";
}

TEST(RemoteLinkPolicy, OnlyHttpsOrLoopbackHttpInTests)
{
    struct Case {
        const char *url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://lh3.googleusercontent.com/abc=s220", true},
        {"http://lh3.googleusercontent.com/abc", false},
        {"file:///etc/passwd", false},
        {"qrc:/qt/qml/Kovi/Main.qml", false},
        {"data:image/png;base64,AAAA", false},
        {"smb://server/share", false},
        {"https://user:senha@host/x", false},
        {"https:///sem-host", false},
        {"", false},
        {"http://127.0.0.1:8080/thumb", true},
    };
    UrlPolicy::setLoopbackHttpAllowed(true);
    for (const Case &c : cases)
        EXPECT_EQ(RemoteLinkPolicy::isAllowed(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
    UrlPolicy::setLoopbackHttpAllowed(false);
    EXPECT_FALSE(RemoteLinkPolicy::isAllowed(QUrl("http://127.0.0.1:8080/thumb")));
}

}
