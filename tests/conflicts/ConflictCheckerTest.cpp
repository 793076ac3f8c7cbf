#include "conflicts/ConflictChecker.h"
#include "conflicts/FileHashing.h"
#include "foundation/concurrency/Sleeper.h"

#include "ConflictTestFiles.h"
#include "support/AwaitTask.h"
#include "support/ManualSleeper.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace kovi::test::conflicts;
using kovi::test::awaitTask;
using kovi::test::ManualSleeper;

namespace {

// A file of `size` zero bytes, made without writing them.
bool makeSizedFile(const QString &path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return ok;
}

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString md5OfZeros(qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    const QByteArray block(1 << 20, '\0');
    for (qint64 left = size; left > 0; left -= block.size())
        hash.addData(QByteArrayView(block.constData(), qsizetype(std::min<qint64>(left, block.size()))));
    return QString::fromLatin1(hash.result().toHex());
}

void setModificationTime(const QString &path, qint64 seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

class ConflictCheckerTest : public ::testing::Test {
protected:
    ConflictCheckerTest()
        : checker([this](const QString &path, HashAlgorithm algorithm) {
            ++reads;
            return failHashing ? FileHash{std::nullopt, EIO} : streamHash(path, algorithm);
        })
    {
    }

    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    static DriveFile driveFile(std::optional<QString> size, std::optional<QString> md5)
    {
        DriveFile file;
        file.id = QStringLiteral("drive-id");
        file.name = QStringLiteral("video.mp4");
        file.size = std::move(size);
        file.md5Checksum = std::move(md5);
        return file;
    }

    QTemporaryDir dir;
    std::atomic<int> reads{0};
    std::atomic<bool> failHashing{false};
    ConflictChecker checker;
};

}

// When the local MD5 is worth computing: sizes equal, 1 byte to 8 MiB, and Drive has an MD5.
TEST_F(ConflictCheckerTest, HashesOnlySmallFilesOfEqualSizeWithADriveMd5)
{
    struct Case {
        const char *label;
        qint64 localSize;
        std::optional<QString> driveSize;
        enum { rightMd5, otherMd5, noMd5, emptyMd5 } driveMd5;
        bool hashed;
        bool match;
    };
    const Case cases[] = {
        {"empty files", 0, QStringLiteral("0"), Case::rightMd5, false, false},
        {"one byte", 1, QStringLiteral("1"), Case::rightMd5, true, true},
        {"exactly 8 MiB", 8'388'608, QStringLiteral("8388608"), Case::rightMd5, true, true},
        {"one byte over 8 MiB", 8'388'609, QStringLiteral("8388609"), Case::rightMd5, false, false},
        {"same size, other content", 4096, QStringLiteral("4096"), Case::otherMd5, true, false},
        {"sizes differ", 4096, QStringLiteral("4097"), Case::rightMd5, false, false},
        {"Drive gives no size", 4096, std::nullopt, Case::rightMd5, false, false},
        {"Drive gives no MD5", 4096, QStringLiteral("4096"), Case::noMd5, false, false},
        {"Drive gives an empty MD5", 4096, QStringLiteral("4096"), Case::emptyMd5, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = path("video.mp4");
        ASSERT_TRUE(makeSizedFile(file, c.localSize));
        const QString localMd5 = md5OfZeros(c.localSize);
        std::optional<QString> driveMd5;
        switch (c.driveMd5) {
        case Case::rightMd5:
            driveMd5 = localMd5.toUpper(); // Drive's letter case does not matter
            break;
        case Case::otherMd5:
            driveMd5 = md5Of("something else");
            break;
        case Case::noMd5:
            break;
        case Case::emptyMd5:
            driveMd5 = QString();
            break;
        }
        const int readsBefore = reads;

        // A Drive file coming down over the local one.
        const std::optional<ConflictInfo> download =
            checker.checkDownloadConflictBlocking(driveFile(c.driveSize, driveMd5), dir.path(), QStringLiteral("video.mp4"));
        ASSERT_TRUE(download);
        EXPECT_EQ(download->fileName, QStringLiteral("video.mp4"));
        EXPECT_EQ(download->existingFilePath, file);
        EXPECT_FALSE(download->existingDriveFileID);
        EXPECT_EQ(download->existingSize, c.localSize);
        EXPECT_TRUE(download->existingModifiedAt);
        EXPECT_EQ(download->incomingSize, ConflictChecker::driveSize(c.driveSize));
        EXPECT_EQ(download->existingHash, c.hashed ? localMd5 : QString());
        EXPECT_EQ(download->incomingHash, c.hashed ? *driveMd5 : QString());
        EXPECT_EQ(download->hashesMatch, c.match);
        EXPECT_EQ(download->resolution, ConflictResolution::ask);

        // The local file going up over a same-name Drive file.
        ExistingDriveFileInfo existing{QStringLiteral("drive-id"), driveMd5, ConflictChecker::driveSize(c.driveSize),
                                       QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC)};
        const ConflictInfo upload = checker.checkUploadConflictBlocking(file, existing);
        EXPECT_EQ(upload.fileName, QStringLiteral("video.mp4"));
        EXPECT_FALSE(upload.existingFilePath);
        EXPECT_EQ(upload.existingDriveFileID, QStringLiteral("drive-id"));
        EXPECT_EQ(upload.existingSize, existing.size);
        EXPECT_EQ(upload.existingModifiedAt, existing.modifiedAt);
        EXPECT_EQ(upload.existingHash, driveMd5.value_or(QString())); // shown even when nothing was hashed
        EXPECT_EQ(upload.incomingSize, c.localSize);
        EXPECT_EQ(upload.incomingHash, c.hashed ? localMd5 : QString());
        EXPECT_EQ(upload.hashesMatch, c.match);
        EXPECT_NE(upload.id, download->id);

        // Both checks hashed the same unchanged file: one read at most.
        EXPECT_EQ(reads - readsBefore, c.hashed ? 1 : 0);
    }
}

TEST_F(ConflictCheckerTest, AFailedHashStillReportsTheConflictWithTheDriveMd5Only)
{
    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("a.txt"), "hello"));
    failHashing = true;
    const QString driveMd5 = md5Of("hello");

    const std::optional<ConflictInfo> download =
        checker.checkDownloadConflictBlocking(driveFile(QStringLiteral("5"), driveMd5), dir.path(), QStringLiteral("a.txt"));
    ASSERT_TRUE(download);
    EXPECT_EQ(download->existingHash, QString());
    EXPECT_EQ(download->incomingHash, driveMd5);
    EXPECT_FALSE(download->hashesMatch);

    const ConflictInfo upload =
        checker.checkUploadConflictBlocking(path("a.txt"), {QStringLiteral("id"), driveMd5, 5, std::nullopt});
    EXPECT_EQ(upload.existingHash, driveMd5);
    EXPECT_EQ(upload.incomingHash, QString());
    EXPECT_FALSE(upload.hashesMatch);

    // Nothing failed is remembered: the next check reads the file again.
    failHashing = false;
    const std::optional<ConflictInfo> again =
        checker.checkDownloadConflictBlocking(driveFile(QStringLiteral("5"), driveMd5), dir.path(), QStringLiteral("a.txt"));
    EXPECT_TRUE(again->hashesMatch);
    EXPECT_EQ(reads, 3);
}

