#include "conflicts/ExistingFileReplacer.h"

#include "ConflictTestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

using namespace kovi::test::conflicts;
using ExistingFileReplacer::ReplaceError;

namespace {

// "é" composed (one scalar) and decomposed (e + combining acute accent).
const QString composedName = QStringLiteral("Canção é.txt").normalized(QString::NormalizationForm_C);
const QString decomposedName = composedName.normalized(QString::NormalizationForm_D);

// The real file system, with chosen calls made to fail: the n-th call of a kind
// (counting from 1) answers the given errno instead of running.
class FaultyOperations final : public ReplaceFileOperations {
public:
    enum class Call { list, inspect, move, remove };

    void failCall(Call call, int nth, int error) { m_faults[{call, nth}] = error; }
    void failEvery(Call call, int error) { m_always[call] = error; }

    std::optional<QList<QByteArray>> list(const QByteArray &folder) override
    {
        if (fault(Call::list))
            return std::nullopt;
        return real().list(folder);
    }
    int inspect(const QByteArray &path, bool *isFolder) override
    {
        if (const int error = fault(Call::inspect))
            return error;
        return real().inspect(path, isFolder);
    }
    int moveWithoutReplacing(const QByteArray &from, const QByteArray &to) override
    {
        if (const int error = fault(Call::move))
            return error;
        return real().moveWithoutReplacing(from, to);
    }
    int removeFile(const QByteArray &path) override
    {
        if (const int error = fault(Call::remove))
            return error;
        return real().removeFile(path);
    }

private:
    int fault(Call call)
    {
        const int nth = ++m_counts[call];
        if (const auto always = m_always.find(call); always != m_always.end())
            return always->second;
        const auto found = m_faults.find({call, nth});
        return found == m_faults.end() ? 0 : found->second;
    }

    std::map<Call, int> m_counts;
    std::map<std::pair<Call, int>, int> m_faults;
    std::map<Call, int> m_always;
};

QList<QByteArray> hiddenEntries(const QString &folder)
{
    QList<QByteArray> hidden;
    for (const QByteArray &entry : entriesOf(folder)) {
        if (entry.startsWith(".kovi-substituir-"))
            hidden.append(entry);
    }
    return hidden;
}

}

TEST(ExistingFileReplacer, RemovesOnlyTheOneEntryFoundForEitherUnicodeSpelling)
{
    enum Spelling { composed, decomposed };
    struct Case {
        const char *label;
        std::vector<Spelling> onDisk;
        Spelling requested;
        std::optional<Spelling> removed;
    };
    const Case cases[] = {
        {"same spelling", {composed}, composed, composed},
        {"disk decomposed, asked composed", {decomposed}, composed, decomposed},
        {"disk composed, asked decomposed", {composed}, decomposed, composed},
        {"both on disk, asked composed", {composed, decomposed}, composed, composed},
        {"both on disk, asked decomposed", {composed, decomposed}, decomposed, decomposed},
        {"nothing of that name", {}, composed, std::nullopt},
    };
    auto nameOf = [](Spelling spelling) { return spelling == composed ? composedName : decomposedName; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("other.txt"), "keep"));
        for (Spelling spelling : c.onDisk)
            ASSERT_TRUE(writeFile(dir.path(), nameOf(spelling), nameOf(spelling).toUtf8()));

        const ExistingFileReplacer::RemoveOutcome outcome = ExistingFileReplacer::removeExisting(nameOf(c.requested), dir.path());
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(outcome.removed, c.removed.has_value());

        QList<QByteArray> expected{"other.txt"};
        for (Spelling spelling : c.onDisk) {
            if (spelling != c.removed)
                expected.append(nameOf(spelling).toUtf8());
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entriesOf(dir.path()), expected);
        for (const QByteArray &left : expected)
            EXPECT_EQ(readBytes(pathBytes(dir.path(), left)), left == "other.txt" ? QByteArray("keep") : left);
    }
}

TEST(ExistingFileReplacer, TheOldFileWaitsHiddenUntilTheNewOneIsComplete)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("video.mp4"), "old video"));

    ExistingFileReplacer::SetAsideFile aside = ExistingFileReplacer::setAside(QStringLiteral("video.mp4"), dir.path());
    ASSERT_TRUE(aside.existed());
    ASSERT_FALSE(aside.error());
    ASSERT_TRUE(aside.isHeld());
    EXPECT_TRUE(aside.temporaryName().startsWith(QStringLiteral(".kovi-substituir-")));
    EXPECT_EQ(aside.temporaryName().size(), 17 + 36);
    EXPECT_EQ(aside.temporaryName().mid(17), aside.temporaryName().mid(17).toUpper());
    // The name is free for the new file, and the old bytes are still on disk.
    EXPECT_EQ(entriesOf(dir.path()), QList<QByteArray>{aside.temporaryName().toUtf8()});
    EXPECT_EQ(readBytes(pathBytes(dir.path(), aside.temporaryName().toUtf8())), "old video");

    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("video.mp4"), "new video"));
    EXPECT_FALSE(aside.discardOldFile());
    EXPECT_FALSE(aside.isHeld());
    EXPECT_EQ(entriesOf(dir.path()), QList<QByteArray>{"video.mp4"});
    EXPECT_EQ(readBytes(pathBytes(dir.path(), "video.mp4")), "new video");
}

