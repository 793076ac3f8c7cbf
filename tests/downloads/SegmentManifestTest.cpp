#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/SegmentManifest.h"
#include "downloads/engine/SegmentResumeScan.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

using kovi::test::readFile;
using kovi::test::writeFile;

namespace {

SegmentedDownloadManifest sampleManifest()
{
    SegmentedDownloadManifest manifest;
    manifest.identity.remoteID = QStringLiteral("arquivo-1");
    manifest.identity.expectedBytes = 10;
    manifest.identity.checksum = QStringLiteral("0123456789abcdef0123456789abcdef");
    manifest.identity.entityTag = QStringLiteral("\"v1\"");
    manifest.ranges = SegmentedByteRange::split(10, segmentedPartSize);
    return manifest;
}

void makeOld(const QString &path, qint64 ageSeconds)
{
    struct utimbuf times {};
    times.actime = times.modtime = ::time(nullptr) - ageSeconds;
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

} // namespace

TEST(SegmentManifestTest, EncodesWithSortedKeysNoWhitespaceAndNoNulls)
{
    SegmentedDownloadManifest manifest = sampleManifest();
    EXPECT_EQ(manifest.encoded().toStdString(),
              R"({"identity":{"checksum":"0123456789abcdef0123456789abcdef","entityTag":"\"v1\"","expectedBytes":10,)"
              R"("remoteID":"arquivo-1","schemaVersion":1},"ranges":[{"end":4,"index":0,"start":0},)"
              R"({"end":9,"index":1,"start":5}]})");
    EXPECT_EQ(SegmentedDownloadManifest::decode(manifest.encoded()), manifest);
}

TEST(SegmentManifestTest, DecodeIgnoresExtrasReadsNullsAsAbsentAndRefusesMissingOrMistypedKeys)
{
    const struct {
        const char *json;
        bool readable;
    } cases[] = {
        {R"({"identity":{"schemaVersion":1,"remoteID":"a","expectedBytes":2,"extra":true,"checksum":null},"ranges":[]})", true},
        {R"({"identity":{"schemaVersion":1,"remoteID":"a"},"ranges":[]})", false},
        {R"({"identity":{"schemaVersion":1,"remoteID":"a","expectedBytes":"2"},"ranges":[]})", false},
        {R"({"identity":{"schemaVersion":1,"remoteID":"a","expectedBytes":2,"entityTag":5},"ranges":[]})", false},
        {R"({"identity":{"schemaVersion":1,"remoteID":"a","expectedBytes":2},"ranges":[{"index":0,"start":0}]})", false},
        {R"({"identity":{"schemaVersion":1,"remoteID":"a","expectedBytes":2}})", false},
        {R"(não é json)", false},
    };
    for (const auto &c : cases) {
        const auto decoded = SegmentedDownloadManifest::decode(QByteArray(c.json));
        EXPECT_EQ(decoded.has_value(), c.readable) << c.json;
        if (decoded && c.readable) {
            EXPECT_FALSE(decoded->identity.checksum.has_value());
        }
    }
}

