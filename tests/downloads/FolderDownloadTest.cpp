// Whole Drive folders onto the disk through the real queue: the fake Drive over
// real libcurl, real files in a temporary folder, the prompt answered by script.
#include "DownloadManagerFixture.h"
#include "downloads/folder/FolderDownload.h"
#include "links/GoogleExportFormat.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>

namespace kovi::test {
namespace {

const QString kSheetMime = QStringLiteral("application/vnd.google-apps.spreadsheet");

// Adds folder helpers to the download manager fixture. A typical test fills the fake drive,
// prepares the local folder, scripts the prompt's answer, starts the folder and waits for a state
// before it reads the disk, the task, the store and the history.
class FolderDownload : public DownloadManagerFixture {
protected:
    // Builds the item that the user would have picked. The key is left out unless given, so most
    // tests cover folders without one.
    DriveFile driveFolder(const QString &id, const QString &name, std::optional<QString> key = std::nullopt)
    {
        DriveFile folder{id, name, DriveFile::folderMimeType};
        folder.resourceKey = std::move(key);
        return folder;
    }

    // Takes the id of the newest task right after queueing, so nothing else may be queued between
    // the two calls.
    QUuid start(const DriveFile &folder)
    {
        manager->enqueueFolder(folder, destination(), account);
        return lastTaskID();
    }

    // Starts the folder and pauses it while its first file's body is under way.
    QUuid startAndPauseMidFile(const DriveFile &folder)
    {
        // The body stops after its first byte. The files of the small tree are only 4 to 8 bytes
        // long, so without a stall they could finish before the pause arrives.
        fakes::BodyFaults stall;
        stall.stallAfterBytes = 1;
        server.setBodyFaults(stall, -1);
        const QUuid id = start(folder);
        // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and this
        // helper must return the id.
        EXPECT_TRUE(waitUntil([&] { return server.bodiesStalled() > 0; }, 15000));
        // Pausing comes before the release, otherwise the held body could complete first. The
        // fault is also cleared before the release, so that the resumed run does not stall again.
        manager->pause(id);
        server.setBodyFaults({}, 0);
        server.releaseStalls();
        return id;
    }

    // Every regular file under `root` by its path relative to it, hidden ones too.
    static std::map<QString, QByteArray> tree(const QString &root)
    {
        // Only files are collected, so an empty folder leaves no trace here and has to be checked
        // separately. Hidden files count as well, which makes a forgotten working file change the
        // size of the map.
        std::map<QString, QByteArray> files;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files[QDir(root).relativeFilePath(path)] = readFile(path);
        }
        return files;
    }

    static QStringList hiddenEntries(const QString &folder)
    {
        // Looks only at the top level, but includes folders, because a replacement copy is a
        // hidden folder beside the real one. The filter is needed as the listing also returns
        // ordinary names.
        return QDir(folder).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).filter(QRegularExpression("^\\."));
    }

    void answerWith(ExistingFolderAnswer answer, int *asked = nullptr)
    {
        // The pointer is captured, not the counter, so the variable must outlive every question
        // the script may answer. Leave it null when the number of questions does not matter.
        folderPrompt.setScript([answer, asked](const QString &, const ExistingFolderCounts &) {
            if (asked)
                ++*asked;
            return answer;
        });
    }

    // Raiz: a.txt (4 bytes), b.txt (8 bytes), Sub/c.txt (5 bytes).
    void smallTree()
    {
        // The rows of a task follow this order, a, b, c, so tests address c.txt as index 2.
        // Changing sizes here also changes which local files count as complete elsewhere.
        drive.addFolder("raiz", "Raiz", "root");
        drive.addFolder("sub", "Sub", "raiz");
        drive.addFile("a", "a.txt", "raiz", fakes::bytesOf("aaaa"));
        drive.addFile("b", "b.txt", "raiz", fakes::bytesOf("bbbbbbbb"));
        drive.addFile("c", "c.txt", "sub", fakes::bytesOf("ccccc"));
    }
    // With an empty argument this gives the Raiz folder itself with a trailing slash.
    QString local(const QString &relative) const { return destination() + QStringLiteral("/Raiz/") + relative; }
};

