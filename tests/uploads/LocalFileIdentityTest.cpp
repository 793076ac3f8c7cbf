/*
 * Checks the quick fingerprint of a local file: where its samples lie, how they are hashed, which
 * changes alter the identity, and how unreadable items fail. The fixture writes files into a
 * temporary folder and sets their times by hand, so two identities differ just in what a test
 * changed. The expected digest is rebuilt here from the bytes, apart from the reader's own
 * hashing.
 */
#include "support/AwaitTask.h"
#include "uploads/protocol/LocalFileIdentityReader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

using LocalFileIdentityReader::computeQuickFingerprint;
using LocalFileIdentityReader::sampleOffsets;

namespace {

class LocalFileIdentityTest : public ::testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // The QFile closes as it leaves scope, which flushes the bytes before a caller measures
        // the path. Writing also moves the modification time, so tests that compare times set it
        // again afterwards.
        return path;
    }
    // Returns void because ASSERT_EQ needs it; a failure here leaves this helper, not the calling
    // test.
    static void setModificationTime(const QString &path, qint64 seconds, long nanoseconds)
    {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    LocalFileIdentity identity(const QString &path)
    {
        const auto computed = computeQuickFingerprint(path);
        EXPECT_TRUE(computed.ok());
        // An empty identity stands in for a failed one, so value() is not called on a failure.
        return computed.ok() ? computed.value() : LocalFileIdentity{};
    }

    QTemporaryDir folder;
};

// The digest a reader of the format would compute: "size:S|" then, per sample,
// "offset:O|count:N|" and the sample's bytes.
QString expectedFingerprint(const QByteArray &bytes, const std::vector<qint64> &offsets)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData("size:" + QByteArray::number(bytes.size()) + "|");
    for (qint64 offset : offsets) {
        // mid() clips at the end of the data, so a 1-byte file hashes "size:1|offset:0|count:1|"
        // and its byte, and an empty file still hashes one sample with count 0.
        const QByteArray sample = bytes.mid(offset, 65536);
        digest.addData("offset:" + QByteArray::number(offset) + "|count:" + QByteArray::number(sample.size()) + "|");
        digest.addData(sample);
    }
    return QString::fromLatin1(digest.result().toHex());
}

}

TEST(LocalFileIdentitySamples, AtMostThreeSamplesWithoutRepeats)
{
    struct Case {
        qint64 size;
        std::vector<qint64> offsets;
    };
    // The last sample starts at size - 65536 and the middle one at half of that: 1000000 gives
    // 934464 and 467232. For 65537 the last is 1 and the middle rounds down to 0, which repeats
    // the first and is dropped. Samples may overlap.
    const Case cases[] = {
        {0, {0}},
        {65536, {0}},
        {65537, {0, 1}},
        {65538, {0, 1, 2}},
        {1000000, {0, 467232, 934464}},
        {10LL << 30, {0, (10LL << 29) - 32768, (10LL << 30) - 65536}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sampleOffsets(c.size), c.offsets) << c.size;
}

TEST_F(LocalFileIdentityTest, FingerprintFollowsTheSampleFormatWhateverTheSize)
{
    for (qint64 size : {0, 1, 65536, 65537, 65538, 1000000}) {
        QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 131 + size) & 0xff);
        const QString path = write(QStringLiteral("f%1.bin").arg(size), bytes);
        setModificationTime(path, 1700000000, 123456789);
        const LocalFileIdentity computed = identity(path);
        EXPECT_EQ(computed.size, size);
        EXPECT_EQ(computed.modificationTimeNanoseconds, 1700000000123456789LL);
        EXPECT_EQ(computed.quickFingerprint, expectedFingerprint(bytes, sampleOffsets(size))) << size;
    }
}

TEST_F(LocalFileIdentityTest, ChangesAreSeenBySizeTimeOrSampledBytesOnly)
{
    // With this size the samples cover 0 to 65535, 467232 to 532767 and 934464 to 999999. Byte
    // 300000 lies in a gap and byte 467242 in the middle sample.
    QByteArray bytes(1000000, 'a');
    const QString path = write(QStringLiteral("a.bin"), bytes);
    setModificationTime(path, 1700000000, 0);
    const LocalFileIdentity before = identity(path);

    // A byte outside the three samples, same size and time: the same file.
    bytes[300000] = 'b';
    write(QStringLiteral("a.bin"), bytes);
    setModificationTime(path, 1700000000, 0);
    EXPECT_EQ(identity(path), before);

    // A sampled byte, same size and time: another file.
    bytes[467232 + 10] = 'c';
    write(QStringLiteral("a.bin"), bytes);
    setModificationTime(path, 1700000000, 0);
    const LocalFileIdentity edited = identity(path);
    EXPECT_NE(edited.quickFingerprint, before.quickFingerprint);
    EXPECT_FALSE(edited == before);

    // Only touched: another file.
    setModificationTime(path, 1700000000, 1);
    // One nanosecond is enough, so the time must not be rounded on its way into the identity.
    EXPECT_FALSE(identity(path) == edited);

    // An absent time equals only an absent time.
    LocalFileIdentity withoutTime = edited;
    withoutTime.modificationTimeNanoseconds.reset();
    EXPECT_FALSE(withoutTime == edited);
    LocalFileIdentity alsoWithout = withoutTime;
    EXPECT_EQ(withoutTime, alsoWithout);
}

TEST_F(LocalFileIdentityTest, UnreadableItemsFailWithTheFileSystemsErrorAndNoPath)
{
    const QString missing = folder.filePath(QStringLiteral("sumiu.bin"));
    const auto gone = computeQuickFingerprint(missing);
    ASSERT_FALSE(gone.ok());
    ASSERT_TRUE(gone.failure().platformError());
    EXPECT_EQ(gone.failure().platformError()->domain, ErrorDomain::posix);
    EXPECT_EQ(gone.failure().platformError()->code, ENOENT);
    EXPECT_FALSE(gone.failure().localizedDescription().contains(QStringLiteral("sumiu")));

    const auto directory = computeQuickFingerprint(folder.path());
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.failure().platformError()->code, EISDIR);

    // A pipe has no size to send, and opening it must not wait for a writer.
    const QString pipe = folder.filePath(QStringLiteral("cano"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const auto fifo = computeQuickFingerprint(pipe);
    ASSERT_FALSE(fifo.ok());
    EXPECT_TRUE(fifo.failure().is(UploadError::Case::localReadFailed));

    const QString locked = write(QStringLiteral("trancado.bin"), "segredo");
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    // Root reads files whatever their permission bits, so the refusal can be checked just for
    // other users.
    if (::geteuid() != 0) {
        const auto refused = computeQuickFingerprint(locked);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.failure().platformError()->code, EACCES);
    }
}

TEST_F(LocalFileIdentityTest, TheAwaitableFormComputesOffTheCallersThread)
{
    const QString path = write(QStringLiteral("b.bin"), QByteArray(200000, 'z'));
    // The outer optional is empty if the task did not end; the inner result may still be a
    // failure, so both are checked before the value is compared with the blocking form's.
    const auto computed = kovi::test::awaitTask(LocalFileIdentityReader::localFileIdentity(path));
    ASSERT_TRUE(computed && computed->ok());
    EXPECT_EQ(computed->value(), identity(path));
}