TEST(SegmentManifestTest, FolderNameHashesThePathBytesAsTheyAre)
{
    const QString lower = partsDirectoryName(QStringLiteral("/home/u/Downloads/video.mkv"));
    EXPECT_EQ(lower.size(), 16);
    EXPECT_NE(lower, partsDirectoryName(QStringLiteral("/home/u/Downloads/Video.mkv")));
    EXPECT_EQ(lower, partsDirectoryName(QStringLiteral("/home/u/Downloads/video.mkv/")));
    EXPECT_EQ(sha256HexOfText(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(SegmentManifestTest, EqualManifestKeepsPartsAndAnyDifferenceEmptiesTheFolder)
{
    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("grande.bin"));
    const SegmentedDownloadManifest wanted = sampleManifest();
    const auto first = loadOrCreateSegmentManifest(destination, wanted);
    ASSERT_TRUE(first.ok());
    const QString folder = *first.value;
    EXPECT_EQ(folder, dir.filePath(QStringLiteral(".kovi_parts/") + partsDirectoryName(destination)));
    const QByteArray stored = readFile(folder + QStringLiteral("/manifest.json"));
    writeFile(folder + QStringLiteral("/part-0"), "abcde");
    writeFile(folder + QStringLiteral("/.part-1.X.partial"), "x");
    QDir(folder).mkpath(QStringLiteral("run-A"));
    writeFile(folder + QStringLiteral("/run-A/.part-0.Y.partial"), "y");

    const auto again = loadOrCreateSegmentManifest(destination, wanted);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(readFile(folder + QStringLiteral("/manifest.json")), stored);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/part-0")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/.part-1.X.partial")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/run-A/.part-0.Y.partial")));

    // Each change of the identity or of the cut discards the parts.
    std::vector<SegmentedDownloadManifest> changed(5, wanted);
    changed[0].identity.checksum.reset();
    changed[1].identity.entityTag = QStringLiteral("\"v2\"");
    changed[2].identity.expectedBytes = 11;
    changed[3].identity.lastModifiedHeader = QStringLiteral("Tue, 15 Dec 2026 10:00:00 GMT");
    changed[4].ranges.pop_back();
    for (const SegmentedDownloadManifest &other : changed) {
        writeFile(folder + QStringLiteral("/part-0"), "abcde");
        ASSERT_TRUE(loadOrCreateSegmentManifest(destination, other).ok());
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/part-0"))) << other.encoded().toStdString();
        EXPECT_EQ(readFile(folder + QStringLiteral("/manifest.json")), other.encoded());
    }
}

TEST(SegmentManifestTest, PartsOfContentWithoutAnyVersionMarkAreNeverReused)
{
    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("link.bin"));
    SegmentedDownloadManifest unpinned = sampleManifest();
    unpinned.identity.checksum.reset();
    unpinned.identity.entityTag = QStringLiteral("W/\"fraca\"");
    const auto folder = loadOrCreateSegmentManifest(destination, unpinned);
    ASSERT_TRUE(folder.ok());
    writeFile(*folder.value + QStringLiteral("/part-0"), "abcde");
    ASSERT_TRUE(loadOrCreateSegmentManifest(destination, unpinned).ok());
    EXPECT_FALSE(QFile::exists(*folder.value + QStringLiteral("/part-0")));
}

TEST(SegmentManifestTest, PurgeRemovesOnlyOldUnusedFoldersAndNeverFollowsLinks)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString root = dir.filePath(QStringLiteral(".kovi_parts"));
    QDir().mkpath(root);
    const auto folderAt = [&](const QString &name) {
        const QString path = root + QLatin1Char('/') + name;
        QDir().mkpath(path);
        writeFile(path + QStringLiteral("/part-0"), "x");
        makeOld(path, 2 * 86400);
        return path;
    };
    const QString stale = folderAt(QStringLiteral("aaaa"));
    const QString running = folderAt(QStringLiteral("bbbb"));
    const QString paused = folderAt(QStringLiteral("cccc"));
    const QString spared = folderAt(QStringLiteral("dddd"));
    const QString withRun = folderAt(QStringLiteral("eeee"));
    QDir().mkpath(withRun + QStringLiteral("/run-1"));
    makeOld(withRun, 2 * 86400);
    const QString hidden = folderAt(QStringLiteral(".oculta"));
    const QString fresh = root + QStringLiteral("/ffff");
    QDir().mkpath(fresh);
    writeFile(root + QStringLiteral("/arquivo-solto"), "x");
    makeOld(root + QStringLiteral("/arquivo-solto"), 2 * 86400);
    // A link inside the root pointing at a folder elsewhere.
    writeFile(outside.filePath(QStringLiteral("precioso")), "não apague");
    makeOld(outside.path(), 2 * 86400);
    ASSERT_TRUE(QFile::link(outside.path(), root + QStringLiteral("/gggg")));

    SegmentedTempDirRegistry::shared().insert(running);
    SegmentedTempDirRegistry::shared().insert(withRun + QStringLiteral("/run-1"));
    setPartsFolderKeeper([&](const QString &folder) { return folder == paused; });
    purgeStalePartDirectories(root, 86400, spared);
    setPartsFolderKeeper({});
    SegmentedTempDirRegistry::shared().remove(running);
    SegmentedTempDirRegistry::shared().remove(withRun + QStringLiteral("/run-1"));

    EXPECT_FALSE(QFileInfo::exists(stale));
    for (const QString &kept : {running, paused, spared, withRun, hidden, fresh})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/arquivo-solto")));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("precioso"))));
}