TEST_F(FolderDownload, ATreeArrivesByteExactWithItsRowsAndBookkeeping)
{
    // The same key is handed to the queue below, as a shared link to a folder would carry it.
    drive.addFolder("raiz", "Raiz", "root").resourceKey = "kr";
    drive.addFolder("docs", "Docs", "raiz");
    drive.addFolder("vazia", "Vazia", "docs");
    // Two names that differ only in case. On a case-insensitive disk they would be one file, so
    // one of them has to be renamed.
    drive.addFile("f1", "Foto.jpg", "raiz", fakes::patternBytes(70'000, 1));
    drive.addFile("f2", "foto.jpg", "raiz", fakes::patternBytes(30'000, 2));
    fakes::FakeDriveItem keyed;
    keyed.id = "chave";
    keyed.name = "Chave.bin";
    keyed.parents = {"docs"};
    keyed.content = fakes::patternBytes(12'345, 3);
    keyed.resourceKey = "kc";
    // The key is marked as required, and it is known only from the item's own entry, not from the
    // starting folder.
    keyed.resourceKeyRequired = true;
    drive.addItem(keyed);
    fakes::FakeDriveItem sheet;
    sheet.id = "plano";
    sheet.name = "Plano";
    sheet.mimeType = kSheetMime.toStdString();
    sheet.parents = {"docs"};
    // A spreadsheet has no bytes of its own; the fake serves this text under the export type that
    // the application itself picks for sheets.
    sheet.exports[googleExportFormat(kSheetMime).mimeType.toStdString()] = fakes::bytesOf("planilha exportada");
    drive.addItem(sheet);

    const QUuid id = start(driveFolder(QStringLiteral("raiz"), QStringLiteral("Raiz"), QStringLiteral("kr")));
    ASSERT_TRUE(waitForState(id, DownloadTask::State::done, 30000)) << manager->task(id)->status.failureMessage.toStdString();

    const std::map<QString, QByteArray> files = tree(destination() + QStringLiteral("/Raiz"));
    // The two photos, Chave.bin and the exported sheet. Vazia contributes nothing, so its folder
    // is checked on its own further down.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files.at(QStringLiteral("Docs/Chave.bin")), QByteArray::fromStdString(fakes::patternBytes(12'345, 3)->readAll()));
    EXPECT_EQ(files.at(QStringLiteral("Docs/Plano.xlsx")), QByteArray("planilha exportada"));
    // Which photo keeps its name and how the other is numbered is left open. The test needs two
    // files under such names, each with one of the two sizes.
    int photos = 0;
    for (const auto &[path, bytes] : files) {
        if (path.compare(QStringLiteral("Foto.jpg"), Qt::CaseInsensitive) == 0
            || path.startsWith(QStringLiteral("Foto ("), Qt::CaseInsensitive)
            || path.startsWith(QStringLiteral("foto ("), Qt::CaseInsensitive)) {
            ++photos;
            EXPECT_TRUE(bytes.size() == 70'000 || bytes.size() == 30'000);
        }
    }
    EXPECT_EQ(photos, 2);
    EXPECT_TRUE(QFileInfo(destination() + QStringLiteral("/Raiz/Docs/Vazia")).isDir());
    EXPECT_TRUE(hiddenEntries(destination()).isEmpty());

    const DownloadTask task = *manager->task(id);
    EXPECT_EQ(task.progress, 1.0);
    EXPECT_EQ(task.localPath, destination() + QStringLiteral("/Raiz"));
    EXPECT_FALSE(task.isEnumerating);
    ASSERT_EQ(task.subFiles.size(), 4);
    for (const SubFileProgress &row : task.subFiles)
        EXPECT_EQ(row.status, SubFileProgress::Status::done) << row.fileName.toStdString();
    // 112,345 bytes in all. The 18 bytes of the exported sheet are not part of this sum.
    EXPECT_EQ(task.bytesReceived, 70'000 + 30'000 + 12'345);
    // A finished folder leaves the store, which holds tasks to resume, and remains only as a
    // single history entry.
    EXPECT_FALSE(store->find(id).has_value());
    ASSERT_EQ(historyOf(QStringLiteral("Raiz")).size(), 1);
    EXPECT_EQ(historyOf(QStringLiteral("Raiz")).first().statusRaw, QStringLiteral("completed"));
    ASSERT_FALSE(notices.empty());
    EXPECT_TRUE(notices.back().completed);
    EXPECT_FALSE(notices.back().text.isEmpty());
}

TEST_F(FolderDownload, AnEmptyFolderEndsDoneWithAnEmptyDetail)
{
    drive.addFolder("vazio", "Vazio", "root");
    drive.addFolder("dentro", "Dentro", "vazio");
    const QUuid id = start(driveFolder(QStringLiteral("vazio"), QStringLiteral("Vazio")));
    ASSERT_TRUE(waitForState(id, DownloadTask::State::done));
    // No file would ever cause Dentro to be made, so folders must be created from the listing and
    // not as a side effect of writing files.
    EXPECT_TRUE(QFileInfo(destination() + QStringLiteral("/Vazio/Dentro")).isDir());
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().text, QString());
}

TEST_F(FolderDownload, EachAnswerTreatsTheExistingFilesAsItSays)
{
    // One answer to the prompt and the local folder expected afterwards. An empty c means that
    // Sub/c.txt must not exist.
    struct Case {
        const char *label;
        ExistingFolderAnswer answer;
        DownloadTask::State state;
        // What the local folder holds afterwards.
        QByteArray a, b, c;
        bool localOnlyStays;
        SubFileProgress::Status rowA;
    };
    // The remote sizes are 4, 8 and 5 bytes. With skipComplete, AAAA matches 4 and is kept
    // although its bytes differ, while BB has 2 of 8 and is fetched again. With skipAnyExisting,
    // BB stays too, and row a reads skipped instead of done. Only replaceAll removes the file that
    // exists just locally.
    const Case cases[] = {
        {"baixar só o que falta", ExistingFolderAnswer::skipComplete, DownloadTask::State::done, "AAAA", "bbbbbbbb",
         "ccccc", true, SubFileProgress::Status::done},
        {"pular existentes", ExistingFolderAnswer::skipAnyExisting, DownloadTask::State::done, "AAAA", "BB", "ccccc",
         true, SubFileProgress::Status::skipped},
        {"substituir tudo", ExistingFolderAnswer::replaceAll, DownloadTask::State::done, "aaaa", "bbbbbbbb", "ccccc",
         false, SubFileProgress::Status::done},
        {"cancelar", ExistingFolderAnswer::cancel, DownloadTask::State::cancelled, "AAAA", "BB", {}, true,
         SubFileProgress::Status::waiting},
    };
    smallTree();
    for (const Case &c : cases) {
        // All rounds share one destination, so the folder is rebuilt each time; otherwise the
        // files of one answer would count as existing for the next.
        QDir(destination() + QStringLiteral("/Raiz")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("Sub"))));
        writeFile(local(QStringLiteral("a.txt")), "AAAA"); // complete by size, other bytes
        writeFile(local(QStringLiteral("b.txt")), "BB");   // incomplete
        writeFile(local(QStringLiteral("só-local.txt")), "meu");
        ExistingFolderCounts seen;
        // The script holds references to the case and to the counts, which is valid because the
        // round waits for the queue to be idle before either goes away.
        folderPrompt.setScript([&](const QString &name, const ExistingFolderCounts &counts) {
            EXPECT_EQ(name, QStringLiteral("Raiz"));
            seen = counts;
            return c.answer;
        });
        const QUuid id = start(driveFolder(QStringLiteral("raiz"), QStringLiteral("Raiz")));
        ASSERT_TRUE(waitForState(id, c.state)) << c.label;
        // Reaching the state is not enough, since work may still be ending. The disk is read only
        // once the queue is idle.
        ASSERT_TRUE(waitIdle()) << c.label;
        EXPECT_EQ(seen, (ExistingFolderCounts{1, 1, 1})) << c.label;
        EXPECT_EQ(readFile(local(QStringLiteral("a.txt"))), c.a) << c.label;
        EXPECT_EQ(readFile(local(QStringLiteral("b.txt"))), c.b) << c.label;
        EXPECT_EQ(QFileInfo::exists(local(QStringLiteral("Sub/c.txt"))), !c.c.isEmpty()) << c.label;
        if (!c.c.isEmpty()) {
            EXPECT_EQ(readFile(local(QStringLiteral("Sub/c.txt"))), c.c) << c.label;
        }
        EXPECT_EQ(QFileInfo::exists(local(QStringLiteral("só-local.txt"))), c.localOnlyStays) << c.label;
        // Removing hidden folders may end after the task has settled, so this polls for up to 5
        // seconds instead of checking once.
        EXPECT_TRUE(waitUntil([&] { return hiddenEntries(destination()).isEmpty(); }, 5000))
            << c.label << ": " << hiddenEntries(destination()).join(",").toStdString();
        EXPECT_FALSE(store->find(id).has_value()) << c.label;
        const DownloadTask task = *manager->task(id);
        // A task may end without rows, as a cancelled one can, and indexing an empty list would
        // abort the test.
        if (!task.subFiles.isEmpty()) {
            EXPECT_EQ(task.subFiles.at(0).status, c.rowA) << c.label;
        }
        const std::optional<QString> stored = task.folderExistingPolicyRaw;
        // The stored answer is compared only for replaceAll, the one that works in a separate
        // copy.
        if (c.answer == ExistingFolderAnswer::replaceAll) {
            EXPECT_EQ(stored, QStringLiteral("replace")) << c.label;
        }
        manager->clearFinished();
    }
}

TEST_F(FolderDownload, AReplacementWithAFailedFileLeavesTheOldFolderAsItWas)
{
    smallTree();
    ASSERT_TRUE(QDir().mkpath(local(QString())));
    writeFile(local(QStringLiteral("a.txt")), "velho");
    writeFile(local(QStringLiteral("antigo.txt")), "fica");
    fakes::FaultRule rule;
    // The prefix matches every id that starts with c. In this tree that is only c.txt, so a new
    // item whose id begins with that letter would fail as well.
    rule.match.pathPrefix = "/drive/v3/files/c";
    rule.action.status = 404;
    rule.times = -1;
    server.addFault(rule);
    answerWith(ExistingFolderAnswer::replaceAll);
    // Replacing downloads into a hidden folder first and swaps at the end, so one failed file must
    // stop the swap for the whole folder.
    const QUuid id = start(driveFolder(QStringLiteral("raiz"), QStringLiteral("Raiz")));
    ASSERT_TRUE(waitForState(id, DownloadTask::State::failed));
    ASSERT_TRUE(waitIdle());
    const DownloadTask task = *manager->task(id);
    EXPECT_TRUE(task.status.failureMessage.startsWith(QStringLiteral("1 arquivo não foi baixado. c.txt: ")))
        << task.status.failureMessage.toStdString();
    EXPECT_EQ(task.localPath, destination() + QStringLiteral("/Raiz"));
    EXPECT_EQ(readFile(local(QStringLiteral("a.txt"))), QByteArray("velho"));
    EXPECT_EQ(readFile(local(QStringLiteral("antigo.txt"))), QByteArray("fica"));
    // The download of b.txt worked, but only inside the hidden copy. Seeing it here would mean
    // that the old folder had been changed before all files were there.
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("b.txt"))));
    EXPECT_TRUE(waitUntil([&] { return hiddenEntries(destination()).isEmpty(); }, 5000));
    ASSERT_EQ(historyOf(QStringLiteral("Raiz")).size(), 1);
    EXPECT_EQ(historyOf(QStringLiteral("Raiz")).first().statusRaw, QStringLiteral("failed"));
    // The failed row says why; the others arrived.
    EXPECT_EQ(task.subFiles.at(2).status, SubFileProgress::Status::failed);
    EXPECT_TRUE(task.subFiles.at(2).errorMessage.has_value());
}

