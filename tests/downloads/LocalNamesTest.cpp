#include "downloads/engine/DownloadDestinationRegistry.h"
#include "links/LocalNames.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString hashOf(const QString &id)
{
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).left(4).toHex());
}

// Whether the file system takes the name: the real test of "fits".
bool canCreate(const QString &folder, const QString &name)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(path.constData());
    return true;
}

}

TEST(SanitizedFileName, UnsafeCharactersRunsAndEdgesAreCleaned)
{
    const QString emoji = QStringLiteral("😀");
    struct Case {
        QString remote;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("  a/b:c  "), QStringLiteral("a-b-c")},
        {QStringLiteral("a///b"), QStringLiteral("a-b")},
        {QStringLiteral(" . . "), QStringLiteral("Arquivo")},
        {QStringLiteral("---"), QStringLiteral("Arquivo")},
        {QStringLiteral(".."), QStringLiteral("Arquivo")},
        {QStringLiteral("...."), QStringLiteral("Arquivo")},
        {QStringLiteral("..oculto"), QStringLiteral("oculto")},
        {QStringLiteral("a\tb"), QStringLiteral("a-b")},
        {QStringLiteral("a") + QChar(0x200D) + QStringLiteral("b"), QStringLiteral("a-b")},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x\x01y\x7fz"), QStringLiteral("nul-x-y-z")},
        {QStringLiteral("linha\nnova\r"), QStringLiteral("linha-nova")},
        {QStringLiteral("a?b%c*d|e\"f<g>h\\i"), QStringLiteral("a-b-c-d-e-f-g-h-i")},
        {QStringLiteral("Relatório final.pdf"), QStringLiteral("Relatório final.pdf")},
        {QString(200, QLatin1Char('x')), QString(180, QLatin1Char('x'))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sanitizedFileName(c.remote, QStringLiteral("Arquivo")), c.expected) << c.remote.toStdString();
    EXPECT_EQ(sanitizedFileName(QStringLiteral("  "), QStringLiteral("Pasta")), QStringLiteral("Pasta"));
}

// Linux counts bytes: 180 emoji are 720 bytes. Every name made here must fit, also
// with the longest suffix and an export extension, and never split a character.
TEST(SanitizedFileName, LongNamesAreCutToFitTheFileSystemWithRoomForSuffixes)
{
    QTemporaryDir dir;
    const QString accented = QStringLiteral("e\u0301"); // one cluster of 3 bytes
    const QString names[] = {
        QString(300, QLatin1Char('a')),
        QStringLiteral("😀").repeated(300),
        QStringLiteral("文件").repeated(150),
        accented.repeated(100),
        QStringLiteral("é").repeated(250),
    };
    for (const QString &remote : names) {
        const QString name = sanitizedFileName(remote, QStringLiteral("Arquivo"));
        EXPECT_LE(name.toUtf8().size(), sanitizedNameMaxBytes);
        EXPECT_TRUE(remote.startsWith(name));
        EXPECT_FALSE(name.isEmpty());
        if (remote.startsWith(accented)) {
            EXPECT_EQ(name.toUtf8().size() % accented.toUtf8().size(), 0) << "a cluster was split";
        }
        EXPECT_TRUE(canCreate(dir.path(), name + QStringLiteral(".docx")));
        const QString suffixed = nameWithSuffix(name + QStringLiteral(".pptx"), QStringLiteral("(1a2b3c4d-123)"), false);
        EXPECT_LE(suffixed.toUtf8().size(), fileNameMaxBytes);
        EXPECT_TRUE(suffixed.endsWith(QStringLiteral(" (1a2b3c4d-123).pptx")));
        EXPECT_TRUE(canCreate(dir.path(), suffixed));
    }
    // A 255-byte name still gets its suffix by giving up part of its stem.
    const QString full = QString(251, QLatin1Char('n')) + QStringLiteral(".pdf");
    const QString numbered = nameWithSuffix(full, QStringLiteral("(2)"), false);
    EXPECT_EQ(numbered.toUtf8().size(), 255);
    EXPECT_TRUE(numbered.endsWith(QStringLiteral(" (2).pdf")));
}

