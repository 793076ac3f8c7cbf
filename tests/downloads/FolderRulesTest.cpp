// The small rules of folder downloads on real files: completeness and the counts
// the question shows, the stored answers, the folder swap with and without the
// file system's exchange, the row updates, and the prompt's queue.
#include "downloads/folder/ExistingFolderPolicy.h"
#include "downloads/folder/ExistingFolderPrompt.h"
#include "downloads/folder/FolderDownload.h"
#include "downloads/folder/FolderItemScheduler.h"
#include "downloads/folder/FolderProgress.h"
#include "downloads/manager/DownloadTaskListModel.h"
#include "platform/transferio/FolderExchange.h"
#include "support/AwaitTask.h"
#include "support/FileContents.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kovi::test {
namespace {

// Calls the rules behind folder downloads directly, without a server or a download manager. Rules
// that touch the disk run in temporary directories that are removed at the end of each test, while
// row updates, scheduling sums and the prompt work on values in memory. Most inputs start from
// this helper, which builds a file as a Drive listing describes it: the size is text and may be
// absent, and several rules depend on telling a missing or unreadable size from a real one.
// Functions that change a task come back as updates to be applied, so the tests run them in
// sequence on one task and check the state after each step.
DriveFile listed(const QString &id, const QString &name, std::optional<QString> size,
                 const QString &mime = QStringLiteral("application/octet-stream"))
{
    DriveFile file{id, name, mime};
    file.size = std::move(size);
    return file;
}

TEST(ExistingFolderRules, CountsCompleteIncompleteAndMissing)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Sub")));
    writeFile(root + QStringLiteral("/a"), "1234");
    // Two bytes where the listing says four: this is the incomplete one.
    writeFile(root + QStringLiteral("/b"), "12");
    writeFile(root + QStringLiteral("/Sub/c"), "xyz");
    writeFile(root + QStringLiteral("/sem-tamanho"), "qualquer");
    // An empty file on purpose: a Google document has no listed size to compare with, so being
    // there is enough to count as complete.
    writeFile(root + QStringLiteral("/doc.docx"), "");
    // The lookup goes by the local name, the last field, and not by the Drive name: the entry "s"
    // is found on disk as "sem-tamanho".
    const std::vector<FolderListing::Entry> entries = {
        {listed("a", "a", "4"), {}, QStringLiteral("a")},
        {listed("b", "b", "4"), {}, QStringLiteral("b")},
        {listed("c", "c", "3"), QStringLiteral("Sub"), QStringLiteral("c")},
        {listed("s", "s", std::nullopt), {}, QStringLiteral("sem-tamanho")},
        {listed("d", "d", std::nullopt, QStringLiteral("application/vnd.google-apps.document")), {},
         QStringLiteral("doc.docx")},
        {listed("m", "m", "9"), {}, QStringLiteral("faltando")},
        {listed("n", "n", "9"), QStringLiteral("Sub"), QStringLiteral("faltando")},
        // A name that would leave the folder counts as missing, never as a file outside.
        {listed("x", "x", "1"), {}, QStringLiteral("..")},
    };
    const ExistingFolderCounts counts = existingFolderItemCounts(entries, root);
    // The order is complete, incomplete, missing. Complete are a, c, sem-tamanho and doc.docx;
    // incomplete is b; missing are the two "faltando" and "..". Together they make up the eight
    // entries.
    EXPECT_EQ(counts, (ExistingFolderCounts{4, 1, 3}));
    EXPECT_EQ(existingFilesSummary({3, 1, 2}), QStringLiteral("3 arquivos já existem, 1 incompletos, 2 novos."));
    // The question ends with the same summary as above, so a change to that wording shows in both
    // texts.
    EXPECT_EQ(existingFolderQuestionText(QStringLiteral("Fotos"), {3, 1, 2}),
              QStringLiteral("\"Fotos\" já existe na pasta de destino.\nO que deseja fazer com os arquivos que já existem "
                             "dentro dela?\n\nPrévia: 3 arquivos já existem, 1 incompletos, 2 novos."));
}

