/*
 * Puts files on a real disk the way a finished download does, then looks at what is there: which
 * relative paths may join a destination folder, how a temporary file or a set of segment parts
 * becomes the final file, and the space, permission and size checks around that. Failure cases
 * look at the returned error and often at what stayed behind as well, since a half-written file
 * matters as much as the message. Functions report either through a result with ok() or through an
 * optional error that is empty on success. User texts are compared literally, so rewording one
 * breaks its test.
 */
#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/FilePlacement.h"
#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using kovi::test::readFile;
using kovi::test::writeFile;

namespace {

// QDir leaves dot files out unless Hidden is given. The pattern needs a hyphen after the name, so
// the folder .kovi_parts used by the merge tests is never counted as a leftover.
QStringList hiddenWorkingFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".kovi-*")}, QDir::Hidden | QDir::Files);
}

mode_t modeOf(const QString &path)
{
    // Zeroed first, so a path that stat cannot read yields mode 0 and fails the comparison instead
    // of returning stack garbage.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
    // sticky, so 0100644 becomes 0644.
    return info.st_mode & 07777;
}

// Makes repeatable content without a random source. With seed 3 the bytes start 3, 34, 65; because
// 31 is odd, all 256 values pass before the pattern repeats, so a shifted or truncated copy
// compares unequal.
QByteArray bytes(int size, char seed)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>(seed + i * 31);
    return data;
}

}

TEST(SafeChildURL, RefusesPathsThatLeaveTheFolder)
{
    QTemporaryDir dir;
    // A real folder elsewhere, so a refusal of the link to it comes from where it leads and not
    // from a missing target.
    QTemporaryDir outside;
    const QString root = dir.path();
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(root + "/Saida").constData()), 0);
    // A dangling link: nothing exists at its target yet, but a folder made through it later would
    // land outside the root.
    ASSERT_EQ(::symlink("/nao/existe/ainda", QFile::encodeName(root + "/Pendurado").constData()), 0);
    QDir().mkpath(root + "/Dentro");
    ASSERT_EQ(::symlink(QFile::encodeName(root + "/Dentro").constData(), QFile::encodeName(root + "/Atalho").constData()), 0);

    struct Case {
        QString path;
        bool accepted;
    };
    // Refusals come in three kinds: an absolute path, a malformed component (empty, dot, dot-dot
    // or an embedded NUL, where a C path would end early), and a link that leads out. Folders that
    // do not exist yet, such as Novo, are accepted.
    const Case cases[] = {
        {QString(), true},
        {QStringLiteral("Fotos/2024"), true},
        {QStringLiteral("com espaço/nome com espaço"), true},
        {QStringLiteral("Novo/x"), true},
        {QStringLiteral("Atalho/x"), true}, // a link that stays inside
        {QStringLiteral("/etc"), false},
        {QStringLiteral("a//b"), false},
        {QStringLiteral("a/"), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a/../b"), false},
        {QStringLiteral("./a"), false},
        {QStringLiteral("a/."), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
        {QStringLiteral("Saida/x"), false},
        {QStringLiteral("Saida"), false},
        {QStringLiteral("Pendurado/x"), false},
    };
    // One path at a time, and all of them through one resolver that keeps what it
    // walked (twice, both ways round, so each path meets prefixes walked before).
    SafeChildResolver shared(root);
    // Both ways of resolving go through this one check, so they must agree on every path. The
    // label tells which one disagreed.
    auto check = [&](const Case &c, const DownloadResult<QString> &result, const char *how) {
        EXPECT_EQ(result.ok(), c.accepted) << how << ' ' << c.path.toStdString();
        if (result.ok()) {
            // The accepted path is the plain join, not the link's target: Atalho/x stays
            // root/Atalho/x and does not become root/Dentro/x. An empty path gives the root
            // without a trailing slash.
            EXPECT_EQ(*result.value, c.path.isEmpty() ? root : root + QLatin1Char('/') + c.path);
        } else {
            EXPECT_EQ(result.error->domain, ErrorDomain::cocoa);
            EXPECT_EQ(result.error->code, 514);
        }
    };
    for (const Case &c : cases)
        check(c, safeChildURL(c.path, root), "alone");
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases)
            check(c, shared.resolve(c.path), "shared");
        for (auto c = std::rbegin(cases); c != std::rend(cases); ++c)
            check(*c, shared.resolve(c->path), "shared, reversed");
    }
}

