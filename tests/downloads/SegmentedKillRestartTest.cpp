#include "downloads/engine/SegmentManifest.h"
#include "downloads/engine/SegmentedByteRange.h"
#include "fakes/FakeByteHost.h"
#include "platform/http/UrlPolicy.h"
#include "support/BuiltPrograms.h"
#include "support/EventLoopWait.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes the server was asked for, from the "Range" headers of its log after
// `from` (the one-byte probes included).
std::int64_t bytesAskedFor(const std::vector<fakes::RecordedRequest> &requests, std::size_t from)
{
    std::int64_t total = 0;
    for (std::size_t i = from; i < requests.size(); ++i) {
        const std::string range = requests[i].header("Range");
        long long start = 0;
        long long end = 0;
        if (std::sscanf(range.c_str(), "bytes=%lld-%lld", &start, &end) == 2)
            total += end - start + 1;
    }
    return total;
}

// The (first byte, last byte) of every range asked for after `from`, the
// one-byte probes left out.
std::multiset<std::pair<std::int64_t, std::int64_t>> rangesAskedFor(const std::vector<fakes::RecordedRequest> &requests,
                                                                    std::size_t from)
{
    std::multiset<std::pair<std::int64_t, std::int64_t>> asked;
    for (std::size_t i = from; i < requests.size(); ++i) {
        long long start = 0;
        long long end = 0;
        if (std::sscanf(requests[i].header("Range").c_str(), "bytes=%lld-%lld", &start, &end) == 2
            && !(start == 0 && end == 0))
            asked.insert({start, end});
    }
    return asked;
}

std::int64_t numberFromEnvironment(const char *name, std::int64_t fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::strtoll(text, nullptr, 10) : fallback;
}

// The seed a loop runs with: the one the environment names, to repeat a run, or a
// fresh one.
std::uint64_t seedFromEnvironment(const char *name)
{
    return static_cast<std::uint64_t>(numberFromEnvironment(name, std::random_device{}()));
}

// Every answer of the server at most this fast, so a kill lands while parts stream.
void capEveryResponse(fakes::FakeHttpServer &server, std::int64_t bytesPerSecond)
{
    fakes::FaultRule cap;
    cap.times = -1;
    cap.action.bodyFaults.bytesPerSecond = bytesPerSecond;
    server.addFault(cap);
}

// Empty when the file at `path` holds exactly `content`; else where it differs.
std::string differenceFrom(const QString &path, const fakes::ByteSource &content)
{
    QFile installed(path);
    if (!installed.open(QIODevice::ReadOnly))
        return "not there";
    if (installed.size() != content.size())
        return "size " + std::to_string(installed.size()) + " of " + std::to_string(content.size());
    for (std::int64_t at = 0; at < content.size();) {
        const QByteArray chunk = installed.read(8 << 20);
        if (chunk.isEmpty())
            return "cut at " + std::to_string(at);
        std::string expected(static_cast<std::size_t>(chunk.size()), '\0');
        content.read(at, expected.data(), expected.size());
        if (std::memcmp(chunk.constData(), expected.data(), expected.size()) != 0)
            return "differs near " + std::to_string(at);
        at += chunk.size();
    }
    return {};
}

// What a run finds usable in the working folder: per range, its whole length
// when its part is complete, else the bytes of its head and interrupted prefix.
std::vector<std::int64_t> creditedBytes(const QString &working, const std::vector<SegmentedByteRange> &cut)
{
    std::vector<std::int64_t> credited;
    for (const SegmentedByteRange &range : cut) {
        const QString part = working + QStringLiteral("/part-") + QString::number(range.index);
        if (QFileInfo(part).size() == range.length()) {
            credited.push_back(range.length());
            continue;
        }
        const std::int64_t head = QFileInfo(part + QStringLiteral(".head")).size()
            + QFileInfo(part + QStringLiteral(".interrupted")).size();
        credited.push_back(head < range.length() ? head : 0);
    }
    return credited;
}

std::int64_t sum(const std::vector<std::int64_t> &values)
{
    std::int64_t total = 0;
    for (const std::int64_t value : values)
        total += value;
    return total;
}