TEST(ExistingFolderRules, StoredTextsAndAnswers)
{
    EXPECT_EQ(existingFolderPolicyFromRaw(QStringLiteral("download")), ExistingFolderFilePolicy::download);
    EXPECT_EQ(existingFolderPolicyFromRaw(QStringLiteral("skipComplete")), ExistingFolderFilePolicy::skipComplete);
    EXPECT_EQ(existingFolderPolicyFromRaw(QStringLiteral("skipAnyExisting")), ExistingFolderFilePolicy::skipAnyExisting);
    // The match is exact in case and spacing. Text that is not recognised gives no policy at all,
    // which leaves the choice to the caller instead of silently picking one.
    for (const char *other : {"replace", "SkipComplete", "", "skipcomplete "})
        EXPECT_FALSE(existingFolderPolicyFromRaw(QString::fromUtf8(other)).has_value()) << other;
    // The index is the numeric value of the answer, so reordering the enum would change what each
    // choice means.
    for (const int index : {0, 1, 2})
        EXPECT_EQ(int(existingFolderAnswerFromIndex(index)), index);
    // An index outside the three choices counts as cancel, so it cannot lead to files being
    // replaced.
    for (const int index : {3, 4, -1, 1000})
        EXPECT_EQ(existingFolderAnswerFromIndex(index), ExistingFolderAnswer::cancel);
}

TEST(ExistingFolderRules, ItemPathsStayInsideTheFolder)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    // The link lies inside the folder but leads out of it, so its text alone looks harmless.
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir.filePath(QStringLiteral("link"))));
    struct Case {
        QString relPath, name;
        bool safe;
    };
    // "Sub/Fundo" does not exist on disk and is still accepted, since a download may have to
    // create it. A name must be a single part, so "a/b" is refused even though it stays inside.
    // The "link" case can only be caught by looking at the file system.
    const Case cases[] = {
        {{}, QStringLiteral("a.txt"), true},
        {QStringLiteral("Sub/Fundo"), QStringLiteral("a.txt"), true},
        {{}, QStringLiteral(".."), false},
        {{}, QStringLiteral("a/b"), false},
        {QStringLiteral("../fora"), QStringLiteral("a.txt"), false},
        {QStringLiteral("/etc"), QStringLiteral("passwd"), false},
        {QStringLiteral("link"), QStringLiteral("a.txt"), false},
    };
    for (const Case &c : cases) {
        const std::optional<QString> path = folderItemPath(dir.path(), {DriveFile{}, c.relPath, c.name});
        EXPECT_EQ(path.has_value(), c.safe) << c.relPath.toStdString() << " " << c.name.toStdString();
    }
}

TEST(FolderSwap, ReplacesWithOrWithoutTheExchangeAndKeepsTheOldOnFailure)
{
    struct Case {
        const char *label;
        int exchangeResult; // -1: the real one
        bool targetExists;
        bool succeeds;
    };
    // EINVAL stands for a file system that cannot exchange two folders, and the swap must then
    // succeed another way. EACCES is a real refusal and must be returned, not worked around.
    const Case cases[] = {
        {"exchange", -1, true, true},
        {"file system without exchange", EINVAL, true, true},
        {"nothing there yet", -1, false, true},
        {"exchange refused for another reason", EACCES, true, false},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("Pasta"));
        // Created beside the target, so both are on the same file system and can be swapped by
        // renaming.
        const QString fresh = dir.filePath(QStringLiteral(".kovi-folder-replace-X"));
        ASSERT_TRUE(QDir().mkpath(fresh + QStringLiteral("/novo")));
        writeFile(fresh + QStringLiteral("/novo/n.txt"), "novo");
        if (c.targetExists) {
            ASSERT_TRUE(QDir().mkpath(target));
            writeFile(target + QStringLiteral("/velho.txt"), "velho");
        }
        FolderExchangeOptions options;
        // Replaces the exchange with one that moves nothing and only returns the error number.
        // With -1 the option is left alone and the real exchange runs.
        if (c.exchangeResult >= 0)
            options.exchange = [&](const QString &, const QString &) { return c.exchangeResult; };
        const int result = replaceFolder(fresh, target, options);
        EXPECT_EQ(result == 0, c.succeeds) << c.label;
        if (c.succeeds) {
            EXPECT_EQ(readFile(target + QStringLiteral("/novo/n.txt")), QByteArray("novo")) << c.label;
            EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/velho.txt"))) << c.label;
            // Hidden entries are listed because the replacement folder's name starts with a dot.
            // Finding only "Pasta" shows that neither the old content nor a temporary folder was
            // left behind.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("Pasta")})
                << c.label;
        } else {
            // After a failure both sides must be whole: the old folder still in place and the new
            // one still on disk.
            EXPECT_EQ(readFile(target + QStringLiteral("/velho.txt")), QByteArray("velho")) << c.label;
            EXPECT_TRUE(QFileInfo::exists(fresh + QStringLiteral("/novo/n.txt"))) << c.label;
        }
    }
}