// A tree's paths checked through one resolver: a link deep in the tree still
// refuses everything below it, and its siblings stay accepted.
TEST(SafeChildURL, OneResolverOverATreeRefusesWhatALinkLeadsOutOf)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString root = dir.path();
    QDir().mkpath(root + "/A/B");
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(root + "/A/Fora").constData()), 0);
    // A relative target is read from the folder that holds the link, so from A this names root/B.
    // It need not exist to be accepted; what counts is that it lies under the root.
    ASSERT_EQ(::symlink("../B", QFile::encodeName(root + "/A/B2").constData()), 0); // stays inside

    SafeChildResolver resolver(root);
    struct Case {
        QString path;
        bool accepted;
    };
    // Accepted and refused paths alternate on purpose, so a prefix remembered from one answer
    // would show if it leaked into the next. A/Fora/C/D/e.txt has several components below the
    // link, none of which exist.
    const Case cases[] = {
        {QStringLiteral("A/B/x.txt"), true},      {QStringLiteral("A/Fora/x.txt"), false},
        {QStringLiteral("A/B/y.txt"), true},      {QStringLiteral("A/Fora"), false},
        {QStringLiteral("A/B2/z.txt"), true},     {QStringLiteral("A/Fora/C/D/e.txt"), false},
        {QStringLiteral("A/nova/f.txt"), true},   {QStringLiteral("A"), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(resolver.resolve(c.path).ok(), c.accepted) << c.path.toStdString();
        // The stateless function is the reference: remembering walked prefixes may save work but
        // must not change an answer.
        EXPECT_EQ(safeChildURL(c.path, root).ok(), c.accepted) << c.path.toStdString();
    }
}

TEST(SafeChildURL, CreatingFoldersChecksEveryPathBeforeMakingAny)
{
    QTemporaryDir dir;
    // The empty entry stands for the root itself and is no error, and A/B shows that missing
    // parents are made too.
    EXPECT_TRUE(createDirectoriesSafely({QStringLiteral("A/B"), QString(), QStringLiteral("C")}, dir.path()) == std::nullopt);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("A/B"))).isDir());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("C"))).isDir());
    // The valid D comes first, so a version that created folders while checking would leave it
    // behind before reaching ../E.
    const auto refused = createDirectoriesSafely({QStringLiteral("D"), QStringLiteral("../E")}, dir.path());
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, 514);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("D"))));
}

// The system's refusal ends the sentence in the user's language.
TEST(SafeChildURL, AFolderTheSystemRefusesIsExplainedInPortuguese)
{
    QTemporaryDir dir;
    // Linux file systems commonly limit a name to 255 bytes, so 300 letters pass the path checks
    // and fail only in the system call. That is why the code is an errno value here and not 514.
    const auto refused = createDirectoriesSafely({QString(300, QLatin1Char('a'))}, dir.path());
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, ENAMETOOLONG);
    EXPECT_EQ(refused->description, QStringLiteral("Não foi possível criar a pasta: nome de arquivo longo demais."));
}

