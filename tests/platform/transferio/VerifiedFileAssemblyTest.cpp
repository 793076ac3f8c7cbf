#include "DiskFaults.h"

#include "platform/transferio/FileInstall.h"
#include "platform/transferio/VerifiedFileAssembly.h"
#include "support/EventLoopWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>
#include <thread>

using namespace disktest;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

QByteArray randomBytes(std::int64_t size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    for (std::int64_t i = size / 4 * 4; i < size; ++i)
        bytes[static_cast<qsizetype>(i)] = static_cast<char>(generator.generate());
    return bytes;
}

QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

struct Range
{
    std::int64_t start;
    std::int64_t length;
};

std::vector<Range> split(std::int64_t total, int count)
{
    std::vector<Range> ranges;
    const std::int64_t size = total / count;
    for (int i = 0; i < count; ++i)
        ranges.push_back({i * size, i == count - 1 ? total - i * size : size});
    return ranges;
}

// Appends to a part file as a stream would, then says so.
void appendAndReport(AssemblySources &sources, AssemblySources::SourceId id, const QString &path,
                     const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    sources.markWritten(id, QFileInfo(path).size());
}

}

class VerifiedFileAssemblyTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QString merged() const { return path(QStringLiteral(".kovi-merge-TESTE")); }
    QString destination() const { return path(QStringLiteral("Filme.mkv")); }

    VerifiedFileAssembly::Options options(const QByteArray &content, std::optional<QByteArray> md5 = std::nullopt) const
    {
        VerifiedFileAssembly::Options options;
        options.mergedPath = merged();
        options.totalBytes = content.size();
        options.expectedMd5 = md5 ? md5 : std::optional<QByteArray>(md5Hex(content));
        return options;
    }

    // Streams the parts of `content` into part files in the order of `schedule`
    // (one entry per piece: the part it goes to), as parallel ranges would.
    void streamParts(VerifiedFileAssembly &assembly, const QByteArray &content, const std::vector<Range> &ranges,
                     const std::vector<int> &schedule, std::int64_t piece)
    {
        std::vector<AssemblySources::SourceId> ids;
        std::vector<std::int64_t> sent(ranges.size(), 0);
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const QString part = path(QStringLiteral("part-%1").arg(i));
            writeFile(part, {});
            ids.push_back(assembly.sources().addGrowingFile(part, {ranges[i].start, ranges[i].length}));
            ASSERT_GE(ids.back(), 0);
        }
        for (int index : schedule) {
            const Range &range = ranges[static_cast<std::size_t>(index)];
            auto &done = sent[static_cast<std::size_t>(index)];
            const std::int64_t length = std::min(piece, range.length - done);
            if (length <= 0)
                continue;
            appendAndReport(assembly.sources(), ids[static_cast<std::size_t>(index)], path(QStringLiteral("part-%1").arg(index)),
                            content.mid(range.start + done, length));
            done += length;
        }
    }

    void expectPartsUntouched(const QByteArray &content, const std::vector<Range> &ranges) const
    {
        for (std::size_t i = 0; i < ranges.size(); ++i)
            EXPECT_TRUE(readFile(path(QStringLiteral("part-%1").arg(i))) == content.mid(ranges[i].start, ranges[i].length)) << i;
    }

    QTemporaryDir dir;
};