TEST_F(ConflictCheckerTest, LocalChecksAnswerNothingForAFreeNameAndDescribeFoldersAndFiles)
{
    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("clip.mp4"), QByteArray(300, 'x')));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Album")));
    const DriveFile remote = driveFile(QStringLiteral("300"), md5Of("x"));

    EXPECT_FALSE(checker.checkExistingLocalFileBlocking(QStringLiteral("free.mp4"), dir.path()));
    EXPECT_FALSE(checker.checkDownloadConflictBlocking(remote, dir.path(), QStringLiteral("free.mp4")));

    const std::optional<ConflictInfo> local = checker.checkExistingLocalFileBlocking(QStringLiteral("clip.mp4"), dir.path());
    ASSERT_TRUE(local);
    EXPECT_EQ(local->fileName, QStringLiteral("clip.mp4"));
    EXPECT_EQ(local->existingFilePath, path("clip.mp4"));
    EXPECT_EQ(local->existingSize, 300);
    EXPECT_TRUE(local->existingModifiedAt);
    EXPECT_EQ(local->incomingSize, 0);
    EXPECT_TRUE(local->existingHash.isEmpty());
    EXPECT_TRUE(local->incomingHash.isEmpty());
    EXPECT_FALSE(local->hashesMatch);
    EXPECT_EQ(reads, 0); // the local check never hashes

    EXPECT_TRUE(checker.checkExistingLocalFileBlocking(QStringLiteral("Album"), dir.path()));
    EXPECT_TRUE(checker.checkDownloadConflictBlocking(remote, dir.path(), QStringLiteral("Album")));

    // A name that would reach outside the folder is never looked at.
    for (const char *name : {"..", ".", "Album/../clip.mp4", "", "../clip.mp4"}) {
        EXPECT_FALSE(checker.checkExistingLocalFileBlocking(QString::fromUtf8(name), dir.path())) << name;
        EXPECT_FALSE(checker.checkDownloadConflictBlocking(remote, dir.path(), QString::fromUtf8(name))) << name;
    }
}