// Gives each install test an empty folder and its own cancellation box. GoogleTest builds a new
// fixture for every test, so a box cancelled in one does not affect the next.
class InstallTest : public ::testing::Test
{
protected:
    // Pasta is not created here; tests that need an existing file make it themselves, and the
    // others rely on the install to create it.
    QString destination() const { return dir.filePath(QStringLiteral("Pasta/filme.mkv")); }
    QString temporary(const QString &folder, const QByteArray &content)
    {
        const QString path = folder + QStringLiteral("/download.tmp");
        writeFile(path, content);
        // Starts the file at 0600, so finding 0644 at the destination proves that the install
        // changed the mode.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    QTemporaryDir dir;
    ActiveDownloadTaskBox box;
};

TEST_F(InstallTest, OnOneVolumeTheFileIsMovedInPlaceAndMadeReadable)
{
    const QByteArray content = bytes(70000, 3);
    const QString temp = temporary(dir.path(), content);
    std::vector<std::pair<qint64, qint64>> reports;
    // The temporary lies on the same volume as the destination, so no bytes need copying and the
    // progress callback is expected exactly once, with 70000 of 70000.
    const auto result = installDownloadedFile(temp, destination(), content.size(), box,
                                              [&](qint64 done, qint64 total) { reports.emplace_back(done, total); },
                                              ExistingDestination::refuse);
    ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
    EXPECT_EQ(readFile(destination()), content);
    EXPECT_EQ(modeOf(destination()), 0644u);
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_TRUE(hiddenWorkingFiles(dir.filePath(QStringLiteral("Pasta"))).isEmpty());
    EXPECT_EQ(reports, (std::vector<std::pair<qint64, qint64>>{{content.size(), content.size()}}));
}

TEST_F(InstallTest, FromAnotherVolumeTheFileIsCopiedAndTheTemporaryGoes)
{
    // /dev/shm is a memory-backed file system on Linux, normally a different volume from the
    // temporary folder.
    if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        GTEST_SKIP() << "no second file system to copy from";
    QTemporaryDir other(QStringLiteral("/dev/shm/kovi-install-XXXXXX"));
    // Without this the test could pass through the move path and never run the copy.
    ASSERT_FALSE(isSameVolume(other.path(), dir.path()));
    // 9,437,189 bytes: two full chunks take 8,388,608 and leave 1,048,581, so the loop also has to
    // handle a short last chunk.
    const QByteArray content = bytes(9 * 1024 * 1024 + 5, 7); // more than two 4 MiB chunks
    const QString temp = temporary(other.path(), content);
    // Each call overwrites the value, so only the final report is compared, however many chunks
    // were reported before it.
    std::optional<std::pair<qint64, qint64>> report;
    const auto result = installDownloadedFile(temp, destination(), 0, box,
                                              [&](qint64 done, qint64 total) { report = {done, total}; },
                                              ExistingDestination::refuse);
    ASSERT_TRUE(result.ok()) << result.error->description.toStdString();
    EXPECT_TRUE(readFile(destination()) == content);
    EXPECT_FALSE(QFileInfo::exists(temp));
    // An unknown expected size reports the size that arrived as the total.
    EXPECT_EQ(report, (std::pair<qint64, qint64>{content.size(), content.size()}));
    EXPECT_TRUE(hiddenWorkingFiles(dir.filePath(QStringLiteral("Pasta"))).isEmpty());
}

// The file at the destination is replaced only when the user granted it; one that
// appeared during the download stays, and the downloaded bytes are not lost silently.
TEST_F(InstallTest, AFileThatAppearedAtTheDestinationIsNeverReplacedWithoutLeave)
{
    QDir().mkpath(dir.filePath(QStringLiteral("Pasta")));
    writeFile(destination(), "versão do usuário");
    const QString temp = temporary(dir.path(), "baixado");
    const auto refused = installDownloadedFile(temp, destination(), 0, box, {}, ExistingDestination::refuse);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->code, EEXIST);
    EXPECT_EQ(readFile(destination()), QByteArray("versão do usuário"));
    EXPECT_TRUE(hiddenWorkingFiles(dir.filePath(QStringLiteral("Pasta"))).isEmpty());

    // Writes a new temporary under the same name, so the second install does not depend on what
    // the refusal did with the first.
    const QString again = temporary(dir.path(), "baixado");
    const auto granted = installDownloadedFile(again, destination(), 0, box, {}, ExistingDestination::replace);
    ASSERT_TRUE(granted.ok());
    EXPECT_EQ(readFile(destination()), QByteArray("baixado"));
}

TEST_F(InstallTest, AWrongSizeOrACancelLeavesNothingAndTheOldFileAsItWas)
{
    QDir().mkpath(dir.filePath(QStringLiteral("Pasta")));
    writeFile(destination(), "antigo");
    const QString temp = temporary(dir.path(), "curto");
    // The file holds 5 bytes and 100 were announced. Replacing is granted, so only the size check
    // can be what protects the old file.
    const auto mismatch = installDownloadedFile(temp, destination(), 100, box, {}, ExistingDestination::replace);
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error->description, QStringLiteral("Arquivo incompleto: 5 de 100 bytes baixados"));
    EXPECT_FALSE(QFileInfo::exists(temp));

    const QString second = temporary(dir.path(), "novo");
    // Cancelled before the call, so the install must notice it at its start or before the swap. It
    // comes last because the box is used by the earlier call too.
    box.cancel();
    const auto cancelled = installDownloadedFile(second, destination(), 0, box, {}, ExistingDestination::replace);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(isCancellationError(*cancelled.error));
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_EQ(readFile(destination()), QByteArray("antigo"));
    EXPECT_TRUE(hiddenWorkingFiles(dir.filePath(QStringLiteral("Pasta"))).isEmpty());
}