// The files of the working folder (its manifest left out), streams in progress
// included.
std::map<QString, std::int64_t> filesOnDisk(const QString &working)
{
    std::map<QString, std::int64_t> sizes;
    QDirIterator files(working, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        if (files.fileName() != QLatin1String("manifest.json"))
            sizes[files.filePath()] = files.fileInfo().size();
    }
    return sizes;
}

// The bytes in the working folder, but for the streams a killed run left behind
// (the next run throws those away) and the merged file, which holds again what
// the parts hold.
std::int64_t bytesOnDisk(const QString &working, const std::map<QString, std::int64_t> &leftBehind)
{
    std::int64_t total = 0;
    for (const auto &[path, size] : filesOnDisk(working)) {
        if (QFileInfo(path).fileName().startsWith(QLatin1String(".kovi-merge-")))
            continue;
        if (!(path.endsWith(QLatin1String(".partial")) && leftBehind.count(path)))
            total += size;
    }
    return total;
}

// The ranges a run may ask for after an interruption left `credited` on disk:
// each unfinished range from the end of what it kept.
std::set<std::pair<std::int64_t, std::int64_t>> rangesStillMissing(const std::vector<SegmentedByteRange> &cut,
                                                                   const std::vector<std::int64_t> &credited)
{
    std::set<std::pair<std::int64_t, std::int64_t>> missing;
    for (const SegmentedByteRange &range : cut) {
        if (credited[static_cast<std::size_t>(range.index)] < range.length())
            missing.insert({range.start + credited[static_cast<std::size_t>(range.index)], range.end});
    }
    return missing;
}

} // namespace

// The command-line engine killed outright in the middle of a download, then run
// again: the finished parts are not fetched again and the file is byte-exact.
TEST(SegmentedKillRestartTest, AKilledDownloadResumesFromItsFinishedParts)
{
    fakes::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    auto content = fakes::patternBytes(4 * 1024 * 1024 + 11, 77);
    fakes::FakeByteHost host{server, content};
    const auto cut = SegmentedByteRange::split(content->size(), segmentedPartSize);
    ASSERT_EQ(cut.size(), 2u);
    // The second part crawls, so the first is done while the second is in flight.
    fakes::FaultRule slow;
    slow.match.rangeStart = cut[1].start;
    slow.times = -1;
    slow.action.bodyFaults.bytesPerSecond = 256 * 1024;
    server.addFault(slow);

    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("grande.bin"));
    const QString working = dir.filePath(QStringLiteral(".kovi_parts/") + partsDirectoryName(destination));
    const QStringList arguments{QStringLiteral("--md5"), QString::fromStdString(content->md5Hex()),
                                QString::fromStdString(server.baseUrl() + "/grande.bin"), destination};
    const QString program = QString::fromStdString(kovi::test::builtProgram("segmented_download"));

    QProcess first;
    first.start(program, arguments);
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(kovi::test::waitUntil(
        [&] { return QFileInfo(working + QStringLiteral("/part-0")).size() == cut[0].length(); }, 60000));
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished());
    EXPECT_FALSE(QFileInfo::exists(destination));

    server.clearFaults();
    const std::size_t before = server.requests().size();
    QProcess second;
    second.start(program, arguments);
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(kovi::test::readFile(destination) == QByteArray::fromStdString(content->readAll()));
    // Only the part that was in flight (and the probe's byte) was asked for again.
    EXPECT_EQ(bytesAskedFor(server.requests(), before), cut[1].length() + 1);
    EXPECT_FALSE(QFileInfo::exists(working));
    server.stop();
}

