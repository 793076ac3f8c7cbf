#include "../platform/http/HttpTestServer.h"

#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/FilePlacement.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "support/FileContents.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/mount.h>

using httptest::HttpFixture;

// A destination on a real, tiny file system that fills up: every path that
// writes shows the disk-full text and leaves the parts it had.
class SmallDiskTest : public HttpFixture
{
protected:
    void SetUp() override
    {
        HttpFixture::SetUp();
        if (::mount("tmpfs", QFile::encodeName(disk.path()).constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
            GTEST_SKIP() << "no permission to mount a small tmpfs here";
        mounted = true;
    }
    void TearDown() override
    {
        if (mounted)
            ::umount2(QFile::encodeName(disk.path()).constData(), MNT_DETACH);
        HttpFixture::TearDown();
    }
    static HttpSessionConfig config()
    {
        HttpSessionConfig c = downloadSessionConfiguration(QStringLiteral("small-disk-test"));
        c.waitsForConnectivity = false;
        return c;
    }
    QStringList workingFiles() const
    {
        return QDir(disk.path()).entryList({QStringLiteral(".kovi-*"), QStringLiteral(".*.partial")},
                                           QDir::Hidden | QDir::Files);
    }

    QTemporaryDir disk;
    bool mounted = false;
    const QString diskFullText =
        QStringLiteral("Espaço insuficiente para gravar o download. Libere espaço ou escolha outro disco.");
};

TEST_F(SmallDiskTest, DownloadsRangesAndMergesOnAFullDiskSayTheDiskIsFull)
{
    SharedDownloadSession whole(config());
    SharedDownloadSession::DownloadRequest request;
    request.request = get("/bytes?size=1048576");
    request.destination = disk.filePath(QStringLiteral("grande.bin"));
    const auto download = whole.download(request, {});
    ASSERT_FALSE(download.ok());
    EXPECT_EQ(radurevaVarorMessage(*download.error), diskFullText);
    EXPECT_TRUE(workingFiles().isEmpty());

    DirectRangeStreamSession ranges(config());
    DirectRangeStreamSession::StreamRequest stream;
    stream.request = get("/range?size=2097152");
    stream.expectedRange = {0, 1048575, 2097152};
    stream.destination = disk.filePath(QStringLiteral("part-0"));
    stream.interruptedPrefix = disk.filePath(QStringLiteral("part-0.interrupted"));
    const auto range = ranges.download(stream, {});
    ASSERT_FALSE(range.ok());
    EXPECT_EQ(radurevaVarorMessage(*range.error), diskFullText);
    EXPECT_FALSE(QFileInfo::exists(*stream.interruptedPrefix));
    EXPECT_TRUE(workingFiles().isEmpty());

    // Two parts that fit, but not twice: the join runs out of space.
    QStringList parts;
    QByteArray content;
    for (int i = 0; i < 2; ++i) {
        const QByteArray part(90 * 1024, static_cast<char>('a' + i));
        content += part;
        parts << disk.filePath(QStringLiteral("part-%1").arg(i + 1));
        kovi::test::writeFile(parts.last(), part);
        ASSERT_EQ(localFileSize(parts.last()), part.size());
    }
    TransferCancellationFlag flag;
    const auto merged = mergeSegmentPartsWithMD5(parts, disk.filePath(QStringLiteral("final.bin")), content.size(),
                                                 std::nullopt, flag);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(radurevaVarorMessage(*merged), diskFullText);
    for (const QString &part : parts)
        EXPECT_EQ(localFileSize(part), 90 * 1024);
    EXPECT_FALSE(QFileInfo::exists(disk.filePath(QStringLiteral("final.bin"))));
    EXPECT_TRUE(workingFiles().isEmpty());

    // The check before writing knows the disk is nearly full.
    const auto room = ensureFreeSpace(disk.filePath(QStringLiteral("outro.bin")), 1024 * 1024);
    ASSERT_TRUE(room.has_value());
    EXPECT_TRUE(room->description.startsWith(QStringLiteral("Espaço insuficiente no destino.")));
}
