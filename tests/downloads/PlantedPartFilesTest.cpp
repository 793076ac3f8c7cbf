// A part folder that earlier runs left, with something else than a file of its own
// planted at one of its names (a symbolic or a hard link to a file outside, a
// FIFO): the download is still byte-exact, the file outside never changes, and
// nothing blocks.
#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/SegmentManifest.h"
#include "downloads/engine/SegmentedDownloadEngine.h"
#include "fakes/FakeByteHost.h"
#include "foundation/concurrency/Sleeper.h"
#include "platform/http/UrlPolicy.h"
#include "support/AwaitTask.h"
#include "support/FileContents.h"
#include "support/ManualSleeper.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace plantedparts {

HttpSessionConfig sessionConfig(const char *name)
{
    HttpSessionConfig config = downloadSessionConfiguration(QString::fromLatin1(name));
    config.waitsForConnectivity = false;
    return config;
}

// A symbolic link points to the file outside; a hard link is a second name of it,
// a regular file of this user like any part.
enum class LinkKind { symbolic, hard };

const char *nameOf(LinkKind kind)
{
    return kind == LinkKind::symbolic ? "a symbolic link" : "a hard link";
}

bool plantLink(LinkKind kind, const QString &target, const QString &at)
{
    const QByteArray from = QFile::encodeName(target);
    const QByteArray to = QFile::encodeName(at);
    return (kind == LinkKind::symbolic ? ::symlink(from.constData(), to.constData())
                                       : ::link(from.constData(), to.constData()))
        == 0;
}

} // namespace plantedparts

// A segmented download of two parts against a loopback byte host, resumed from a
// working folder the test lays out as an earlier run would have left it.
class PlantedPartFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UrlPolicy::setLoopbackHttpAllowed(true);
        ASSERT_TRUE(server.start());
        cut = SegmentedByteRange::split(content->size(), segmentedPartSize);
        ASSERT_EQ(cut.size(), 2u);
        probe.isSupported = true;
        probe.totalBytes = content->size();
        probe.entityTag = QString::fromStdString(host.entityTag("/arquivo.bin"));
        probe.lastModified = QString::fromStdString(host.lastModified("/arquivo.bin"));
    }
    void TearDown() override
    {
        server.stop();
        UrlPolicy::setLoopbackHttpAllowed(false);
    }

    // Without a digest: nothing but the engine's own rules can keep a wrong byte out.
    SegmentedDownloadRequest request() const
    {
        SegmentedDownloadRequest request;
        request.file.id = QStringLiteral("arquivo-plantado");
        request.file.name = QStringLiteral("grande.bin");
        request.request.url = QUrl(QString::fromStdString(server.baseUrl() + "/arquivo.bin"));
        request.destination = destination();
        request.totalBytes = content->size();
        request.maxConcurrentSegments = 2;
        request.rangeInfo = probe;
        request.rangeSession = const_cast<DirectRangeStreamSession *>(&ranges);
        return request;
    }
    QString destination() const { return dir.filePath(QStringLiteral("grande.bin")); }
    // The working folder with this download's manifest, as a run leaves it.
    QString layOutWorkingFolder() const
    {
        const SegmentedDownloadManifest manifest{segmentedRemoteIdentity(request().file, content->size(), probe), cut};
        const DownloadResult<QString> working = loadOrCreateSegmentManifest(destination(), manifest);
        EXPECT_TRUE(working.ok());
        return working.ok() ? *working.value : QString();
    }
    QByteArray bytesAt(std::int64_t from, std::int64_t length) const
    {
        std::string bytes(static_cast<std::size_t>(length), '\0');
        content->read(from, bytes.data(), bytes.size());
        return QByteArray::fromStdString(bytes);
    }
    QByteArray whole() const { return QByteArray::fromStdString(content->readAll()); }
    // A fresh working folder where the part of `planted` (a name such as
    // "part-1.head") kept a head of `headBytes` and a prefix of `prefixBytes`
    // after `prefixAt` bytes; `planted` itself is free for the test to fill.
    // Returns its path (empty when the folder could not be laid out).
    QString layOutAround(const QString &planted, std::int64_t headBytes, std::int64_t prefixBytes,
                         std::int64_t prefixAt)
    {
        QDir(dir.path()).removeRecursively();
        if (!QDir().mkpath(dir.path()))
            return {};
        working = layOutWorkingFolder();
        if (working.isEmpty())
            return {};
        const QString part = working + QLatin1Char('/') + planted.section(QLatin1Char('.'), 0, 0);
        const std::int64_t partStart = part.endsWith(QLatin1String("part-0")) ? cut[0].start : cut[1].start;
        if (headBytes > 0)
            kovi::test::writeFile(part + QStringLiteral(".head"), bytesAt(partStart, headBytes));
        if (prefixBytes > 0)
            kovi::test::writeFile(part + QStringLiteral(".interrupted"), bytesAt(partStart + prefixAt, prefixBytes));
        const QString path = working + QLatin1Char('/') + planted;
        QFile::remove(path);
        return path;
    }
    // Runs the download and checks that it installed the server's file, then
    // makes room for the next case.
    void expectExactDownload()
    {
        const auto result = kovi::test::awaitTask(downloadSegmented(request(), {}), 60000);
        ASSERT_TRUE(result.has_value()) << "the download blocked";
        ASSERT_TRUE(result->ok()) << result->error->description.toStdString();
        EXPECT_TRUE(kovi::test::readFile(destination()) == whole()) << "the installed file differs";
        EXPECT_FALSE(QFileInfo::exists(working));
        QFile::remove(destination());
    }

    fakes::FakeHttpServer server;
    std::shared_ptr<const fakes::ByteSource> content = fakes::patternBytes(3 * 1024 * 1024 + 7, 23);
    fakes::FakeByteHost host{server, content};
    std::vector<SegmentedByteRange> cut;
    RangeDownloadInfo probe;
    QTemporaryDir dir;
    QTemporaryDir outside;
    QString working;
    DirectRangeStreamSession ranges{plantedparts::sessionConfig("planted-ranges-test")};
    kovi::test::ManualSleeper sleeper{kovi::test::ManualSleeper::Mode::completeAtOnce};
    Async::ScopedSleeper scopedSleeper{sleeper};
};