TEST_F(FolderDownload, ManyFailuresKeepFiveLinesAndShowThree)
{
    drive.addFolder("raiz", "Raiz", "root");
    for (int i = 0; i < 7; ++i)
        drive.addFile("x" + std::to_string(i), "x" + std::to_string(i) + ".txt", "raiz", fakes::bytesOf("x"));
    fakes::FaultRule rule;
    // Matches only requests for content, so the listing still works and all seven files get as far
    // as failing on their own.
    rule.match.query = {{"alt", "media"}};
    rule.action.status = 404;
    rule.times = -1;
    server.addFault(rule);
    const QUuid id = start(driveFolder(QStringLiteral("raiz"), QStringLiteral("Raiz")));
    ASSERT_TRUE(waitForState(id, DownloadTask::State::failed));
    const QString message = manager->task(id)->status.failureMessage;
    EXPECT_TRUE(message.startsWith(QStringLiteral("7 arquivos não foram baixados. "))) << message.toStdString();
    // Three failures are joined by two separators, although seven files failed and the sentence
    // before gives the full number.
    EXPECT_EQ(message.count(QStringLiteral("; ")), 2) << message.toStdString();
}

TEST_F(FolderDownload, APausedReplacementKeepsItsHiddenCopyAndTheResumeFinishesIt)
{
    smallTree();
    ASSERT_TRUE(QDir().mkpath(local(QString())));
    writeFile(local(QStringLiteral("antigo.txt")), "some");
    answerWith(ExistingFolderAnswer::replaceAll);
    const QUuid id = startAndPauseMidFile(driveFolder(QStringLiteral("raiz"), QStringLiteral("Raiz")));
    // The pause is a request and the run ends later, so the disk and the store are examined only
    // after its task has finished.
    ASSERT_TRUE(waitUntil([&] { return manager->task(id)->asyncTask->isFinished(); }, 15000));
    // The path is derived from the destination and the task id, which lets a resumed run find the
    // copy it began.
    const QString replacement = folderReplacementPath(destination(), id);
    EXPECT_TRUE(QFileInfo(replacement).isDir());
    // Until the swap the user's folder stays untouched, so the old file must still be there while
    // the task is paused.
    EXPECT_TRUE(QFileInfo::exists(local(QStringLiteral("antigo.txt"))));
    EXPECT_EQ(store->find(id)->folderExistingPolicy, QStringLiteral("replace"));

    int asked = 0;
    // A changed script exposes an unwanted second question: it would cancel the folder and raise
    // the counter.
    answerWith(ExistingFolderAnswer::cancel, &asked);
    manager->resume(id);
    ASSERT_TRUE(waitForState(id, DownloadTask::State::done));
    EXPECT_EQ(asked, 0); // the stored answer is used
    // This file exists only in the old folder, so its absence shows that the copy really took the
    // folder's place.
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("antigo.txt"))));
    EXPECT_EQ(readFile(local(QStringLiteral("b.txt"))), QByteArray("bbbbbbbb"));
    EXPECT_TRUE(waitUntil([&] { return hiddenEntries(destination()).isEmpty(); }, 5000));
}