TEST(SegmentManifestTest, PartsRootThatIsALinkIsNeitherPurgedNorEmptied)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("velho"));
    QDir().mkpath(target);
    makeOld(target, 2 * 86400);
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath(QStringLiteral(".kovi_parts"))));
    purgeStalePartDirectories(dir.filePath(QStringLiteral(".kovi_parts")), 86400);
    EXPECT_TRUE(QFileInfo::exists(target));

    const QString destination = dir.filePath(QStringLiteral("a.bin"));
    const QString working = outside.filePath(partsDirectoryName(destination));
    QDir().mkpath(working);
    removePartsDirectory(dir.path(), QStringLiteral("a.bin"));
    EXPECT_TRUE(QFileInfo::exists(working));
}

// A ".kovi_parts" planted as a link in the destination folder (or a working
// folder inside it that is one) would carry the manifest and the parts wherever
// it points: the download stops with a clear text before it reads or writes
// anything there.
TEST(SegmentManifestTest, APartsFolderThatIsALinkStopsTheDownloadBeforeAnythingIsReadOrWritten)
{
    const QString destinationName = QStringLiteral("a.bin");
    struct Case {
        const char *name;
        bool linkTheRoot; // else the working folder inside a real parts root
    };
    for (const Case c : {Case{"parts root", true}, Case{"working folder", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QString destination = dir.filePath(destinationName);
        const QString root = dir.filePath(QStringLiteral(".kovi_parts"));
        QString target = outside.path();
        if (c.linkTheRoot) {
            ASSERT_TRUE(QFile::link(outside.path(), root));
            target = outside.filePath(partsDirectoryName(destination));
            ASSERT_TRUE(QDir().mkpath(target));
        } else {
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_TRUE(QFile::link(outside.path(), root + QLatin1Char('/') + partsDirectoryName(destination)));
        }
        // What the link leads to: a manifest that would match, and a part.
        writeFile(target + QStringLiteral("/manifest.json"), sampleManifest().encoded());
        writeFile(target + QStringLiteral("/part-0"), "alheio");
        ASSERT_EQ(::chmod(QFile::encodeName(target + QStringLiteral("/part-0")).constData(), 0600), 0);
        const QStringList before = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const DownloadResult<QString> loaded = loadOrCreateSegmentManifest(destination, sampleManifest());
        ASSERT_FALSE(loaded.ok());
        EXPECT_TRUE(loaded.error->description.contains(QStringLiteral("não é uma pasta comum do seu usuário")))
            << loaded.error->description.toStdString();
        EXPECT_TRUE(loaded.error->description.contains(QStringLiteral(".kovi_parts")));
        EXPECT_FALSE(isRetryableRadurevaVaror(*loaded.error));
        EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        EXPECT_EQ(readFile(target + QStringLiteral("/part-0")), QByteArray("alheio"));
        EXPECT_EQ(QFileInfo(target + QStringLiteral("/part-0")).permissions() & QFileDevice::ReadOther,
                  QFileDevice::Permissions());
        EXPECT_TRUE(QFileInfo(c.linkTheRoot ? root : root + QLatin1Char('/') + partsDirectoryName(destination))
                        .isSymLink());
    }
}

TEST(SegmentManifestTest, RemovePartsDirectoryDeletesOnlyThatDestinationsFolder)
{
    QTemporaryDir dir;
    const auto a = loadOrCreateSegmentManifest(dir.filePath(QStringLiteral("a.bin")), sampleManifest());
    const auto b = loadOrCreateSegmentManifest(dir.filePath(QStringLiteral("b.bin")), sampleManifest());
    ASSERT_TRUE(a.ok() && b.ok());
    removePartsDirectory(dir.path(), QStringLiteral("a.bin"));
    removePartsDirectory(dir.path(), QStringLiteral("nunca-existiu.bin"));
    EXPECT_FALSE(QFileInfo::exists(*a.value));
    EXPECT_TRUE(QFileInfo::exists(*b.value));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral(".kovi_parts"))));
}