// The command-line engine of a large file, killed outright at random points and
// once stopped as a pause stops it, then run to the end: the file is byte-exact
// and verified, every run after a kill asks only for what the streams in flight
// had not yet put into finished parts or saved heads, and the pause loses at most
// about 1 MiB per connection. KOVI_SEGMENT_KILL_BYTES (1073741824 for the 1 GiB
// form), KOVI_SEGMENT_KILLS and KOVI_SEGMENT_KILL_SEED change the run; the default
// size keeps it short on a small machine.
TEST(SegmentedKillRestartTest, RandomKillsRefetchOnlyTheStreamsInFlightAndAPauseAlmostNothing)
{
    const std::int64_t size = numberFromEnvironment("KOVI_SEGMENT_KILL_BYTES", 3 * segmentedPartSize - 11);
    const int kills = static_cast<int>(numberFromEnvironment("KOVI_SEGMENT_KILLS", 3));
    const std::uint64_t seed = seedFromEnvironment("KOVI_SEGMENT_KILL_SEED");
    SCOPED_TRACE("KOVI_SEGMENT_KILL_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);

    fakes::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    auto content = fakes::patternBytes(size, static_cast<std::uint32_t>(seed));
    fakes::FakeByteHost host{server, content};
    const std::vector<SegmentedByteRange> cut = SegmentedByteRange::split(size, segmentedPartSize);
    const int connections = 2; // the "safe" preset's parts per file
    ASSERT_GT(cut.size(), 2u);

    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("enorme.bin"));
    const QString working = dir.filePath(QStringLiteral(".kovi_parts/") + partsDirectoryName(destination));
    const QStringList arguments{QStringLiteral("--preset"), QStringLiteral("safe"),
                                QStringLiteral("--size"), QString::number(size),
                                QStringLiteral("--md5"), QString::fromStdString(content->md5Hex()),
                                QString::fromStdString(server.baseUrl() + "/enorme.bin"), destination};
    const QString program = QString::fromStdString(kovi::test::builtProgram("segmented_download"));

    // Each connection is capped, so a kill lands while parts are in flight; the
    // pause gets a slower cap, so what the server has sent is what the client read.
    const auto capEveryRange = [&](std::int64_t bytesPerSecond) {
        server.clearFaults();
        fakes::FaultRule cap;
        cap.times = -1;
        cap.action.bodyFaults.bytesPerSecond = bytesPerSecond;
        server.addFault(cap);
    };

    std::vector<std::int64_t> credited(cut.size(), 0);
    const int pauseAt = std::min(kills, 2);
    for (int interruption = 0; interruption <= kills; ++interruption) {
        const bool pause = interruption == pauseAt;
        SCOPED_TRACE(pause ? "pause" : "kill " + std::to_string(interruption));
        capEveryRange(pause ? 4 * 1000 * 1000 : 48 * 1000 * 1000);
        const std::size_t requestsBefore = server.requests().size();
        const std::int64_t sentBefore = server.bodyBytesSent();
        const std::int64_t creditedBefore = sum(credited);

        const std::map<QString, std::int64_t> leftBehind = filesOnDisk(working);
        QProcess run;
        run.start(program, arguments);
        ASSERT_TRUE(run.waitForStarted());
        // A random point of what is left, counted on the disk; the first kill
        // comes once the first parts are complete, while later ones stream.
        const std::int64_t left = size - creditedBefore;
        std::int64_t low = left / 10;
        const std::int64_t high = left * 9 / 10;
        if (interruption == 0)
            low = std::min<std::int64_t>(cut[0].length() + cut[1].length() + (1 << 20), high);
        const std::int64_t at = pause ? std::uniform_int_distribution<std::int64_t>(8 << 20, 16 << 20)(random)
                                      : std::uniform_int_distribution<std::int64_t>(low, high)(random);
        ASSERT_TRUE(kovi::test::waitUntil(
            [&] { return run.state() == QProcess::NotRunning || bytesOnDisk(working, leftBehind) >= creditedBefore + at; }, 120000));
        ASSERT_EQ(run.state(), QProcess::Running) << "ended before the interruption: "
                                                  << run.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(run.processId()), pause ? SIGTERM : SIGKILL);
        ASSERT_TRUE(run.waitForFinished(30000));
        if (pause) {
            EXPECT_EQ(run.exitCode(), 130) << run.readAllStandardError().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(destination));

        // Nothing was asked for twice, and no finished part or saved byte again.
        const auto asked = rangesAskedFor(server.requests(), requestsBefore);
        const auto allowed = rangesStillMissing(cut, credited);
        for (const auto &range : asked) {
            EXPECT_TRUE(allowed.count(range)) << "asked again for " << range.first << "-" << range.second;
            EXPECT_EQ(asked.count(range), 1u);
        }
        credited = creditedBytes(working, cut);
        std::cout << (pause ? "pause" : "kill") << " at " << at << " bytes: sent "
                  << server.bodyBytesSent() - sentBefore << ", kept " << sum(credited) - creditedBefore << "\n";
        if (pause) {
            // What the server sent (less the probe's byte) and the disk did not keep.
            const std::int64_t lost = server.bodyBytesSent() - sentBefore - 1 - (sum(credited) - creditedBefore);
            EXPECT_LE(lost, connections * (1LL << 20)) << "sent " << server.bodyBytesSent() - sentBefore;
        }
    }

    server.clearFaults();
    const std::size_t requestsBefore = server.requests().size();
    QProcess last;
    last.start(program, arguments);
    ASSERT_TRUE(last.waitForFinished(300000));
    ASSERT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();
    // Exactly the rest of every unfinished range, once.
    const auto asked = rangesAskedFor(server.requests(), requestsBefore);
    const auto missing = rangesStillMissing(cut, credited);
    const std::set<std::pair<std::int64_t, std::int64_t>> askedOnce(asked.begin(), asked.end());
    EXPECT_EQ(askedOnce, missing);
    EXPECT_EQ(asked.size(), missing.size());
    EXPECT_EQ(bytesAskedFor(server.requests(), requestsBefore), size - sum(credited) + 1);

    // Byte-exact, and the digest the listing announced.
    QFile installed(destination);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    ASSERT_EQ(installed.size(), size);
    QCryptographicHash md5(QCryptographicHash::Md5);
    std::string expected;
    for (std::int64_t at = 0; at < size;) {
        const QByteArray chunk = installed.read(8 << 20);
        ASSERT_FALSE(chunk.isEmpty());
        expected.resize(static_cast<std::size_t>(chunk.size()));
        content->read(at, expected.data(), expected.size());
        ASSERT_TRUE(std::memcmp(chunk.constData(), expected.data(), expected.size()) == 0) << "differs near " << at;
        md5.addData(chunk);
        at += chunk.size();
    }
    EXPECT_EQ(md5.result().toHex().toStdString(), content->md5Hex());
    EXPECT_FALSE(QFileInfo::exists(working));
    server.stop();
}