// A pause lands after the k-th change the queue publishes, for k = 1, 2, ...
// until the folder is done first, so it meets the run at every step that can
// wait: the look at the disk, the token, the listing, the counting, the
// question, the replacement folder, the tree of folders, the files. Each time
// the task ends paused with "Pausado", shows no file as running, keeps its
// record paused through the checkpoint at quit, and resumes to the exact tree.
TEST_F(FolderDownload, APauseAtAnyMomentLeavesItPausedAndResumable)
{
    struct Variant {
        const char *label;
        bool existing; // a local copy is there and the answer is "Substituir tudo"
    };
    smallTree();
    for (const Variant &variant : {Variant{"pasta nova", false}, Variant{"substituir tudo", true}}) {
        int pausedRounds = 0;
        for (int k = 1;; ++k) {
            SCOPED_TRACE(std::string(variant.label) + ", pausa após a publicação " + std::to_string(k));
            // A safety limit: if no run ever finished before its pause, the loop would otherwise
            // go on forever.
            ASSERT_LT(k, 400);
            QDir(local(QString())).removeRecursively();
            if (variant.existing) {
                ASSERT_TRUE(QDir().mkpath(local(QString())));
                writeFile(local(QStringLiteral("antigo.txt")), "some");
            }
            answerWith(ExistingFolderAnswer::replaceAll);
            // Connected before the start, so the changes published while queueing are counted too
            // and k = 1 meets the earliest possible moment.
            const QMetaObject::Connection pauser = pauseAfterChange(k);
            const QUuid id = start(driveFolder(QStringLiteral("raiz"), QStringLiteral("Raiz")));
            ASSERT_TRUE(waitIdle());
            waitUntil([] { return false; }, 5); // a pause posted by the last change
            // Dropped before the resume, so a late change cannot pause the second run as well.
            QObject::disconnect(pauser);
            const DownloadTask settled = *manager->task(id);
            // The run published fewer than k changes before it finished, so every moment has been
            // tried and this variant ends.
            if (settled.status.state == DownloadTask::State::done) {
                manager->clearFinished();
                break;
            }
            ++pausedRounds;
            ASSERT_EQ(settled.status.state, DownloadTask::State::paused)
                << settled.status.rawValue().toStdString() << " \"" << settled.phaseMessage.toStdString() << "\" "
                << settled.status.failureMessage.toStdString();
            expectNoTaskWithoutARun();

            manager->resume(id);
            ASSERT_TRUE(waitForState(id, DownloadTask::State::done))
                << manager->task(id)->status.rawValue().toStdString() << " \""
                << manager->task(id)->phaseMessage.toStdString() << "\" "
                << manager->task(id)->status.failureMessage.toStdString();
            ASSERT_TRUE(waitIdle());
            EXPECT_EQ(readFile(local(QStringLiteral("a.txt"))), QByteArray("aaaa"));
            EXPECT_EQ(readFile(local(QStringLiteral("b.txt"))), QByteArray("bbbbbbbb"));
            EXPECT_EQ(readFile(local(QStringLiteral("Sub/c.txt"))), QByteArray("ccccc"));
            // Says something only in the variant with an existing folder, where the swap has to
            // remove this file. In the other it was never there.
            EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("antigo.txt"))));
            EXPECT_TRUE(waitUntil([&] { return hiddenEntries(destination()).isEmpty(); }, 5000))
                << hiddenEntries(destination()).join(",").toStdString();
            EXPECT_FALSE(store->find(id).has_value());
            manager->clearFinished();
        }
        // Without a lower bound the test would pass even if the very first run finished before any
        // pause took effect.
        EXPECT_GE(pausedRounds, 5) << variant.label;
    }
}