// Prepares three parts of 700,000, 700,000 and 300,001 bytes, together with their joined content
// and its checksum, so that each test can compare a merge with a known result of 1,700,001 bytes.
class MergeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(partsFolder());
        for (int i = 0; i < 3; ++i) {
            // Every part gets its own seed, so parts joined in the wrong order give different
            // content even though the first two have equal sizes.
            const QByteArray part = bytes(i == 2 ? 300001 : 700000, static_cast<char>(i + 1));
            content += part;
            const QString path = partsFolder() + QStringLiteral("/part-%1").arg(i);
            writeFile(path, part);
            parts << path;
        }
        md5 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    }
    QString partsFolder() const { return dir.filePath(QStringLiteral(".kovi_parts/0123456789abcdef")); }
    QString destination() const { return dir.filePath(QStringLiteral("grande.iso")); }
    // The common state after a failed merge: all parts present for another attempt, no hidden
    // working file and nothing at the destination. It fits only tests that start without a
    // destination file.
    void expectPartsKeptAndNoMergeLeft()
    {
        for (const QString &part : parts)
            EXPECT_TRUE(QFileInfo::exists(part)) << part.toStdString();
        EXPECT_TRUE(hiddenWorkingFiles(dir.path()).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(destination()));
    }

    QTemporaryDir dir;
    QStringList parts;
    QByteArray content;
    QString md5;
    TransferCancellationFlag flag;
};

TEST_F(MergeTest, PartsJoinInOrderAndTheChecksumIsComparedIgnoringCase)
{
    // Upper case goes in while the computed digest is written in lower case, so a plain string
    // comparison would reject a correct file.
    ASSERT_EQ(mergeSegmentPartsWithMD5(parts, destination(), content.size(), md5.toUpper(), flag), std::nullopt);
    EXPECT_TRUE(readFile(destination()) == content);
    EXPECT_EQ(modeOf(destination()), 0644u);
    for (const QString &part : parts)
        EXPECT_TRUE(QFileInfo::exists(part)); // removing them is the caller's task
    EXPECT_TRUE(hiddenWorkingFiles(dir.path()).isEmpty());
}

TEST_F(MergeTest, EveryFailureRemovesTheMergedFileAndKeepsTheParts)
{
    using SegmentedRadurevaVaror::Case;
    // One fixture serves all four failures in turn, which works only because each leaves the parts
    // and the empty destination as it found them.
    const auto sizeMismatch = mergeSegmentPartsWithMD5(parts, destination(), content.size() + 1, md5, flag);
    ASSERT_TRUE(sizeMismatch.has_value());
    EXPECT_TRUE(SegmentedRadurevaVaror::is(*sizeMismatch, Case::mergedSizeMismatch));
    // Expected and actual size differ by one byte, 1,700,002 against 1,700,001, and both round to
    // 1,7 MB. The comparison must use exact bytes, not the rounded text.
    EXPECT_EQ(sizeMismatch->description, QStringLiteral("Arquivo final incompleto: 1,7 MB de 1,7 MB."));
    expectPartsKeptAndNoMergeLeft();

    const auto checksum = mergeSegmentPartsWithMD5(parts, destination(), content.size(),
                                                   QStringLiteral("00000000000000000000000000000000"), flag);
    ASSERT_TRUE(checksum.has_value());
    EXPECT_EQ(checksum->description, QStringLiteral("A verificação do arquivo falhou (checksum esperado: "
                                                    "00000000000000000000000000000000; recebido: ")
                                         + md5 + QStringLiteral(")."));
    expectPartsKeptAndNoMergeLeft();

    // A full disk while joining: the user reads the disk-full text.
    MergeOptions fullDisk;
    // Stands in for the copying call and follows the system convention of returning -1 with the
    // reason in errno, so a full disk can be tested without filling one.
    fullDisk.joinCopy = [](int, off_t, int, off_t, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    const auto noSpace = mergeSegmentPartsWithMD5(parts, destination(), content.size(), md5, flag, fullDisk);
    ASSERT_TRUE(noSpace.has_value());
    EXPECT_EQ(radurevaVarorMessage(*noSpace),
              QStringLiteral("Espaço insuficiente para gravar o download. Libere espaço ou escolha outro disco."));
    expectPartsKeptAndNoMergeLeft();

    // Last of the four, because the flag is passed to every merge here and is not reset.
    flag.cancel();
    const auto cancelled = mergeSegmentPartsWithMD5(parts, destination(), content.size(), md5, flag);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_TRUE(isCancellationError(*cancelled));
    expectPartsKeptAndNoMergeLeft();
}

TEST_F(MergeTest, AFileAtTheDestinationIsReplacedOnlyWhenGranted)
{
    writeFile(destination(), "do usuário");
    // No options are passed, so this also pins the default: an existing file is refused.
    const auto refused = mergeSegmentPartsWithMD5(parts, destination(), content.size(), md5, flag);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, EEXIST);
    EXPECT_EQ(readFile(destination()), QByteArray("do usuário"));
    EXPECT_TRUE(hiddenWorkingFiles(dir.path()).isEmpty());
    MergeOptions granted;
    granted.existing = ExistingDestination::replace;
    // Passing no checksum skips that comparison; the size is still given.
    ASSERT_EQ(mergeSegmentPartsWithMD5(parts, destination(), content.size(), std::nullopt, flag, granted), std::nullopt);
    EXPECT_TRUE(readFile(destination()) == content);
}