namespace {

// Where the next run will take the bytes of an unfinished range from, checked
// against the content: a complete part, the head from the range's start, and the
// interrupted prefix right after what the head held before a fold began (".fold"
// names that length while a fold is under way). Empty when all of it is exact.
std::string inconsistentParts(const QString &working, const std::vector<SegmentedByteRange> &cut,
                              const fakes::ByteSource &content)
{
    const auto matches = [&](const QString &path, std::int64_t at, std::int64_t length) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return true; // gone in the meantime: nothing to take over
        const QByteArray bytes = file.read(length);
        std::string expected(static_cast<std::size_t>(bytes.size()), '\0');
        content.read(at, expected.data(), expected.size());
        return std::memcmp(bytes.constData(), expected.data(), expected.size()) == 0;
    };
    std::string problems;
    for (const SegmentedByteRange &range : cut) {
        const QString part = working + QStringLiteral("/part-") + QString::number(range.index);
        const std::string name = QFileInfo(part).fileName().toStdString();
        const std::int64_t partSize = QFileInfo(part).size();
        if (partSize == range.length() && !matches(part, range.start, partSize))
            problems += name + " differs; ";
        const QString head = part + QStringLiteral(".head");
        const std::int64_t headSize = QFileInfo(head).size();
        if (QFileInfo::exists(head) && !matches(head, range.start, headSize))
            problems += name + ".head differs; ";
        std::int64_t prefixAt = headSize;
        const QByteArray record = kovi::test::readFile(part + QStringLiteral(".fold")).trimmed();
        bool known = false;
        const std::int64_t before = record.toLongLong(&known);
        if (known)
            prefixAt = before;
        const QString prefix = part + QStringLiteral(".interrupted");
        const std::int64_t prefixSize = QFileInfo(prefix).size();
        if (QFileInfo::exists(prefix) && prefixAt + prefixSize <= range.length()
            && !matches(prefix, range.start + prefixAt, prefixSize))
            problems += name + ".interrupted does not follow its head; ";
    }
    return problems;
}

