#include "downloads/engine/DirectRangeStreamSession.h"
#include "fakes/ByteSource.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using kovi::test::readFile;
using kovi::test::writeFile;

namespace {

std::int64_t numberFromEnvironment(const char *name, std::int64_t fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::strtoll(text, nullptr, 10) : fallback;
}

// A part of 16 MiB whose first MiB is its head and whose next 9 MiB (three
// pieces of the append) wait as the interrupted prefix of a broken stream.
class PartFoldKillTest : public ::testing::Test
{
protected:
    static constexpr std::int64_t partLength = 16 << 20;
    static constexpr std::int64_t headLength = 1 << 20;
    static constexpr std::int64_t prefixLength = 9 << 20;

    void SetUp() override
    {
        const auto content = fakes::patternBytes(headLength + prefixLength, 29);
        whole = QByteArray(static_cast<qsizetype>(headLength + prefixLength), Qt::Uninitialized);
        content->read(0, whole.data(), static_cast<std::size_t>(whole.size()));
    }

    // Lays the files of a fold cut short: the head with `headBytes` of the
    // range, the prefix, and the record when one is given.
    void lay(std::int64_t headBytes, bool prefix, const std::optional<QByteArray> &record)
    {
        files.removeAll();
        writeFile(files.head, whole.left(static_cast<qsizetype>(headBytes)));
        if (prefix)
            writeFile(files.interrupted, whole.mid(static_cast<qsizetype>(headLength)));
        if (record)
            writeFile(files.foldRecord, *record);
    }

    // What the next run does first with the range, checked: the head holds
    // exactly the range's first bytes, and only the head is left.
    void expectTheNextFoldIsExact(std::int64_t expectedHead, const std::string &where)
    {
        SCOPED_TRACE(where);
        const DownloadResult<qint64> next = files.foldInterruptedIntoHead(partLength);
        ASSERT_TRUE(next.ok());
        EXPECT_EQ(*next.value, expectedHead);
        EXPECT_TRUE(readFile(files.head) == whole.left(static_cast<qsizetype>(expectedHead)));
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, expectedHead > 0 ? QStringList{QStringLiteral("part-0.head")} : QStringList{});
    }

    QTemporaryDir dir;
    SegmentPartFiles files = SegmentPartFiles::forPart(dir.filePath(QStringLiteral("part-0")));
    QByteArray whole;
};

} // namespace

// Every state in which a kill can leave the fold of a broken stream's bytes into
// its part's head, finished by the fold of the next run: the prefix lands once,
// right after what the head held before.
TEST_F(PartFoldKillTest, EveryStateAKillCanLeaveIsFoldedExactlyOnce)
{
    const QByteArray record = QByteArray::number(headLength) + '\n';
    const std::int64_t all = headLength + prefixLength;
    struct Case {
        const char *where;
        std::int64_t headBytes; // of the range's first bytes
        bool prefix;
        std::optional<QByteArray> record;
        std::int64_t expectedHead;
    };
    const std::vector<Case> cases{
        {"before the fold", headLength, true, std::nullopt, all},
        {"inside the record's write", headLength, true, QByteArray::number(headLength).left(3), all},
        {"after the record", headLength, true, record, all},
        {"inside the append", headLength + (4 << 20) + 17, true, record, all},
        {"after the append", all, true, record, all},
        {"after the prefix went", all, false, record, all},
        {"after the fold", all, false, std::nullopt, all},
        // A record whose head has since lost bytes: the prefix has no place.
        {"a head shorter than its record", headLength / 2, true, record, headLength / 2},
    };
    for (const Case &c : cases) {
        lay(c.headBytes, c.prefix, c.record);
        expectTheNextFoldIsExact(c.expectedHead, c.where);
    }

    // Without a head the prefix of a stream from the range's start becomes the
    // head in one rename.
    files.removeAll();
    writeFile(files.interrupted, whole.left(static_cast<qsizetype>(prefixLength)));
    expectTheNextFoldIsExact(prefixLength, "a prefix without a head");
}

// The process that folds is ended by the system in the middle of the append,
// at a random byte (the file-size limit of the child stops its next write and
// terminates it), then the next run folds: the prefix never lands twice.
// KOVI_FOLD_KILLS sets the number of ends (KOVI_FOLD_KILL_SEED repeats a run).
TEST_F(PartFoldKillTest, AFoldEndedAtAnyByteOfItsAppendIsFinishedWithoutDoublingBytes)
{
    const auto seed = static_cast<std::uint64_t>(numberFromEnvironment("KOVI_FOLD_KILL_SEED", std::random_device{}()));
    const int ends = static_cast<int>(numberFromEnvironment("KOVI_FOLD_KILLS", 8));
    SCOPED_TRACE("KOVI_FOLD_KILL_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);

    for (int i = 0; i < ends; ++i) {
        // The first and the last byte of the append, then anywhere.
        const std::int64_t stopAt = i == 0 ? headLength
            : i == 1                       ? headLength + prefixLength - 1
                                           : std::uniform_int_distribution<std::int64_t>(headLength, headLength + prefixLength - 1)(random);
        SCOPED_TRACE("ended at byte " + std::to_string(stopAt));
        lay(headLength, true, std::nullopt);
        const pid_t child = ::fork();
        if (child == 0) {
            const struct rlimit noCore {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            const struct rlimit size {static_cast<rlim_t>(stopAt), static_cast<rlim_t>(stopAt)};
            ::setrlimit(RLIMIT_FSIZE, &size);
            std::signal(SIGXFSZ, SIG_DFL);
            const DownloadResult<qint64> folded = files.foldInterruptedIntoHead(partLength);
            ::_exit(folded.ok() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
        // Ended inside: the head holds part of the prefix, which still waits.
        ASSERT_EQ(QFileInfo(files.head).size(), stopAt);
        ASSERT_TRUE(QFileInfo::exists(files.interrupted));
        expectTheNextFoldIsExact(headLength + prefixLength, "the next run");
    }
}