TEST(ExistingFileReplacer, AFailedOrAbandonedDownloadGetsTheOldFileBack)
{
    QTemporaryDir dir;
    const QByteArray name = decomposedName.toUtf8();
    ASSERT_TRUE(writeBytes(pathBytes(dir.path(), name), "old"));

    {
        // Restored explicitly, under the spelling it had on disk.
        ExistingFileReplacer::SetAsideFile aside = ExistingFileReplacer::setAside(composedName, dir.path());
        ASSERT_TRUE(aside.isHeld());
        EXPECT_FALSE(aside.restoreOldFile());
        EXPECT_EQ(entriesOf(dir.path()), QList<QByteArray>{name});
    }
    {
        // Left behind by a cancelled run: going out of scope restores it.
        ExistingFileReplacer::SetAsideFile aside = ExistingFileReplacer::setAside(composedName, dir.path());
        ASSERT_TRUE(aside.isHeld());
        ExistingFileReplacer::SetAsideFile movedTo = std::move(aside);
        EXPECT_FALSE(aside.isHeld());
        EXPECT_TRUE(movedTo.isHeld());
    }
    EXPECT_EQ(entriesOf(dir.path()), QList<QByteArray>{name});
    EXPECT_EQ(readBytes(pathBytes(dir.path(), name)), "old");

    // A partial new file still has the name: the old one is never written over,
    // and the message tells where it is.
    ExistingFileReplacer::SetAsideFile aside = ExistingFileReplacer::setAside(composedName, dir.path());
    ASSERT_TRUE(aside.isHeld());
    ASSERT_TRUE(writeBytes(pathBytes(dir.path(), name), "partial"));
    ASSERT_TRUE(writeFile(dir.path(), composedName, "partial"));
    const std::optional<ReplaceError> error = aside.restoreOldFile();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ReplaceError::Kind::leftAsTemporary);
    EXPECT_EQ(error->reason, QStringLiteral("outro arquivo já ocupa esse nome."));
    EXPECT_EQ(readBytes(pathBytes(dir.path(), aside.temporaryName().toUtf8())), "old");
    EXPECT_TRUE(error->description().contains(aside.temporaryName()));
}

TEST(ExistingFileReplacer, NeverReplacesAFolderAndRefusesNamesOutsideTheFolder)
{
    QTemporaryDir root;
    const QString dest = root.filePath(QStringLiteral("dest"));
    ASSERT_TRUE(QDir().mkpath(dest + QStringLiteral("/Album")));
    ASSERT_TRUE(writeFile(dest + QStringLiteral("/Album"), QStringLiteral("track.mp3"), "music"));
    ASSERT_TRUE(writeFile(root.path(), QStringLiteral("sibling.txt"), "outside"));

    const ExistingFileReplacer::RemoveOutcome folder = ExistingFileReplacer::removeExisting(QStringLiteral("Album"), dest);
    ASSERT_TRUE(folder.error);
    EXPECT_EQ(folder.error->kind, ReplaceError::Kind::couldNotRemove);
    EXPECT_EQ(folder.error->description(),
              QStringLiteral("Não foi possível substituir “Album”: já existe uma pasta com esse nome."));
    EXPECT_EQ(readBytes(pathBytes(dest + QStringLiteral("/Album"), "track.mp3")), "music");

    for (const QString &name : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../sibling.txt"),
                                QStringLiteral("Album/track.mp3"), QString(), QString::fromUtf8("a\0b", 3)}) {
        SCOPED_TRACE(name.toStdString());
        const ExistingFileReplacer::RemoveOutcome outcome = ExistingFileReplacer::removeExisting(name, dest);
        ASSERT_TRUE(outcome.error);
        EXPECT_FALSE(outcome.removed);
        EXPECT_EQ(outcome.error->reason, QStringLiteral("o nome não é um nome de arquivo válido."));
        ExistingFileReplacer::SetAsideFile aside = ExistingFileReplacer::setAside(name, dest);
        EXPECT_TRUE(aside.error());
        EXPECT_FALSE(aside.isHeld());
    }
    EXPECT_EQ(entriesOf(root.path()), (QList<QByteArray>{"dest", "sibling.txt"}));
    EXPECT_EQ(entriesOf(dest), QList<QByteArray>{"Album"});
    EXPECT_EQ(entriesOf(dest + QStringLiteral("/Album")), QList<QByteArray>{"track.mp3"});

    // A link to a folder is replaced as a link: what it points to stays.
    ASSERT_EQ(::symlink(QFile::encodeName(dest + QStringLiteral("/Album")).constData(),
                        pathBytes(dest, "Shortcut").constData()),
              0);
    EXPECT_TRUE(ExistingFileReplacer::removeExisting(QStringLiteral("Shortcut"), dest).removed);
    EXPECT_EQ(entriesOf(dest + QStringLiteral("/Album")), QList<QByteArray>{"track.mp3"});
}