// A fold of an interrupted prefix into its head has begun and not ended: its
// record is there, or a head grew (from the sizes `heads` holds) beside its
// prefix.
bool foldUnderWay(const std::map<QString, std::int64_t> &heads)
{
    for (const auto &[head, before] : heads) {
        const QString part = head.chopped(5);
        if (QFileInfo::exists(part + QStringLiteral(".fold"))
            || (QFileInfo::exists(part + QStringLiteral(".interrupted")) && QFileInfo(head).size() > before))
            return true;
    }
    return false;
}

// Starts a run of `program` and waits until its working folder holds `more` bytes
// beyond what it held before (the streams a killed run left behind not counted),
// or the run ended by itself. False when it could not be started or waited for.
bool runUntilMoreOnDisk(QProcess &process, const QString &program, const QStringList &arguments,
                        const QString &working, std::int64_t more)
{
    const std::map<QString, std::int64_t> leftBehind = filesOnDisk(working);
    const std::int64_t at = bytesOnDisk(working, leftBehind) + more;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    return kovi::test::waitUntil(
        [&] { return process.state() == QProcess::NotRunning || bytesOnDisk(working, leftBehind) >= at; }, 120000);
}

// The working files of downloads beside the destination, by name.
std::string workingFilesBeside(const QString &folder)
{
    return QDir(folder)
        .entryList({QStringLiteral(".kovi-merge-*"), QStringLiteral(".kovi-incoming-*")},
                   QDir::Files | QDir::Hidden | QDir::System)
        .join(QStringLiteral(", "))
        .toStdString();
}

} // namespace

