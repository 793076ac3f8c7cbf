#include "DiskFaults.h"

#include "platform/transferio/QueuedFileSink.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace disktest;

// The sink on its own, as the network thread and the engine use it.
TEST(QueuedFileSinkTest, StoresPiecesFromItsOffsetAndReportsEachRangeInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("parte.bin"));
    writeFile(path, "CABECA");
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> reported;
    QueuedFileSink::Options options;
    options.offset = 6;
    options.onWritten = [&](std::int64_t from, std::int64_t to) {
        std::lock_guard lock(mutex);
        reported.emplace_back(from, to);
    };
    QueuedFileSink sink(options);
    ASSERT_EQ(sink.open(path), 0);
    QByteArray expected;
    for (int i = 0; i < 300; ++i) {
        const QByteArray piece = QByteArray::number(i).repeated(1 + i % 97);
        expected += piece;
        ASSERT_NE(sink.write(piece.constData(), static_cast<std::size_t>(piece.size())).kind, SinkVerdict::Kind::failed);
        if (i % 50 == 0) {
            EXPECT_EQ(sink.waitUntilStored({}), 0);
        }
    }
    EXPECT_EQ(sink.waitUntilStored({}, QueuedFileSink::Durability::onDisk), 0);
    EXPECT_EQ(sink.bytesStored(), expected.size());
    EXPECT_EQ(sink.close(), 0);
    EXPECT_EQ(readFile(path), "CABECA" + expected);
    // The ranges follow one another from the offset to the end, without a gap.
    std::int64_t at = 6;
    for (const auto &[from, to] : reported) {
        EXPECT_EQ(from, at);
        EXPECT_GT(to, from);
        at = to;
    }
    EXPECT_EQ(at, 6 + expected.size());
}

TEST(QueuedFileSinkTest, ReportsOpenAndWriteFailuresAsErrno)
{
    QTemporaryDir dir;
    QueuedFileSink missingFolder;
    EXPECT_EQ(missingFolder.open(dir.filePath(QStringLiteral("falta/parte.bin"))), ENOENT);
    EXPECT_EQ(missingFolder.write("x", 1).kind, SinkVerdict::Kind::failed);
    EXPECT_EQ(missingFolder.waitUntilStored({}), EBADF);

    QueuedFileSink::Options negative;
    negative.offset = -1;
    QueuedFileSink badOffset(negative);
    EXPECT_EQ(badOffset.open(dir.filePath(QStringLiteral("a.bin"))), EINVAL);

    // A failing disk: the write after the failure is refused with its errno, and
    // every wait reports it.
    HeldDisk disk;
    disk.failWith(EIO);
    disk.open();
    QueuedFileSink::Options failing;
    failing.write = disk.write();
    QueuedFileSink sink(failing);
    ASSERT_EQ(sink.open(dir.filePath(QStringLiteral("b.bin"))), 0);
    EXPECT_EQ(sink.write("abc", 3).kind, SinkVerdict::Kind::accepted);
    EXPECT_EQ(sink.waitUntilStored({}), EIO);
    const SinkVerdict after = sink.write("d", 1);
    EXPECT_EQ(after.kind, SinkVerdict::Kind::failed);
    EXPECT_EQ(after.posixErrno, EIO);
    EXPECT_EQ(sink.close(), EIO);
    EXPECT_EQ(sink.bytesStored(), 0);
    // A file the sink creates is the user's alone.
    EXPECT_FALSE(QFileInfo(dir.filePath(QStringLiteral("b.bin"))).permissions() & QFileDevice::ReadOther);

    // Truncating empties what was there.
    const QString old = dir.filePath(QStringLiteral("c.bin"));
    writeFile(old, "velho conteúdo");
    QueuedFileSink::Options truncating;
    truncating.truncate = true;
    QueuedFileSink fresh(truncating);
    ASSERT_EQ(fresh.open(old), 0);
    fresh.write("novo", 4);
    EXPECT_EQ(fresh.close(), 0);
    EXPECT_EQ(readFile(old), QByteArray("novo"));
}

// The sink asks for a pause once about its limit waits for the disk and lets the
// request go on once the writer caught up.
TEST(QueuedFileSinkTest, PausesAboveItsLimitAndResumesOnceTheDiskCaughtUp)
{
    QTemporaryDir dir;
    HeldDisk disk;
    QueuedFileSink::Options options;
    options.pauseAbove = 100 * 1024;
    options.write = disk.write();
    QueuedFileSink sink(options);
    ASSERT_EQ(sink.open(dir.filePath(QStringLiteral("d.bin"))), 0);
    std::atomic<int> resumes{0};
    sink.bindResume([&] { ++resumes; });
    const QByteArray piece(16 * 1024, 'p');
    int accepted = 0;
    SinkVerdict verdict;
    do {
        verdict = sink.write(piece.constData(), static_cast<std::size_t>(piece.size()));
        ++accepted;
    } while (verdict.kind == SinkVerdict::Kind::accepted && accepted < 100);
    EXPECT_EQ(verdict.kind, SinkVerdict::Kind::pause);
    EXPECT_LE(accepted * piece.size(), 100 * 1024 + piece.size() + 256 * 1024); // the limit, and what the writer took
    EXPECT_EQ(sink.bytesAccepted(), accepted * piece.size()); // the piece that paused was taken too
    EXPECT_EQ(resumes.load(), 0);
    disk.open();
    EXPECT_EQ(sink.waitUntilStored({}), 0);
    EXPECT_EQ(resumes.load(), 1);
    EXPECT_EQ(sink.close(), 0);
}