TEST(LocalFileName, GoogleDocumentsGetTheirExportExtension)
{
    const auto file = [](QString name, QString mime) {
        DriveFile f;
        f.id = QStringLiteral("1");
        f.name = std::move(name);
        f.mimeType = std::move(mime);
        return f;
    };
    EXPECT_EQ(localFileName(file(QStringLiteral("Orçamento"), QStringLiteral("application/vnd.google-apps.spreadsheet"))),
              QStringLiteral("Orçamento.xlsx"));
    EXPECT_EQ(localFileName(file(QString(), QStringLiteral("application/vnd.google-apps.document"))),
              QStringLiteral("Arquivo.docx"));
    EXPECT_EQ(localFileName(file(QStringLiteral("Slides.pptx"), QStringLiteral("application/vnd.google-apps.presentation"))),
              QStringLiteral("Slides.pptx.pptx"));
    EXPECT_EQ(localFileName(file(QStringLiteral("Desenho"), QStringLiteral("application/vnd.google-apps.drawing"))),
              QStringLiteral("Desenho.svg"));
    EXPECT_EQ(localFileName(file(QStringLiteral("Formulário"), QStringLiteral("application/vnd.google-apps.form"))),
              QStringLiteral("Formulário.pdf"));
    EXPECT_EQ(localFileName(file(QStringLiteral("relatorio.pdf"), QStringLiteral("application/pdf"))),
              QStringLiteral("relatorio.pdf"));
}

TEST(FoldedKey, CaseAccentsAndCompositionFoldWidthDoesNot)
{
    EXPECT_EQ(foldedKey(QStringLiteral("Relatório.PDF")), foldedKey(QStringLiteral("relatorio.pdf")));
    EXPECT_EQ(foldedKey(QStringLiteral("Cafe\u0301")), foldedKey(QStringLiteral("CAFÉ")));
    EXPECT_NE(foldedKey(QStringLiteral("ＡＢＣ")), foldedKey(QStringLiteral("abc")));
    EXPECT_NE(foldedKey(QStringLiteral("a")), foldedKey(QStringLiteral("b")));
}

TEST(AssignUniqueLocalNames, CollidingChildrenGetHashSuffixesWhateverTheListingOrder)
{
    std::vector<LocalNameCandidate> children{
        {QStringLiteral("id-b"), QStringLiteral("foto.jpg"), false},
        {QStringLiteral("id-a"), QStringLiteral("Foto.JPG"), false},
        {QStringLiteral("id-f"), QStringLiteral("Fotos.2024"), true},
        {QStringLiteral("id-g"), QStringLiteral("FOTOS.2024"), true},
        {QStringLiteral("id-u"), QStringLiteral("única.txt"), false},
    };
    const QHash<QString, QString> names = assignUniqueLocalNames(children);
    EXPECT_EQ(names.value(QStringLiteral("id-a")), QStringLiteral("Foto.JPG"));
    EXPECT_EQ(names.value(QStringLiteral("id-b")), QStringLiteral("foto (") + hashOf(QStringLiteral("id-b")) + QStringLiteral(").jpg"));
    EXPECT_EQ(names.value(QStringLiteral("id-f")), QStringLiteral("Fotos.2024"));
    EXPECT_EQ(names.value(QStringLiteral("id-g")), QStringLiteral("FOTOS.2024 (") + hashOf(QStringLiteral("id-g")) + QLatin1Char(')'));
    EXPECT_EQ(names.value(QStringLiteral("id-u")), QStringLiteral("única.txt"));

    std::reverse(children.begin(), children.end());
    EXPECT_EQ(assignUniqueLocalNames(children), names);
}