// However the parts finish, the digest is the one of the file that gets installed.
TEST_F(VerifiedFileAssemblyTest, TheDigestIsThatOfTheInstalledFileInAnyFinishingOrder)
{
    const QByteArray content = randomBytes(5 * MiB + 123, 7);
    const std::vector<Range> ranges = split(content.size(), 5);
    const std::int64_t piece = 96 * KiB;
    const int pieces = static_cast<int>(ranges.back().length / piece + 1);

    std::vector<int> inOrder, reversed, roundRobin, shuffled;
    for (int part = 0; part < 5; ++part)
        for (int n = 0; n < pieces; ++n)
            inOrder.push_back(part);
    reversed.assign(inOrder.rbegin(), inOrder.rend());
    for (int n = 0; n < pieces; ++n)
        for (int part = 4; part >= 0; --part)
            roundRobin.push_back(part);
    shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));

    const std::pair<const char *, std::vector<int>> cases[] = {
        {"em-ordem", inOrder}, {"do-fim-ao-inicio", reversed}, {"intercaladas", roundRobin}, {"embaralhadas", shuffled}};
    for (const auto &[name, schedule] : cases) {
        SCOPED_TRACE(name);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        VerifiedFileAssembly assembly(options(content));
        ASSERT_EQ(assembly.open(), 0);
        streamParts(assembly, content, ranges, schedule, piece);
        const VerifiedFileAssembly::Outcome outcome = assembly.finish({});
        ASSERT_EQ(outcome.error, 0);
        EXPECT_EQ(outcome.size, content.size());
        EXPECT_EQ(outcome.md5Hex, md5Hex(content));
        EXPECT_TRUE(outcome.md5Matches);
        ASSERT_EQ(assembly.install(destination(), ExistingDestination::refuse), 0);
        EXPECT_EQ(md5Hex(readFile(destination())), outcome.md5Hex);
        EXPECT_FALSE(QFileInfo::exists(merged()));
        expectPartsUntouched(content, ranges);
    }
}

// The follower hashes the front while later parts have not even started.
TEST_F(VerifiedFileAssemblyTest, TheFrontIsHashedAndJoinedWhileLaterPartsStillArrive)
{
    const QByteArray content = randomBytes(3 * MiB, 8);
    const std::vector<Range> ranges = split(content.size(), 3);
    VerifiedFileAssembly assembly(options(content));
    ASSERT_EQ(assembly.open(), 0);
    streamParts(assembly, content, ranges, std::vector<int>(20, 0), 64 * KiB); // the first part only
    ASSERT_TRUE(kovi::test::waitUntil([&] {
        return assembly.hashedBytes() == ranges[0].length && assembly.joinedBytes() == ranges[0].length;
    }));
    EXPECT_EQ(assembly.sources().frontEnd(), ranges[0].length);
}

// Parts left by an earlier run are taken as they are: complete parts, and a head
// that its tail later joins, renamed into place while the file is assembled.
TEST_F(VerifiedFileAssemblyTest, AResumedStartHashesThePartsAlreadyOnDiskFirst)
{
    const QByteArray content = randomBytes(4 * MiB + 77, 9);
    const std::vector<Range> ranges = split(content.size(), 4);
    for (int i = 0; i < 2; ++i)
        writeFile(path(QStringLiteral("part-%1").arg(i)), content.mid(ranges[i].start, ranges[i].length));
    const std::int64_t headLength = 300 * KiB;
    const QString head = path(QStringLiteral("part-2.head"));
    writeFile(head, content.mid(ranges[2].start, headLength));

    VerifiedFileAssembly assembly(options(content));
    ASSERT_EQ(assembly.open(), 0);
    AssemblySources &sources = assembly.sources();
    for (int i = 0; i < 2; ++i)
        ASSERT_GE(sources.addFinishedFile(path(QStringLiteral("part-%1").arg(i)), {ranges[i].start, ranges[i].length}), 0);
    const auto headId = sources.addGrowingFile(head, {ranges[2].start, headLength});
    sources.markWritten(headId, headLength);
    // What was on disk is hashed before any new byte comes.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return assembly.hashedBytes() == ranges[2].start + headLength; }));

    // The rest of part 2 streams into its tail, which then joins the head, and the
    // head becomes the part.
    const QString tail = path(QStringLiteral("part-2.tail"));
    writeFile(tail, {});
    const auto tailId = sources.addGrowingFile(tail, {ranges[2].start + headLength, ranges[2].length - headLength});
    appendAndReport(sources, tailId, tail, content.mid(ranges[2].start + headLength, ranges[2].length - headLength));
    {
        QFile headFile(head);
        ASSERT_TRUE(headFile.open(QIODevice::Append));
        headFile.write(readFile(tail));
    }
    QFile::remove(tail);
    ASSERT_TRUE(QFile::rename(head, path(QStringLiteral("part-2"))));
    writeFile(path(QStringLiteral("part-3")), {});
    const auto lastId = sources.addGrowingFile(path(QStringLiteral("part-3")), {ranges[3].start, ranges[3].length});
    appendAndReport(sources, lastId, path(QStringLiteral("part-3")), content.mid(ranges[3].start, ranges[3].length));

    const VerifiedFileAssembly::Outcome outcome = assembly.finish({});
    ASSERT_EQ(outcome.error, 0);
    EXPECT_TRUE(outcome.md5Matches);
    ASSERT_EQ(assembly.install(destination(), ExistingDestination::refuse), 0);
    EXPECT_TRUE(readFile(destination()) == content);
    expectPartsUntouched(content, ranges);
}