TEST(ExistingFileReplacer, EachFailureKeepsTheOldFileAndSaysWhere)
{
    using Call = FaultyOperations::Call;
    struct Case {
        const char *label;
        std::vector<std::tuple<Call, int, int>> faults; // call, n-th, errno
        std::optional<std::pair<Call, int>> alwaysFails;
        std::optional<ReplaceError::Kind> kind;
        const char *reason;
        bool backUnderItsName;
    };
    const Case cases[] = {
        {"listing fails: the existence test finds it", {{Call::list, 1, EACCES}}, std::nullopt, std::nullopt, "", false},
        {"read-only disk", {}, std::pair{Call::move, EROFS}, ReplaceError::Kind::couldNotRemove, "o disco é só de leitura.", true},
        {"moving aside not permitted", {{Call::move, 1, EACCES}}, std::nullopt, ReplaceError::Kind::couldNotRemove,
         "sem permissão para apagar o arquivo antigo.", true},
        {"deleting fails, moved back", {{Call::remove, 1, EBUSY}}, std::nullopt, ReplaceError::Kind::couldNotRemove,
         "o arquivo antigo está em uso por outro programa.", true},
        {"deleting fails, first move back fails too",
         {{Call::remove, 1, ETXTBSY}, {Call::move, 2, EIO}},
         std::nullopt,
         ReplaceError::Kind::couldNotRemove,
         "o arquivo antigo está em uso por outro programa.",
         true},
        {"deleting fails and every move back fails",
         {{Call::remove, 1, EPERM}, {Call::move, 2, EIO}, {Call::move, 3, EIO}, {Call::move, 4, EIO}, {Call::move, 5, EIO}},
         std::nullopt,
         ReplaceError::Kind::leftAsTemporary,
         "sem permissão para apagar o arquivo antigo.",
         false},
        {"an error outside the table", {{Call::move, 1, ENETDOWN}}, std::nullopt, ReplaceError::Kind::couldNotRemove,
         "o sistema não deixou apagar o arquivo antigo. (código 100)", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("song.mp3"), "old song"));
        FaultyOperations operations;
        for (const auto &[call, nth, error] : c.faults)
            operations.failCall(call, nth, error);
        if (c.alwaysFails)
            operations.failEvery(c.alwaysFails->first, c.alwaysFails->second);

        const ExistingFileReplacer::RemoveOutcome outcome =
            ExistingFileReplacer::removeExisting(QStringLiteral("song.mp3"), dir.path(), operations);
        if (!c.kind) {
            EXPECT_TRUE(outcome.removed);
            EXPECT_FALSE(outcome.error);
            EXPECT_TRUE(entriesOf(dir.path()).isEmpty());
            continue;
        }
        EXPECT_FALSE(outcome.removed);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind, *c.kind);
        EXPECT_EQ(outcome.error->name, QStringLiteral("song.mp3"));
        EXPECT_EQ(outcome.error->reason, QString::fromUtf8(c.reason));
        if (c.backUnderItsName) {
            EXPECT_EQ(entriesOf(dir.path()), QList<QByteArray>{"song.mp3"});
            EXPECT_EQ(readBytes(pathBytes(dir.path(), "song.mp3")), "old song");
            EXPECT_EQ(outcome.error->description(),
                      QStringLiteral("Não foi possível substituir “song.mp3”: ") + QString::fromUtf8(c.reason));
        } else {
            const QList<QByteArray> hidden = hiddenEntries(dir.path());
            ASSERT_EQ(hidden.size(), 1);
            EXPECT_EQ(entriesOf(dir.path()), hidden);
            EXPECT_EQ(readBytes(pathBytes(dir.path(), hidden.front())), "old song");
            EXPECT_EQ(outcome.error->temporaryName.toUtf8(), hidden.front());
            EXPECT_EQ(outcome.error->description(),
                      QStringLiteral("Não foi possível substituir “song.mp3”: sem permissão para apagar o arquivo antigo. "
                                     "O arquivo antigo ficou na mesma pasta com o nome “")
                          + outcome.error->temporaryName
                          + QStringLiteral("”, que fica oculto (no gerenciador de arquivos, Ctrl+H mostra os arquivos "
                                           "ocultos)."));
        }
    }
}