TEST(AssignUniqueLocalNames, ASuffixThatIsTakenGetsACounter)
{
    // The second child's hashed name is itself a sibling's name, so the third,
    // colliding again, goes on to "-2".
    const QString hashB = hashOf(QStringLiteral("b"));
    const QString hashC = hashOf(QStringLiteral("c"));
    std::vector<LocalNameCandidate> children{
        {QStringLiteral("a"), QStringLiteral("x.txt"), false},
        {QStringLiteral("b"), QStringLiteral("X.txt"), false},
        {QStringLiteral("z"), QStringLiteral("x (") + hashC + QStringLiteral(").txt"), false},
        {QStringLiteral("c"), QStringLiteral("x.TXT"), false},
    };
    const QHash<QString, QString> names = assignUniqueLocalNames(children);
    QSet<QString> keys;
    for (const QString &name : names)
        keys.insert(foldedKey(name));
    EXPECT_EQ(keys.size(), 4);
    EXPECT_EQ(names.value(QStringLiteral("b")), QStringLiteral("X (") + hashB + QStringLiteral(").txt"));
    EXPECT_EQ(names.value(QStringLiteral("c")), QStringLiteral("x (") + hashC + QStringLiteral("-2).TXT"));
}

TEST(DownloadDestinationRegistry, TwoDownloadsNeverShareADestination)
{
    QTemporaryDir dir;
    DownloadDestinationRegistry registry;
    const QString desired = dir.filePath(QStringLiteral("relatorio.pdf"));
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    const QUuid third = QUuid::createUuid();

    const auto a = registry.reserve(desired, first);
    EXPECT_EQ(a.path, desired);
    // "relatorio (2).pdf" is on disk already, so the second download gets (3).
    kovi::test::writeFile(dir.filePath(QStringLiteral("relatorio (2).pdf")), "x");
    const auto b = registry.reserve(desired, second);
    EXPECT_EQ(b.path, dir.filePath(QStringLiteral("relatorio (3).pdf")));
    // Another spelling of a held name is the same name.
    const auto c = registry.reserve(dir.filePath(QStringLiteral("RELATÓRIO.pdf")), third);
    EXPECT_EQ(c.path, dir.filePath(QStringLiteral("RELATÓRIO (2).pdf")));

    // The same owner again: the same path, a new token; the late release of the
    // older reservation leaves the newer one in place.
    const auto again = registry.reserve(desired, first);
    EXPECT_EQ(again.path, desired);
    EXPECT_NE(again.executionToken, a.executionToken);
    registry.release(a);
    EXPECT_EQ(registry.reserve(desired, QUuid::createUuid()).path, dir.filePath(QStringLiteral("relatorio (4).pdf")));
    registry.release(again);
    EXPECT_EQ(registry.reserve(desired, QUuid::createUuid()).path, desired);

    // A file already at the path does not matter when no other download holds it.
    DownloadDestinationRegistry fresh;
    kovi::test::writeFile(dir.filePath(QStringLiteral("existe.txt")), "x");
    EXPECT_EQ(fresh.reserve(dir.filePath(QStringLiteral("existe.txt")), first).path, dir.filePath(QStringLiteral("existe.txt")));
}

TEST(DownloadDestinationRegistry, RenamingReplacesTheOwnersPreviousReservation)
{
    QTemporaryDir dir;
    DownloadDestinationRegistry registry;
    const QUuid owner = QUuid::createUuid();
    const auto original = registry.reserve(dir.filePath(QStringLiteral("a.txt")), owner);
    const auto renamed = registry.reserve(dir.filePath(QStringLiteral("a (2).txt")), owner, original);
    EXPECT_EQ(registry.count(), 1);
    EXPECT_EQ(registry.reserve(dir.filePath(QStringLiteral("a.txt")), QUuid::createUuid()).path,
              dir.filePath(QStringLiteral("a.txt")));
    registry.release(renamed);
    EXPECT_EQ(registry.count(), 1);
}