// A pause while "Pasta já existe" is open leaves no answer behind: the resumed
// folder asks again, and the files nobody agreed to replace stay as they are.
TEST_F(FolderDownload, AFolderPausedDuringTheQuestionAsksAgainOnResume)
{
    smallTree();
    ASSERT_TRUE(QDir().mkpath(local(QString())));
    writeFile(local(QStringLiteral("a.txt")), "AAAA"); // complete by size
    writeFile(local(QStringLiteral("b.txt")), "BB");   // incomplete
    const QUuid id = start(driveFolder(QStringLiteral("raiz"), QStringLiteral("Raiz")));
    // No script is set, so the question stays open until the test answers it, which gives the
    // pause a moment to land in.
    ASSERT_TRUE(waitUntil([&] { return folderPrompt.pending(); }));
    manager->pause(id);
    ASSERT_TRUE(waitIdle());
    // The open question must be withdrawn by the pause; if it stayed, a late answer would belong
    // to no run.
    EXPECT_TRUE(waitUntil([&] { return !folderPrompt.pending(); }));
    expectNoTaskWithoutARun();
    EXPECT_FALSE(store->find(id)->folderExistingPolicy.has_value());

    manager->resume(id);
    ASSERT_TRUE(waitUntil([&] { return folderPrompt.pending(); }))
        << "resumed without asking: " << manager->task(id)->status.rawValue().toStdString();
    folderPrompt.answer(2); // "Pular arquivos existentes"
    ASSERT_TRUE(waitForState(id, DownloadTask::State::done));
    EXPECT_EQ(readFile(local(QStringLiteral("a.txt"))), QByteArray("AAAA"));
    // BB is incomplete and still stays, since the answer skips whatever exists. Had the resumed
    // run assumed another answer, this file would be the one to show it.
    EXPECT_EQ(readFile(local(QStringLiteral("b.txt"))), QByteArray("BB"));
    EXPECT_EQ(readFile(local(QStringLiteral("Sub/c.txt"))), QByteArray("ccccc"));
}