TEST(ExistingFileReplacer, DiscardingThatFailsLeavesTheOldFileHiddenBesideTheNewOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("a.mp4"), "old"));
    FaultyOperations operations;
    operations.failCall(FaultyOperations::Call::remove, 1, EBUSY);

    ExistingFileReplacer::SetAsideFile aside = ExistingFileReplacer::setAside(QStringLiteral("a.mp4"), dir.path(), operations);
    ASSERT_TRUE(aside.isHeld());
    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("a.mp4"), "new"));
    const std::optional<ReplaceError> error = aside.discardOldFile();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ReplaceError::Kind::leftAsTemporary);
    EXPECT_EQ(error->temporaryName, aside.temporaryName());
    EXPECT_EQ(readBytes(pathBytes(dir.path(), "a.mp4")), "new");
    EXPECT_EQ(readBytes(pathBytes(dir.path(), aside.temporaryName().toUtf8())), "old");
    EXPECT_FALSE(aside.isHeld()); // nothing moves it back over the new file later
}

TEST(ExistingFileReplacer, RemovalReasonsFollowTheErrorsDomain)
{
    struct Case {
        PlatformError error;
        const char *reason;
    };
    auto cocoa = [](qint64 code) {
        PlatformError error;
        error.domain = ErrorDomain::cocoa;
        error.code = code;
        return error;
    };
    PlatformError other;
    other.domain = QStringLiteral("SomeOtherDomain");
    other.code = 2;
    const Case cases[] = {
        {PlatformError::posix(EPERM), "sem permissão para apagar o arquivo antigo."},
        {PlatformError::posix(EACCES), "sem permissão para apagar o arquivo antigo."},
        {PlatformError::posix(ENOENT), "o arquivo antigo não foi encontrado na pasta."},
        {PlatformError::posix(EBUSY), "o arquivo antigo está em uso por outro programa."},
        {PlatformError::posix(ETXTBSY), "o arquivo antigo está em uso por outro programa."},
        {PlatformError::posix(EROFS), "o disco é só de leitura."},
        {PlatformError::posix(EIO), "o sistema não deixou apagar o arquivo antigo. (código 5)"},
        {cocoa(4), "o arquivo antigo não foi encontrado na pasta."},
        {cocoa(260), "o arquivo antigo não foi encontrado na pasta."},
        {cocoa(257), "sem permissão para apagar o arquivo antigo."},
        {cocoa(513), "sem permissão para apagar o arquivo antigo."},
        {cocoa(642), "o disco é só de leitura."},
        {cocoa(512), "o sistema não deixou apagar o arquivo antigo."},
        // The underlying POSIX error wins over the general domain's code.
        {cocoa(512).withUnderlying(PlatformError::posix(EROFS)), "o disco é só de leitura."},
        {other, "o sistema não deixou apagar o arquivo antigo."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExistingFileReplacer::removalReason(c.error), QString::fromUtf8(c.reason)) << c.reason;
}

TEST(ExistingFileReplacer, MatchingPrefersTheExactSpellingThenTheComposedOne)
{
    const QByteArray composed = composedName.toUtf8();
    const QByteArray decomposed = decomposedName.toUtf8();
    EXPECT_EQ(ExistingFileReplacer::matchingDirectoryEntry(composedName, {decomposed, composed}), composed);
    EXPECT_EQ(ExistingFileReplacer::matchingDirectoryEntry(composedName, {"x", decomposed}), decomposed);
    EXPECT_EQ(ExistingFileReplacer::matchingDirectoryEntry(composedName, {"x", "\xff\xfe"}), std::nullopt);
    EXPECT_EQ(ExistingFileReplacer::matchingDirectoryEntry(QStringLiteral("A.txt"), {"a.txt"}), std::nullopt);
    EXPECT_TRUE(ExistingFileReplacer::hasSameUnicodeScalars(composedName, composedName));
    EXPECT_FALSE(ExistingFileReplacer::hasSameUnicodeScalars(composedName, decomposedName));
}

TEST(RenameWithoutReplacing, NeverWritesOverAnExistingName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("from"), "moving"));
    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("to"), "staying"));
    EXPECT_EQ(renameWithoutReplacing(pathBytes(dir.path(), "from"), pathBytes(dir.path(), "to")), EEXIST);
    EXPECT_EQ(readBytes(pathBytes(dir.path(), "to")), "staying");
    EXPECT_EQ(readBytes(pathBytes(dir.path(), "from")), "moving");
    EXPECT_EQ(renameWithoutReplacing(pathBytes(dir.path(), "from"), pathBytes(dir.path(), "free")), 0);
    EXPECT_EQ(entriesOf(dir.path()), (QList<QByteArray>{"free", "to"}));
}