TEST(FreeSpace, KnownSpaceIsCheckedAndTheFolderIsCreated)
{
    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("nova/pasta/arquivo.bin"));
    // Asking for one byte also makes the missing folders nova/pasta, but not the file itself.
    EXPECT_EQ(ensureFreeSpace(destination, 1), std::nullopt);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("nova/pasta"))).isDir());
    const std::optional<qint64> available = availableVolumeCapacity(dir.path());
    ASSERT_TRUE(available.has_value());
    // The largest 64-bit value exceeds any disk, and it also shows that the comparison does not
    // wrap round when the need is extreme.
    const auto tooMuch = ensureFreeSpace(destination, std::numeric_limits<qint64>::max());
    ASSERT_TRUE(tooMuch.has_value());
    EXPECT_TRUE(SegmentedRadurevaVaror::is(*tooMuch, SegmentedRadurevaVaror::Case::insufficientDiskSpace));
    EXPECT_TRUE(tooMuch->description.startsWith(QStringLiteral("Espaço insuficiente no destino. Necessário: ")));
}

TEST(FilePermissions, OnlyOwnerOnlyFilesAreRelaxed)
{
    QTemporaryDir dir;
    // Pairs of mode before and after. Only exactly 0600 changes; 0640 and 0700 also deny others,
    // yet they keep their bits because they differ from the plain owner-only mode.
    const std::pair<mode_t, mode_t> cases[] = {{0600, 0644}, {0640, 0640}, {0700, 0700}, {0644, 0644}};
    for (const auto &[before, after] : cases) {
        // Formats the mode in octal, giving names such as f600 and f640, so each case has its own
        // file.
        const QString path = dir.filePath(QStringLiteral("f%1").arg(before, 0, 8));
        writeFile(path, "x");
        ::chmod(QFile::encodeName(path).constData(), before);
        relaxOwnerOnlyPermissions(path);
        EXPECT_EQ(modeOf(path), after) << std::oct << before;
    }
}

TEST(ValidateDownloadedSize, AWrongSizeIsRemovedExceptForExportsAndUnknownSizes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    DriveFile file;
    file.mimeType = QStringLiteral("application/octet-stream");
    writeFile(path, "12345");
    EXPECT_EQ(validateDownloadedSize(path, 5, file), std::nullopt);
    // An expected size of 0 means unknown, so there is nothing to compare.
    EXPECT_EQ(validateDownloadedSize(path, 0, file), std::nullopt);
    DriveFile document = file;
    document.mimeType = QStringLiteral("application/vnd.google-apps.document");
    // Google documents are exported, so the 5 bytes on disk need not match the listed 99 and the
    // file must stay.
    EXPECT_EQ(validateDownloadedSize(path, 99, document), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(path));
    // Has to be the last call, because a real mismatch deletes the file the earlier checks use.
    const auto mismatch = validateDownloadedSize(path, 6, file);
    ASSERT_TRUE(mismatch.has_value());
    EXPECT_EQ(mismatch->description, QStringLiteral("Arquivo incompleto: 5 de 6 bytes baixados"));
    EXPECT_FALSE(QFileInfo::exists(path));
}