TEST_F(ConflictCheckerTest, AnUnreadableUploadSourceGivesSizeZeroAndNoHash)
{
    const ConflictInfo upload =
        checker.checkUploadConflictBlocking(path("gone.bin"), {QStringLiteral("id"), md5Of("x"), 1, std::nullopt});
    EXPECT_EQ(upload.fileName, QStringLiteral("gone.bin"));
    EXPECT_EQ(upload.incomingSize, 0);
    EXPECT_TRUE(upload.incomingHash.isEmpty());
    EXPECT_EQ(reads, 0);
}

TEST_F(ConflictCheckerTest, TheHashCacheServesAnUnchangedFileAndNoticesEveryChange)
{
    kovi::test::ManualSleeper clock;
    Async::ScopedSleeper useClock(clock);
    const QString file = path("doc.txt");
    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("doc.txt"), "first text"));
    setModificationTime(file, 1'600'000'000);

    auto hash = [&] { return checker.hashBlocking(file, HashAlgorithm::md5).digest.value_or(QString()); };
    EXPECT_EQ(hash(), md5Of("first text"));
    EXPECT_EQ(hash(), md5Of("first text"));
    EXPECT_EQ(reads, 1);

    clock.advance(299s);
    hash();
    EXPECT_EQ(reads, 1) << "still fresh within 300 s";
    clock.advance(2s);
    hash();
    EXPECT_EQ(reads, 2) << "stale after 300 s from when it was stored";

    setModificationTime(file, 1'600'000'100);
    hash();
    EXPECT_EQ(reads, 3) << "modification time changed";

    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("doc.txt"), "longer text here"));
    setModificationTime(file, 1'600'000'100);
    EXPECT_EQ(hash(), md5Of("longer text here"));
    EXPECT_EQ(reads, 4) << "size changed";

    // Same size and modification time as before, other bytes: the change time gives it away.
    // (The kernel stamps it from a coarse clock, so the rewrite is repeated until it moved.)
    const qint64 changedBefore = localFileStamp(file).changedNanoseconds;
    ASSERT_TRUE(kovi::test::waitUntil([&] {
        writeFile(dir.path(), QStringLiteral("doc.txt"), "LONGER TEXT HERE");
        setModificationTime(file, 1'600'000'100);
        return localFileStamp(file).changedNanoseconds != changedBefore;
    }));
    EXPECT_EQ(hash(), md5Of("LONGER TEXT HERE"));
    EXPECT_EQ(reads, 5);

    // Another file put in its place the way `cp -p` would: another inode.
    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("copy.txt"), "longer text HERE"));
    setModificationTime(path("copy.txt"), 1'600'000'100);
    ASSERT_EQ(::rename(QFile::encodeName(path("copy.txt")).constData(), QFile::encodeName(file).constData()), 0);
    EXPECT_EQ(hash(), md5Of("longer text HERE"));
    EXPECT_EQ(reads, 6);

    // The cache is per algorithm.
    EXPECT_EQ(checker.hashBlocking(file, HashAlgorithm::sha256).digest,
              QString::fromLatin1(QCryptographicHash::hash("longer text HERE", QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(reads, 7);
}

TEST_F(ConflictCheckerTest, AFileThatCannotBeReadFailsTheHashWithItsError)
{
    const FileHash missing = checker.hashBlocking(path("missing"), HashAlgorithm::md5);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.errorNumber, ENOENT);

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const FileHash folder = streamHash(path("folder"), HashAlgorithm::md5);
    EXPECT_FALSE(folder);
    EXPECT_EQ(folder.errorNumber, EISDIR);
}

TEST_F(ConflictCheckerTest, CoroutineFormsRunTheirWorkOffTheCallersThread)
{
    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("song.mp3"), "la la la"));
    const QString driveMd5 = md5Of("la la la");

    const std::optional<std::optional<ConflictInfo>> download = awaitTask(
        checker.checkDownloadConflict(driveFile(QStringLiteral("8"), driveMd5), dir.path(), QStringLiteral("song.mp3")));
    ASSERT_TRUE(download && *download);
    EXPECT_TRUE((*download)->hashesMatch);

    const std::optional<std::optional<ConflictInfo>> free =
        awaitTask(checker.checkExistingLocalFile(QStringLiteral("other.mp3"), dir.path()));
    ASSERT_TRUE(free);
    EXPECT_FALSE(*free);

    const std::optional<ConflictInfo> upload = awaitTask(
        checker.checkUploadConflict(path("song.mp3"), {QStringLiteral("id"), driveMd5, 8, std::nullopt}));
    ASSERT_TRUE(upload);
    EXPECT_TRUE(upload->hashesMatch);

    const std::optional<FileHash> hashed = awaitTask(checker.hash(path("song.mp3"), HashAlgorithm::md5));
    ASSERT_TRUE(hashed);
    EXPECT_EQ(hashed->digest, driveMd5);
    EXPECT_EQ(reads, 1);
}