TEST(FolderSwap, OrphanReplacementFoldersGoAndOwnedOnesStay)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    // This file can be reached through both links made below, so it would be lost if the sweep
    // followed either of them.
    writeFile(elsewhere.filePath(QStringLiteral("precioso.txt")), "fica");
    const QUuid owned = QUuid::createUuid();
    const QUuid orphan = QUuid::createUuid();
    // The paths come from the same function the download code uses, so the test does not depend on
    // how the names are spelled.
    const QString ownedPath = folderReplacementPath(dir.path(), owned);
    const QString orphanPath = folderReplacementPath(dir.path(), orphan);
    ASSERT_TRUE(QDir().mkpath(ownedPath));
    ASSERT_TRUE(QDir().mkpath(orphanPath));
    writeFile(orphanPath + QStringLiteral("/a.txt"), "a");
    // A link inside an orphan is removed, never followed.
    ASSERT_TRUE(QFile::link(elsewhere.path(), orphanPath + QStringLiteral("/link")));
    // A link named like a replacement folder is not ours to remove.
    const QString linkPath = folderReplacementPath(dir.path(), QUuid::createUuid());
    ASSERT_TRUE(QFile::link(elsewhere.path(), linkPath));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Pasta"))));

    // The second argument lists the ids still in use; a replacement folder whose id is not among
    // them is removed with its content.
    sweepOrphanFolderReplacements(dir.path(), {owned});
    EXPECT_TRUE(QFileInfo(ownedPath).isDir());
    EXPECT_FALSE(QFileInfo::exists(orphanPath));
    EXPECT_TRUE(QFileInfo(linkPath).isSymLink());
    // An ordinary folder does not have a replacement folder's name, so the sweep leaves it alone.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("Pasta"))).isDir());
    EXPECT_EQ(readFile(elsewhere.filePath(QStringLiteral("precioso.txt"))), QByteArray("fica"));
}

TEST(FolderRows, UpdatesMoveRowsAndTheFolder)
{
    DownloadTask task;
    // The four rows cover a normal size, no size, a size that is not a number, and another normal
    // one. The unreadable size is treated as missing, with a total of 0.
    task.subFiles = {makeFolderSubFileRow(listed("a", "a", "1000")), makeFolderSubFileRow(listed("b", "b", std::nullopt)),
                     makeFolderSubFileRow(listed("c", "c", "x")), makeFolderSubFileRow(listed("d", "d", "10"))};
    EXPECT_EQ(task.subFiles[0].totalBytes, 1000);
    EXPECT_TRUE(task.subFiles[0].fileSize.has_value());
    EXPECT_FALSE(task.subFiles[1].fileSize.has_value());
    EXPECT_FALSE(task.subFiles[2].fileSize.has_value());
    EXPECT_EQ(task.subFiles[2].totalBytes, 0);

    // The call builds an update for row 0, and the second pair of brackets applies it to the task.
    FolderTaskUpdates::itemStarted(0)(task);
    // A running row uses the uploading status even here; the list model shows it as "downloading".
    EXPECT_EQ(task.subFiles[0].status, SubFileProgress::Status::uploading);
    // The arguments are the row, its bytes so far, its total, and the bytes of the whole folder.
    FolderTaskUpdates::itemBytes(0, 400, 1000, 400)(task);
    EXPECT_EQ(task.bytesReceived, 400);
    FolderTaskUpdates::itemCompleted(0, true, 50.0, std::nullopt, 1000, {1, 4, 1000, 1000})(task);
    // The last argument above starts with items finished and items in all: 1 / 4 = 0.25.
    EXPECT_EQ(task.progress, 0.25); // one of four, whatever its size
    EXPECT_EQ(task.subFiles[0].status, SubFileProgress::Status::done);
    EXPECT_EQ(task.speed, 50.0);
    // A late progress report does not lower the final count.
    FolderTaskUpdates::itemBytes(0, 600, 1000, 1000)(task);
    FolderTaskUpdates::itemCompleted(1, true, 0, std::nullopt, 0, {2, 4, 1000, 1000})(task);
    EXPECT_EQ(task.subFiles[1].totalBytes, 0);
    // A skipped file brings the bytes already on disk, so the folder's count goes from 1000 to
    // 1077.
    FolderTaskUpdates::itemFinished(2, ExistingFolderFilePolicy::skipAnyExisting, 77, {3, 4, 1077, 1077})(task);
    EXPECT_EQ(task.subFiles[2].status, SubFileProgress::Status::skipped);
    EXPECT_EQ(task.subFiles[2].bytesReceived, 77);
    FolderTaskUpdates::itemCompleted(3, false, 3.0, QStringLiteral("falhou"), 10, {4, 4, 1077, 1077})(task);
    EXPECT_EQ(task.subFiles[3].status, SubFileProgress::Status::failed);
    EXPECT_EQ(task.subFiles[3].errorMessage, QStringLiteral("falhou"));
    EXPECT_EQ(task.subFiles[3].speed, 3.0);
    // A failed item also counts as finished, so 4 / 4 gives full progress although one row failed.
    EXPECT_EQ(task.progress, 1.0);
    // An index outside the rows still moves the folder.
    FolderTaskUpdates::itemFinished(99, ExistingFolderFilePolicy::skipComplete, 5, {2, 4, 2000, 0})(task);
    // With four rows, index 99 changes none of them, but the folder takes the given counts as they
    // are: 2 / 4 = 0.5, even though progress was already 1.0.
    EXPECT_EQ(task.progress, 0.5);
    EXPECT_EQ(task.bytesReceived, 2000);
}