TEST_F(VerifiedFileAssemblyTest, ADigestThatDoesNotMatchNeverGetsInstalled)
{
    const QByteArray content = randomBytes(2 * MiB, 10);
    const std::vector<Range> ranges = split(content.size(), 2);
    const QByteArray upper = md5Hex(content).toUpper();
    struct Case
    {
        const char *name;
        QByteArray expected;
        bool matches;
    };
    const Case cases[] = {{"maiusculas", upper, true}, {"outro", QByteArray(32, 'a'), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(destination());
        VerifiedFileAssembly assembly(options(content, c.expected));
        ASSERT_EQ(assembly.open(), 0);
        streamParts(assembly, content, ranges, {0, 1}, 4 * MiB);
        const VerifiedFileAssembly::Outcome outcome = assembly.finish({});
        ASSERT_EQ(outcome.error, 0);
        EXPECT_EQ(outcome.md5Hex, md5Hex(content));
        EXPECT_EQ(outcome.md5Matches, c.matches);
        if (c.matches) {
            EXPECT_EQ(assembly.install(destination(), ExistingDestination::refuse), 0);
            continue;
        }
        EXPECT_FALSE(QFileInfo::exists(merged()));
        EXPECT_EQ(assembly.install(destination(), ExistingDestination::refuse), EBADMSG);
        EXPECT_FALSE(QFileInfo::exists(destination()));
        expectPartsUntouched(content, ranges);
    }
}

// A join that fails part-way (a full disk, or any failing write) leaves no merged
// file and the parts as they were, ready for a later attempt.
TEST_F(VerifiedFileAssemblyTest, AFailedJoinRemovesTheMergedFileAndKeepsTheParts)
{
    struct Case
    {
        const char *name;
        bool smallDisk; // else the copy fails on purpose
        int error;
    };
    const Case cases[] = {{"disco-pequeno", true, ENOSPC}, {"falha-injetada", false, EIO}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString mountPoint = folder.filePath(QStringLiteral("pequeno"));
        QDir().mkpath(mountPoint);
        bool mounted = false;
        if (c.smallDisk) {
            mounted = ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=3m") == 0;
            if (!mounted) {
                std::cout << "tmpfs cannot be mounted here: " << std::strerror(errno) << "\n";
                continue;
            }
        }
        const QByteArray content = randomBytes(2 * MiB, 11);
        const std::vector<Range> ranges = split(content.size(), 2);
        std::vector<QString> parts;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            parts.push_back(mountPoint + QStringLiteral("/part-%1").arg(i));
            writeFile(parts.back(), content.mid(ranges[i].start, ranges[i].length));
        }
        VerifiedFileAssembly::Options options;
        options.mergedPath = mountPoint + QStringLiteral("/.kovi-merge-TESTE");
        options.totalBytes = content.size();
        options.expectedMd5 = md5Hex(content);
        if (!c.smallDisk) {
            // Fails on the second piece, after the first went into the merged file.
            auto calls = std::make_shared<int>(0);
            options.joinCopy = [calls](int in, off_t inOffset, int out, off_t outOffset, std::size_t length) -> ssize_t {
                if (++*calls == 2) {
                    errno = EIO;
                    return -1;
                }
                loff_t from = inOffset;
                loff_t to = outOffset;
                return ::copy_file_range(in, &from, out, &to, length, 0);
            };
        }
        std::optional<VerifiedFileAssembly> assembly;
        assembly.emplace(options);
        ASSERT_EQ(assembly->open(), 0);
        for (std::size_t i = 0; i < ranges.size(); ++i)
            assembly->sources().addFinishedFile(parts[i], {ranges[i].start, ranges[i].length});
        const VerifiedFileAssembly::Outcome outcome = assembly->finish({});
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_FALSE(QFileInfo::exists(options.mergedPath));
        EXPECT_EQ(assembly->install(destination(), ExistingDestination::refuse), EBUSY);
        for (std::size_t i = 0; i < ranges.size(); ++i)
            EXPECT_TRUE(readFile(parts[i]) == content.mid(ranges[i].start, ranges[i].length)) << i;
        assembly.reset();
        if (mounted)
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    }
}