// Each name of a part's files in turn holds a link to a file outside the folder
// (of the part's own length where its length decides whether it counts), beside
// what an earlier run kept: the link, symbolic or hard, is never written through
// nor read as bytes of the file.
TEST_F(PlantedPartFilesTest, ALinkAtAnyPartFileIsNeverFollowedAndTheFileIsExact)
{
    using plantedparts::LinkKind;
    struct Case {
        const char *name;
        QString planted;        // the name in the working folder that holds the link
        std::int64_t decoySize; // the size of the file it points to
        std::int64_t headBytes; // a head of the same part kept before (0: none)
        std::int64_t prefixBytes; // an interrupted prefix after that head (0: none)
    };
    const std::int64_t partLength = cut[0].length();
    const Case cases[] = {
        {"a head", QStringLiteral("part-0.head"), 12, 0, 0},
        {"a complete part", QStringLiteral("part-0"), partLength, 0, 0},
        {"the second complete part", QStringLiteral("part-1"), cut[1].length(), 0, 0},
        {"a prefix after a head", QStringLiteral("part-0.interrupted"), 12, 100000, 0},
        {"a prefix without a head", QStringLiteral("part-0.interrupted"), 12, 0, 0},
        {"a head beside its prefix", QStringLiteral("part-1.head"), 100000, 0, 50000},
        {"a fold record", QStringLiteral("part-1.fold"), 2, 100000, 50000},
        {"a tail", QStringLiteral("part-0.tail"), 12, 100000, 0},
    };
    for (const LinkKind kind : {LinkKind::symbolic, LinkKind::hard}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(plantedparts::nameOf(kind)) + " at " + c.name);
            // The prefix follows the head, or the file the link stands for as a head.
            const QString planted = layOutAround(c.planted, c.headBytes, c.prefixBytes,
                                                 std::max<std::int64_t>(c.headBytes, c.decoySize));
            ASSERT_FALSE(planted.isEmpty());
            // The file outside: other bytes than the download's, and a record's digits.
            const QString decoy = outside.filePath(QStringLiteral("fora-") + QString::number(&c - cases));
            QFile::remove(decoy);
            const QByteArray decoyBytes = c.decoySize == 2 ? QByteArray("5\n") : QByteArray(int(c.decoySize), 'x');
            kovi::test::writeFile(decoy, decoyBytes);
            ASSERT_TRUE(plantedparts::plantLink(kind, decoy, planted));

            expectExactDownload();
            EXPECT_TRUE(kovi::test::readFile(decoy) == decoyBytes) << "the file outside changed";
            EXPECT_EQ(QFileInfo(decoy).size(), decoyBytes.size());
        }
    }
}

// Nothing at a part's name can hold a download up: a FIFO where a head, a prefix
// or a complete part belongs is a lost part, and the download goes on.
TEST_F(PlantedPartFilesTest, AFifoAtAPartFileIsALostPartAndNothingBlocks)
{
    struct Case {
        const char *name;
        QString planted;
        std::int64_t headBytes;
        std::int64_t prefixBytes;
    };
    const Case cases[] = {
        {"a head beside its prefix", QStringLiteral("part-0.head"), 0, 60000},
        {"a prefix after a head", QStringLiteral("part-0.interrupted"), 100000, 0},
        {"a fold record", QStringLiteral("part-1.fold"), 100000, 50000},
        {"a complete part", QStringLiteral("part-1"), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString planted = layOutAround(c.planted, c.headBytes, c.prefixBytes, c.headBytes);
        ASSERT_FALSE(planted.isEmpty());
        ASSERT_EQ(::mkfifo(QFile::encodeName(planted).constData(), 0600), 0);
        expectExactDownload();
    }
}

// The manifest is read back like every kept file: a FIFO in its place is no
// manifest (the folder starts afresh), and a link (symbolic or hard) to a copy of
// the right one is not taken at its word.
TEST_F(PlantedPartFilesTest, AManifestThatIsNoRegularFileStartsTheFolderAfresh)
{
    using plantedparts::LinkKind;
    for (const std::optional<LinkKind> link : {std::optional<LinkKind>(), std::optional(LinkKind::symbolic),
                                               std::optional(LinkKind::hard)}) {
        const bool fifo = !link;
        SCOPED_TRACE(fifo ? "a FIFO" : plantedparts::nameOf(*link));
        const QString copy = outside.filePath(QStringLiteral("manifest.json"));
        QFile::remove(copy);
        ASSERT_TRUE(layOutAround(QStringLiteral("part-0"), 0, 0, 0).size() > 0);
        const QString manifest = working + QStringLiteral("/manifest.json");
        ASSERT_TRUE(QFile::copy(manifest, copy));
        QFile::remove(manifest);
        // A complete first part that a trusted manifest would let the run take over.
        kovi::test::writeFile(working + QStringLiteral("/part-0"), bytesAt(cut[0].start, cut[0].length()));
        if (fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(manifest).constData(), 0600), 0);
        else
            ASSERT_TRUE(plantedparts::plantLink(*link, copy, manifest));

        const std::size_t before = server.requests().size();
        expectExactDownload();
        // Both parts were fetched: nothing of the old folder was taken over.
        EXPECT_EQ(server.requests().size() - before, 2u);
    }
}