TEST(FolderRows, ARowChangeReachesTheListAsOneUpdate)
{
    DownloadTaskListModel model;
    DownloadTask task;
    task.id = QUuid::createUuid();
    task.file = DriveFile{QStringLiteral("p"), QStringLiteral("Pasta"), DriveFile::folderMimeType};
    task.subFiles = {makeFolderSubFileRow(listed("a", "a.txt", "1000")), makeFolderSubFileRow(listed("b", "b.txt", "10"))};
    // Published before the signal is connected, so adding the row is not counted as a change.
    model.publish({task});
    int changes = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&changes] { ++changes; });
    // Both updates touch only the local task. The model sees them at the next publish, as one
    // difference.
    FolderTaskUpdates::itemStarted(1)(task);
    FolderTaskUpdates::itemBytes(1, 5, 10, 5)(task);
    model.publish({task});
    EXPECT_EQ(changes, 1);
    model.publish({task});
    EXPECT_EQ(changes, 1); // nothing new: no update
    // The folder is a single row of the model; its files are not child rows but a list of maps
    // held in one role.
    const QModelIndex row = model.index(0);
    EXPECT_EQ(model.data(row, DownloadTaskListModel::SubFileCountRole).toInt(), 2);
    const QVariantList rows = model.data(row, DownloadTaskListModel::SubFilesRole).toList();
    ASSERT_EQ(rows.size(), 2);
    const QVariantMap second = rows.at(1).toMap();
    EXPECT_EQ(second.value(QStringLiteral("fileName")).toString(), QStringLiteral("b.txt"));
    EXPECT_EQ(second.value(QStringLiteral("status")).toString(), QStringLiteral("downloading"));
    EXPECT_EQ(second.value(QStringLiteral("bytesReceived")).toLongLong(), 5);
    // 5 of 10 bytes, worked out for this row alone.
    EXPECT_DOUBLE_EQ(second.value(QStringLiteral("progress")).toDouble(), 0.5);
    const QHash<int, QByteArray> roles = model.roleNames();
    // QML delegates refer to roles by these names, so renaming one would break the view without a
    // compile error.
    EXPECT_EQ(roles.value(DownloadTaskListModel::SubFilesRole), QByteArray("subFiles"));
    EXPECT_EQ(roles.value(DownloadTaskListModel::IsEnumeratingRole), QByteArray("isEnumerating"));
    EXPECT_EQ(roles.value(DownloadTaskListModel::SubFileCountRole), QByteArray("subFileCount"));
}