// The command-line engine stopped as quitting stops it (SIGTERM) and killed
// outright a random moment later, so the kill often lands while a stopped
// stream's bytes are folded into their part's head, or killed outright at a
// random point of the download; after every run the saved bytes are exactly the
// file's, nothing is left beside the destination, and the last run installs a
// byte-exact file, with and without a digest to check. KOVI_FOLD_LOOP_RUNS sets
// the runs per form (KOVI_FOLD_LOOP_SEED repeats one); bench/README.md has the
// long form.
TEST(SegmentedKillRestartTest, KillsAtRandomInstantsEvenInsideAFoldLeaveExactPartsAndAnExactFile)
{
    const int runs = static_cast<int>(numberFromEnvironment("KOVI_FOLD_LOOP_RUNS", 6));
    const std::uint64_t seed = seedFromEnvironment("KOVI_FOLD_LOOP_SEED");
    SCOPED_TRACE("KOVI_FOLD_LOOP_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);

    fakes::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    // Two parts of a little over 16 MiB: a run keeps megabytes of each in heads.
    const std::int64_t size = (32 << 20) + 13;
    auto content = fakes::patternBytes(size, static_cast<std::uint32_t>(seed));
    fakes::FakeByteHost host{server, content};
    const std::vector<SegmentedByteRange> cut = SegmentedByteRange::split(size, segmentedPartSize);
    ASSERT_EQ(cut.size(), 2u);
    capEveryResponse(server, 12 * 1000 * 1000);
    const QString program = QString::fromStdString(kovi::test::builtProgram("segmented_download"));

    for (const bool withDigest : {true, false}) {
        SCOPED_TRACE(withDigest ? "with --md5" : "without --md5");
        QTemporaryDir dir;
        const QString destination = dir.filePath(QStringLiteral("dobra.bin"));
        const QString working = dir.filePath(QStringLiteral(".kovi_parts/") + partsDirectoryName(destination));
        QStringList arguments{QStringLiteral("--preset"), QStringLiteral("safe")};
        if (withDigest)
            arguments << QStringLiteral("--md5") << QString::fromStdString(content->md5Hex());
        arguments << QString::fromStdString(server.baseUrl() + "/dobra.bin") << destination;

        int foldsHit = 0;
        int kills = 0;
        bool finished = false;
        bool killedAfterInstall = false;
        for (int run = 0; run < runs && !finished; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            QProcess process;
            ASSERT_TRUE(runUntilMoreOnDisk(process, program, arguments, working,
                                           std::uniform_int_distribution<std::int64_t>(256 << 10, 6 << 20)(random)));
            if (process.state() == QProcess::Running) {
                ++kills;
                const int form = std::uniform_int_distribution<int>(0, 3)(random);
                if (form == 0) {
                    // A stop, then the kill the moment a stopped stream's bytes are
                    // being folded into a head (or a little later when none is).
                    std::map<QString, std::int64_t> heads;
                    for (const SegmentedByteRange &range : cut) {
                        const QString head = working + QStringLiteral("/part-") + QString::number(range.index)
                            + QStringLiteral(".head");
                        heads[head] = QFileInfo(head).size();
                    }
                    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
                    QDeadlineTimer patience(400);
                    while (!patience.hasExpired() && !foldUnderWay(heads))
                        QThread::usleep(50);
                } else if (form == 1) {
                    // A stop, then the kill a random moment later.
                    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
                    QThread::msleep(static_cast<unsigned long>(std::uniform_int_distribution<int>(0, 150)(random)));
                }
                ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
            }
            ASSERT_TRUE(process.waitForFinished(60000));
            if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
                finished = true;
                break;
            }
            // A stop that came as the last bytes landed may still let the file
            // be installed before the kill: that run finished (its parts folder
            // may stay, for the purge of old parts).
            if (QFileInfo::exists(destination)) {
                finished = true;
                killedAfterInstall = true;
                break;
            }
            bool folding = false;
            for (const SegmentedByteRange &range : cut) {
                const QString part = working + QStringLiteral("/part-") + QString::number(range.index);
                folding = folding || QFileInfo::exists(part + QStringLiteral(".fold"))
                    || (QFileInfo::exists(part + QStringLiteral(".interrupted"))
                        && QFileInfo::exists(part + QStringLiteral(".head")));
            }
            foldsHit += folding ? 1 : 0;
            const std::string problems = inconsistentParts(working, cut, *content);
            EXPECT_TRUE(problems.empty()) << problems;
            EXPECT_FALSE(QFileInfo::exists(destination));
            EXPECT_EQ(workingFilesBeside(dir.path()), "");
        }

        if (!finished) {
            QProcess last;
            last.start(program, arguments);
            ASSERT_TRUE(last.waitForFinished(120000));
            ASSERT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();
        }
        std::cout << (withDigest ? "with" : "without") << " --md5: " << kills << " kills, " << foldsHit
                  << " with a fold under way\n";
        EXPECT_EQ(differenceFrom(destination, *content), "");
        EXPECT_EQ(workingFilesBeside(dir.path()), "");
        if (!killedAfterInstall) {
            EXPECT_FALSE(QFileInfo::exists(working));
        }
    }
    server.stop();
}