// A folder that its own first run made is no existing folder to ask about: the
// resumed run keeps the files that arrived and fetches the rest.
TEST_F(FolderDownload, AFolderItsOwnRunMadeResumesWithoutAsking)
{
    smallTree();
    int asked = 0;
    // Any question would cancel the folder, so a resume that asks fails both on the state and on
    // the counter.
    answerWith(ExistingFolderAnswer::cancel, &asked);
    const QUuid id = startAndPauseMidFile(driveFolder(QStringLiteral("raiz"), QStringLiteral("Raiz")));
    ASSERT_TRUE(waitIdle());
    expectNoTaskWithoutARun();
    // The condition the test depends on: the folder is already on disk when the task resumes, so
    // its mere existence must not trigger the question.
    EXPECT_TRUE(QFileInfo(local(QString())).isDir());

    manager->resume(id);
    ASSERT_TRUE(waitForState(id, DownloadTask::State::done));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(readFile(local(QStringLiteral("a.txt"))), QByteArray("aaaa"));
    EXPECT_EQ(readFile(local(QStringLiteral("b.txt"))), QByteArray("bbbbbbbb"));
    EXPECT_EQ(readFile(local(QStringLiteral("Sub/c.txt"))), QByteArray("ccccc"));
}

TEST_F(FolderDownload, ACancelledReplacementLeavesNothingHiddenBehind)
{
    smallTree();
    ASSERT_TRUE(QDir().mkpath(local(QString())));
    writeFile(local(QStringLiteral("antigo.txt")), "fica");
    answerWith(ExistingFolderAnswer::replaceAll);
    // The stall is set up by hand because the task must be cancelled, not paused, while a body is
    // held.
    fakes::BodyFaults stall;
    stall.stallAfterBytes = 1;
    server.setBodyFaults(stall, -1);
    const QUuid id = start(driveFolder(QStringLiteral("raiz"), QStringLiteral("Raiz")));
    ASSERT_TRUE(waitUntil([&] { return server.bodiesStalled() > 0; }, 15000));
    // Proves that a hidden copy existed, otherwise finding none afterwards would mean nothing.
    EXPECT_TRUE(QFileInfo(folderReplacementPath(destination(), id)).isDir());
    // Cancelled while the body is still held. Releasing first could let the folder finish and the
    // swap take place.
    manager->cancel(id);
    server.setBodyFaults({}, 0);
    server.releaseStalls();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(waitUntil([&] { return hiddenEntries(destination()).isEmpty(); }, 5000))
        << hiddenEntries(destination()).join(",").toStdString();
    EXPECT_EQ(readFile(local(QStringLiteral("antigo.txt"))), QByteArray("fica"));
    EXPECT_EQ(manager->task(id)->status.state, DownloadTask::State::cancelled);
}