// Parts on another volume than the merged file (where the kernel cannot copy
// between them) are joined by reading and writing, with the same result.
TEST_F(VerifiedFileAssemblyTest, PartsOnAnotherVolumeAreJoinedThroughMemory)
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/kovi-partes-XXXXXX"));
    if (!elsewhere.isValid())
        GTEST_SKIP() << "/dev/shm is not available";
    struct statfs partsVolume, mergedVolume;
    ASSERT_EQ(::statfs(QFile::encodeName(elsewhere.path()).constData(), &partsVolume), 0);
    ASSERT_EQ(::statfs(QFile::encodeName(dir.path()).constData(), &mergedVolume), 0);
    const QByteArray content = randomBytes(3 * MiB + 5, 12);
    const std::vector<Range> ranges = split(content.size(), 3);
    VerifiedFileAssembly assembly(options(content));
    ASSERT_EQ(assembly.open(), 0);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const QString part = elsewhere.filePath(QStringLiteral("part-%1").arg(i));
        writeFile(part, content.mid(ranges[i].start, ranges[i].length));
        assembly.sources().addFinishedFile(part, {ranges[i].start, ranges[i].length});
    }
    const VerifiedFileAssembly::Outcome outcome = assembly.finish({});
    ASSERT_EQ(outcome.error, 0);
    EXPECT_TRUE(outcome.md5Matches);
    if (partsVolume.f_type != mergedVolume.f_type) {
        EXPECT_TRUE(assembly.joinCopiesThroughMemory());
    }
    ASSERT_EQ(assembly.install(destination(), ExistingDestination::refuse), 0);
    EXPECT_TRUE(readFile(destination()) == content);
}

// A file of thousands of parts left by an earlier run does not hold thousands of
// file descriptors: a finished part is opened when the front reaches it and closed
// once every reader has passed it.
TEST_F(VerifiedFileAssemblyTest, FinishedPartsAreOpenedOnlyWhenTheFrontReachesThem)
{
    const int count = 400;
    const QByteArray content = randomBytes(count * 1000, 13);
    const std::vector<Range> ranges = split(content.size(), count);
    for (int i = 1; i < count; ++i)
        writeFile(path(QStringLiteral("part-%1").arg(i)), content.mid(ranges[i].start, ranges[i].length));
    const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(); };
    const qsizetype before = openFiles();

    VerifiedFileAssembly assembly(options(content));
    ASSERT_EQ(assembly.open(), 0);
    // The first part is still on its way; every other one is on disk already.
    const QString first = path(QStringLiteral("part-0"));
    writeFile(first, {});
    const auto firstId = assembly.sources().addGrowingFile(first, {0, ranges[0].length});
    for (int i = 1; i < count; ++i)
        assembly.sources().addFinishedFile(path(QStringLiteral("part-%1").arg(i)), {ranges[i].start, ranges[i].length});
    EXPECT_LE(openFiles(), before + 4); // the merged file, the growing part, a few of the runtime's own

    appendAndReport(assembly.sources(), firstId, first, content.left(ranges[0].length));
    const VerifiedFileAssembly::Outcome outcome = assembly.finish({});
    ASSERT_EQ(outcome.error, 0);
    EXPECT_TRUE(outcome.md5Matches);
    EXPECT_LE(openFiles(), before + 4);
    ASSERT_EQ(assembly.install(destination(), ExistingDestination::refuse), 0);
    EXPECT_TRUE(readFile(destination()) == content);
}