TEST(DriveSizeText, ReadsOnlyAPlainDecimalInteger)
{
    struct Case {
        std::optional<QString> text;
        qint64 size;
    };
    const Case cases[] = {
        {QStringLiteral("123"), 123},
        {QStringLiteral("+5"), 5},
        {QStringLiteral("-5"), -5},
        {QStringLiteral("0"), 0},
        {QStringLiteral("9223372036854775807"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("9223372036854775808"), 0},
        {std::nullopt, 0},
        {QStringLiteral(""), 0},
        {QStringLiteral(" 5"), 0},
        {QStringLiteral("5 "), 0},
        {QStringLiteral("+-5"), 0},
        {QStringLiteral("+"), 0},
        {QStringLiteral("0x10"), 0},
        {QStringLiteral("12abc"), 0},
        {QStringLiteral("١٢"), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConflictChecker::driveSize(c.text), c.size) << c.text.value_or(QStringLiteral("<absent>")).toStdString();
}

TEST(StreamHash, MatchesAnIndependentDigestAcrossReadBoundaries)
{
    QTemporaryDir dir;
    // Sizes around the 4 MiB read: one read, exactly one, and one plus a partial.
    for (const qint64 size : {qint64(0), qint64(3), hashReadSize, hashReadSize + 7}) {
        QByteArray content(size, '\0');
        for (qint64 i = 0; i < size; ++i)
            content[i] = char((i * 131) % 251);
        ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("data"), content));
        const QString file = dir.filePath(QStringLiteral("data"));
        EXPECT_EQ(streamHash(file, HashAlgorithm::md5).digest,
                  QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()))
            << size;
        EXPECT_EQ(streamHash(file, HashAlgorithm::sha256).digest,
                  QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()))
            << size;
    }
}

TEST(HexByteStrings, GivesTwoLowercaseDigitsPerByteInOrder)
{
    const QByteArray digest("\x00\x0f\xa0\xff\x7b", 5);
    EXPECT_EQ(hexByteStrings(digest), (QStringList{"00", "0f", "a0", "ff", "7b"}));
    EXPECT_TRUE(hexByteStrings(QByteArray()).isEmpty());
}