TEST(FolderScheduling, SharesAndWaits)
{
    const qint64 mib = 1024 * 1024;
    struct Case {
        qint64 size;
        QString mime;
        qint64 budget, segments, share;
    };
    // The share is held down by the segment setting (4), by the budget (2) and by the file's size.
    // A Google document gets one connection because it is exported, and a budget of 0 still gives
    // one so that the item can proceed.
    const Case cases[] = {
        {10 * mib, {}, 8, 4, 1},
        {1024 * mib, {}, 8, 4, 4},
        {1024 * mib, {}, 2, 4, 2},
        {100 * mib, {}, 24, 8, 2}, // two ranges of a 100 MiB file
        {1024 * mib, QStringLiteral("application/vnd.google-apps.document"), 8, 4, 1},
        {1024 * mib, {}, 0, 4, 1},
    };
    for (const Case &c : cases) {
        const DriveFile file = listed("f", "f", QString::number(c.size),
                                      c.mime.isEmpty() ? QStringLiteral("application/octet-stream") : c.mime);
        EXPECT_EQ(folderItemConnectionShare(file, c.budget, c.segments), c.share) << c.size << " " << c.budget;
    }
    // The wait doubles from 1 s at attempt 0 up to 16 s, then stays at 30 s where doubling would
    // give 32 and 64.
    const int waits[] = {1, 2, 4, 8, 16, 30, 30};
    for (int attempt = 0; attempt < 7; ++attempt)
        EXPECT_EQ(folderItemRetryDelaySeconds(attempt), waits[attempt]);
}

// Stores the answer where the test can look at it later. A QCoro task starts running at once and
// goes on after the returned object is dropped, so callers may ignore the result. The name is
// taken by value and the slot is shared, so both outlive the call; the prompt is a plain pointer
// and must live until the answer comes.
QCoro::Task<void> askInto(ExistingFolderPrompt *prompt, QString name, std::stop_token stop,
                          std::shared_ptr<std::optional<ExistingFolderAnswer>> out)
{
    *out = co_await prompt->ask(name, {1, 2, 3}, stop);
}

TEST(ExistingFolderPromptQueue, AnswersInOrderAndAStopWithdrawsItsQuestion)
{
    ExistingFolderPrompt prompt;
    // An empty optional means the question is still open, which differs from an answer of cancel.
    auto first = std::make_shared<std::optional<ExistingFolderAnswer>>();
    auto second = std::make_shared<std::optional<ExistingFolderAnswer>>();
    auto third = std::make_shared<std::optional<ExistingFolderAnswer>>();
    std::stop_source stopSecond;
    askInto(&prompt, QStringLiteral("Um"), {}, first);
    askInto(&prompt, QStringLiteral("Dois"), stopSecond.get_token(), second);
    askInto(&prompt, QStringLiteral("Três"), {}, third);
    ASSERT_TRUE(prompt.pending());
    // The count includes the question being shown. All three are already queued here, without a
    // turn of the event loop, because each coroutine runs up to its wait when called.
    EXPECT_EQ(prompt.waitingCount(), 3);
    EXPECT_EQ(prompt.folderName(), QStringLiteral("Um"));
    EXPECT_TRUE(prompt.informativeText().endsWith(QStringLiteral("Prévia: 1 arquivos já existem, 2 incompletos, 3 novos.")));
    // Answers the question at the front only; the next one then takes its place.
    prompt.answer(1);
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }, 2000));
    EXPECT_EQ(**first, ExistingFolderAnswer::replaceAll);
    EXPECT_EQ(prompt.folderName(), QStringLiteral("Dois"));
    // "Dois" is the question on screen at this moment, so the stop has to close it as cancelled
    // and also bring up the one behind it.
    stopSecond.request_stop();
    ASSERT_TRUE(waitUntil([&] { return second->has_value() && prompt.folderName() == QStringLiteral("Três"); }, 2000));
    EXPECT_EQ(**second, ExistingFolderAnswer::cancel);
    // An index outside the choices becomes cancel, as in the rule for answers tested above.
    prompt.answer(7); // closed some other way
    ASSERT_TRUE(waitUntil([&] { return third->has_value(); }, 2000));
    EXPECT_EQ(**third, ExistingFolderAnswer::cancel);
    // With the last question answered the queue is empty, so the prompt has nothing left to show.
    EXPECT_FALSE(prompt.pending());
}

}
}