TEST(SegmentResumeScanTest, CreditsCompletePartsAndHeadsAndDropsWhatCannotBeTrusted)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // Five ranges of 20 bytes each.
    const std::vector<SegmentedByteRange> ranges = SegmentedByteRange::split(100, 20);
    ASSERT_EQ(ranges.size(), 5u);
    const auto path = [&](const QString &name) { return folder + QLatin1Char('/') + name; };
    writeFile(path(QStringLiteral("part-0")), QByteArray(20, 'a'));     // complete
    writeFile(path(QStringLiteral("part-0.tail")), "t");               // beside a complete part: stays
    writeFile(path(QStringLiteral("part-1")), QByteArray(21, 'b'));     // one byte too long
    writeFile(path(QStringLiteral("part-2.head")), QByteArray(10, 'c')); // head + interrupted = 15
    writeFile(path(QStringLiteral("part-2.interrupted")), QByteArray(5, 'd'));
    writeFile(path(QStringLiteral("part-2.tail")), "stale");
    writeFile(path(QStringLiteral("part-3.interrupted")), QByteArray(7, 'e')); // becomes the head
    writeFile(path(QStringLiteral("part-4.head")), QByteArray(20, 'f'));       // as long as the range

    SegmentedProgressTracker tracker(ranges.size());
    const SegmentResumeScan scan = scanSegmentParts(folder, ranges, tracker);
    EXPECT_EQ(scan.completeParts, (std::set<qint64>{0}));
    EXPECT_EQ(scan.resumedParts, 3);
    EXPECT_EQ(scan.bytesPresent, 20 + 15 + 7);
    EXPECT_EQ(scan.bytesMissing, 80);
    EXPECT_EQ(scan.partPaths.at(3), path(QStringLiteral("part-3")));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("part-0.tail"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("part-1"))));
    EXPECT_EQ(readFile(path(QStringLiteral("part-2.head"))), QByteArray(10, 'c') + QByteArray(5, 'd'));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("part-2.interrupted"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("part-2.tail"))));
    EXPECT_EQ(readFile(path(QStringLiteral("part-3.head"))), QByteArray(7, 'e'));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("part-4.head"))));
}

TEST(SegmentResumeScanTest, ASecondRunOfOneFolderWorksInAPrivateSubfolder)
{
    QTemporaryDir dir;
    auto first = SegmentPartFolder::claim(dir.path());
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value->path(), QDir::cleanPath(dir.path()));
    auto second = SegmentPartFolder::claim(dir.path());
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second.value->isPrivateRun());
    EXPECT_TRUE(QFileInfo(second.value->path()).fileName().startsWith(QLatin1String("run-")));
    EXPECT_TRUE(QFileInfo(second.value->path()).isDir());
    EXPECT_TRUE(SegmentedTempDirRegistry::shared().contains(second.value->path()));
    first.value->release();
    second.value->release();
    auto third = SegmentPartFolder::claim(dir.path());
    ASSERT_TRUE(third.ok());
    EXPECT_FALSE(third.value->isPrivateRun());
}

TEST(SegmentResumeScanTest, MissingBytesSaturateInsteadOfOverflowing)
{
    EXPECT_EQ(saturatingAdd(std::numeric_limits<qint64>::max() - 1, 5), std::numeric_limits<qint64>::max());
    EXPECT_EQ(saturatingAdd(3, 4), 7);
}