TEST_F(FolderDownload, ALinkInTheLocalTreeNeverLeadsAFileOutside)
{
    smallTree();
    const QString outside = home.filePath(QStringLiteral("fora"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(local(QString())));
    // The remote tree has a real folder named Sub, so writing Sub/c.txt through this link would
    // put the file into the outside folder.
    ASSERT_TRUE(QFile::link(outside, local(QStringLiteral("Sub"))));
    // This answer works inside the existing folder, where the link is. A full replacement would
    // build a new tree without it.
    answerWith(ExistingFolderAnswer::skipComplete);
    const QUuid id = start(driveFolder(QStringLiteral("raiz"), QStringLiteral("Raiz")));
    ASSERT_TRUE(waitForState(id, DownloadTask::State::failed));
    // The refusal comes while the folders are prepared, so the whole task fails with this text
    // instead of c.txt failing as one row.
    EXPECT_TRUE(manager->task(id)->status.failureMessage.startsWith(
        QStringLiteral("Não foi possível preparar a pasta de destino: ")));
    EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST_F(FolderDownload, FailuresBeforeTheFilesSettleTheTaskAsTheyShould)
{
    smallTree();
    tokens.set(account, std::nullopt);
    const QUuid expired = start(driveFolder(QStringLiteral("raiz"), QStringLiteral("Raiz")));
    ASSERT_TRUE(waitForState(expired, DownloadTask::State::failed));
    EXPECT_EQ(manager->task(expired)->status.failureMessage, QStringLiteral("Sessão expirada"));
    EXPECT_FALSE(manager->task(expired)->isEnumerating);
    // An expired session can be cured by the user, so the record stays. The unreadable folder
    // further down is the opposite case and loses its record.
    EXPECT_TRUE(store->find(expired).has_value()); // kept for a later sign-in

    // Put back first, or the second folder would fail for the missing token and never reach the
    // listing.
    tokens.set(account, QStringLiteral("token-valido"));
    fakes::FaultRule rule;
    rule.match.pathPrefix = "/drive/v3/files";
    // Limits the fault to the listing of raiz itself, so the error arises before a single file is
    // known.
    rule.match.query = {{"q", "'raiz' in parents and trashed=false"}};
    rule.action.status = 404;
    rule.times = -1;
    server.addFault(rule);
    const QUuid unreadable = start(driveFolder(QStringLiteral("raiz"), QStringLiteral("Raiz")));
    ASSERT_TRUE(waitForState(unreadable, DownloadTask::State::failed));
    const DownloadTask task = *manager->task(unreadable);
    EXPECT_TRUE(task.status.failureMessage.startsWith(QStringLiteral("Não foi possível ler a pasta: ")));
    // Cleared on failure too, otherwise the task would go on showing that it is still reading the
    // folder.
    EXPECT_FALSE(task.isEnumerating);
    EXPECT_FALSE(store->find(unreadable).has_value());
    EXPECT_FALSE(reports.isEmpty());
}

// 10,000 files in 500 folders, some with two parents, empty folders, colliding
// names, Google documents and resource keys.
TEST_F(FolderDownload, TenThousandFilesInFiveHundredFoldersArriveComplete)
{
    drive.addFolder("raiz", "Raiz", "root");
    std::map<std::string, std::string> expected; // id -> content
    int made = 0;
    for (int f = 0; f < 500; ++f) {
        const std::string folder = "d" + std::to_string(f);
        fakes::FakeDriveItem item;
        item.id = folder;
        item.name = "Pasta " + std::to_string(f % 7); // colliding folder names
        item.mimeType = fakes::kDriveFolderMime;
        // The first 20 folders lie directly in raiz and the rest hang 20 to a parent: d20 to d39
        // are in d0, and d499 is in d23, which is itself in d0. With seven names for 20 siblings,
        // every level has collisions.
        item.parents = {f < 20 ? "raiz" : "d" + std::to_string((f - 20) / 20)};
        // Ten folders get a second parent, for example d7 lies in raiz and also in d8. Their files
        // must still arrive once, or the total below would exceed 10,000.
        if (f % 50 == 7)
            item.parents.push_back("d" + std::to_string((f + 1) % 20)); // reached twice
        if (f % 9 == 0)
            item.resourceKey = "k" + folder;
        drive.addItem(item);
        // Twenty folders are left empty. The other 480 could hold 21 files each, which is 10,080,
        // so the limit in the loop cuts off the last ones.
        if (f % 25 == 24)
            continue; // empty folders
        for (int i = 0; i < 21 && made < 10'000; ++i, ++made) {
            const std::string id = "f" + std::to_string(made);
            const std::string content = "conteúdo " + std::to_string(made);
            if (i == 0) {
                fakes::FakeDriveItem sheet;
                sheet.id = id;
                sheet.name = "Plano";
                sheet.mimeType = kSheetMime.toStdString();
                sheet.parents = {folder};
                sheet.exports[googleExportFormat(kSheetMime).mimeType.toStdString()] = fakes::bytesOf(content);
                drive.addItem(sheet);
            } else {
                // Within one folder, i = 1 to 20 gives 13 files whose names differ at most in
                // case, so most of them need a new name on disk.
                drive.addFile(id, i % 3 == 0 ? "Nota.txt" : (i % 3 == 1 ? "nota.TXT" : "n" + std::to_string(i)),
                              folder, fakes::bytesOf(content));
            }
            expected[id] = content;
        }
    }
    // Guards the arithmetic of the setup, so a changed folder or file count fails here and not
    // after a long download.
    ASSERT_EQ(made, 10'000);
    const QUuid id = start(driveFolder(QStringLiteral("raiz"), QStringLiteral("Raiz")));
    ASSERT_TRUE(waitForState(id, DownloadTask::State::done, 600'000))
        << manager->task(id)->status.failureMessage.toStdString();
    const std::map<QString, QByteArray> files = tree(destination() + QStringLiteral("/Raiz"));
    EXPECT_EQ(files.size(), 10'000u);
    // Renaming makes the local paths hard to predict, so the files are compared by content. Each
    // text holds its own number, so a lost, doubled or mixed-up file changes the set.
    std::multiset<std::string> contents;
    for (const auto &[path, bytes] : files)
        contents.insert(bytes.toStdString());
    std::multiset<std::string> wanted;
    for (const auto &[fileID, content] : expected)
        wanted.insert(content);
    EXPECT_TRUE(contents == wanted);
    EXPECT_EQ(manager->task(id)->subFiles.size(), 10'000);
    EXPECT_TRUE(hiddenEntries(destination()).isEmpty());
}

}
}