// The command-line engine killed at random instants (outright, or stopped first),
// and between runs one file of its parts folder, chosen at random (a part, a
// head, a prefix, a fold record, a stream's file, the manifest), replaced by a
// symbolic or a hard link to a file outside of that very size (the manifest's to
// a copy of it): no run writes through a link or reads one as bytes of the
// download, so every file outside stays as it was, and a file that is installed,
// without a digest to check it, is byte-exact. KOVI_PLANTED_LOOP_RUNS sets the runs
// (KOVI_PLANTED_LOOP_SEED repeats one).
TEST(SegmentedKillRestartTest, LinksPlantedInThePartsFolderBetweenKillsAreNeverFollowed)
{
    const int runs = static_cast<int>(numberFromEnvironment("KOVI_PLANTED_LOOP_RUNS", 6));
    const std::uint64_t seed = seedFromEnvironment("KOVI_PLANTED_LOOP_SEED");
    SCOPED_TRACE("KOVI_PLANTED_LOOP_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);

    fakes::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    auto content = fakes::patternBytes((32 << 20) + 13, static_cast<std::uint32_t>(seed));
    fakes::FakeByteHost host{server, content};
    capEveryResponse(server, 12 * 1000 * 1000);
    const QString program = QString::fromStdString(kovi::test::builtProgram("segmented_download"));

    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString destination = dir.filePath(QStringLiteral("plantado.bin"));
    const QString working = dir.filePath(QStringLiteral(".kovi_parts/") + partsDirectoryName(destination));
    const QStringList arguments{QStringLiteral("--preset"), QStringLiteral("safe"),
                                QString::fromStdString(server.baseUrl() + "/plantado.bin"), destination};

    // Every file a link was planted at points to one of these; none may change.
    std::map<QString, QByteArray> decoys;
    const auto decoysUnchanged = [&] {
        std::string changed;
        for (const auto &[path, bytes] : decoys) {
            if (QFileInfo(path).size() != bytes.size() || kovi::test::readFile(path) != bytes)
                changed += QFileInfo(path).fileName().toStdString() + " ";
        }
        return changed;
    };

    int planted = 0;
    bool finished = false;
    for (int run = 0; run < runs && !finished; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        QProcess process;
        ASSERT_TRUE(runUntilMoreOnDisk(process, program, arguments, working,
                                       std::uniform_int_distribution<std::int64_t>(512 << 10, 8 << 20)(random)));
        if (process.state() == QProcess::Running) {
            if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
                ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
                QThread::msleep(static_cast<unsigned long>(std::uniform_int_distribution<int>(0, 150)(random)));
            }
            ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        }
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(decoysUnchanged(), "");
        if (QFileInfo::exists(destination)) {
            EXPECT_EQ(differenceFrom(destination, *content), "") << "an installed file differs from the server's";
            finished = true;
            break;
        }

        // One file of the folder, at random, becomes a link to a file outside: a
        // kind of file first (the streams' files a kill leaves are many, the
        // parts and heads a run reads back few), then one of that kind.
        std::map<QString, QStringList> byKind;
        QDirIterator files(working, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            files.next();
            // A name planted before is no file of the run's to plant at again.
            struct stat info {};
            if (::lstat(QFile::encodeName(files.filePath()).constData(), &info) != 0 || !S_ISREG(info.st_mode)
                || info.st_nlink > 1)
                continue;
            const QString name = files.fileName();
            const QString kind = name.endsWith(QLatin1String(".partial")) ? QStringLiteral("partial")
                : name.startsWith(QLatin1String(".kovi-merge-"))        ? QStringLiteral("merge")
                : name.contains(QLatin1Char('.'))                        ? name.section(QLatin1Char('.'), -1)
                                                                         : QStringLiteral("part");
            byKind[kind] << files.filePath();
        }
        if (byKind.empty())
            continue;
        auto kind = byKind.begin();
        std::advance(kind, std::uniform_int_distribution<std::size_t>(0, byKind.size() - 1)(random));
        const QStringList &names = kind->second;
        const QString victim = names.at(std::uniform_int_distribution<qsizetype>(0, names.size() - 1)(random));
        QByteArray bytes;
        if (QFileInfo(victim).fileName() == QLatin1String("manifest.json")) {
            bytes = kovi::test::readFile(victim);
        } else {
            bytes.resize(QFileInfo(victim).size());
            for (char &byte : bytes)
                byte = static_cast<char>(random());
        }
        const QString decoy = outside.filePath(QStringLiteral("fora-%1").arg(planted++));
        kovi::test::writeFile(decoy, bytes);
        decoys[decoy] = bytes;
        ASSERT_TRUE(QFile::remove(victim));
        const bool hard = std::uniform_int_distribution<int>(0, 1)(random) == 0;
        const QByteArray from = QFile::encodeName(decoy);
        const QByteArray to = QFile::encodeName(victim);
        ASSERT_EQ(hard ? ::link(from.constData(), to.constData()) : ::symlink(from.constData(), to.constData()), 0);
        std::cout << "run " << run << ": " << (hard ? "hard" : "symbolic") << " link at "
                  << QFileInfo(victim).fileName().toStdString() << " (" << bytes.size() << " bytes)\n";
    }

    if (!finished) {
        QProcess last;
        last.start(program, arguments);
        ASSERT_TRUE(last.waitForFinished(120000));
        ASSERT_EQ(last.exitCode(), 0) << last.readAllStandardError().toStdString();
    }
    EXPECT_EQ(differenceFrom(destination, *content), "") << "the installed file differs from the server's";
    EXPECT_EQ(decoysUnchanged(), "");
    EXPECT_EQ(workingFilesBeside(dir.path()), "");
    server.stop();
}
