// Folder uploads through the whole queue against the loopback Drive: the tree
// mirrored (hidden items and links left out), the question about an existing
// destination and each answer, and a resumed folder that must neither skip an
// edited file nor replace anything without the user's answer.

#include "drive/DriveMessages.h"
#include "drive/DrivePaging.h"
#include "foundation/SettingKeys.h"
#include "uploads/UploadQueueFixture.h"
#include "uploads/manager/DriveFolderPreparation.h"
#include "uploads/manager/LocalFolderScan.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

using namespace uploadtest;
using State = UploadTask::State;
using Choice = DriveFolderPreparation::FolderConflictChoice;

namespace {

class FolderUploadTest : public UploadQueueFixture
{
protected:
    // A file below dir/<relative>, with its folders.
    QString put(const QString &relative, const QByteArray &bytes)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // Every live file below the Drive folder `rootID`, by path relative to it.
    std::map<std::string, std::string> driveTree(const std::string &rootID)
    {
        const std::vector<fakes::FakeDriveItem> items = drive.items();
        std::map<std::string, const fakes::FakeDriveItem *> byID;
        for (const auto &item : items)
            byID[item.id] = &item;
        std::map<std::string, std::string> tree;
        for (const auto &item : items) {
            if (item.trashed || item.mimeType == "application/vnd.google-apps.folder")
                continue;
            std::string path = item.name;
            const fakes::FakeDriveItem *at = &item;
            bool below = false;
            while (!at->parents.empty()) {
                const std::string parent = at->parents.front();
                if (parent == rootID) {
                    below = true;
                    break;
                }
                const auto it = byID.find(parent);
                if (it == byID.end() || it->second->trashed)
                    break;
                at = it->second;
                path = at->name + "/" + path;
            }
            if (below) {
                EXPECT_EQ(tree.count(path), 0u) << "two copies of " << path;
                tree[path] = item.content ? item.content->readAll() : std::string();
            }
        }
        return tree;
    }
    // The same tree, each file by the MD5 of its bytes.
    std::map<std::string, std::string> driveDigests(const std::string &rootID)
    {
        std::map<std::string, std::string> digests;
        for (const auto &[path, bytes] : driveTree(rootID))
            digests[path] = md5Hex(QByteArray::fromStdString(bytes)).toStdString();
        return digests;
    }
    std::optional<std::string> folderNamed(const std::string &name, const std::string &parent)
    {
        for (const auto &item : drive.items())
            if (item.name == name && !item.trashed && item.mimeType == "application/vnd.google-apps.folder"
                && item.parents == std::vector<std::string>{fakes::canonicalFolderId(parent)})
                return item.id;
        return std::nullopt;
    }
};

TEST_F(FolderUploadTest, TheDriveTreeMirrorsTheLocalOneLeavingHiddenItemsAndLinksOut)
{
    std::map<std::string, std::string> expected;
    auto add = [&](const QString &relative, const QByteArray &bytes) {
        put(QStringLiteral("Projeto/") + relative, bytes);
        expected[relative.toStdString()] = bytes.toStdString();
    };
    add(QStringLiteral("leia-me.txt"), "olá");
    add(QStringLiteral("it's here/nota 'um'.txt"), patternBytes(4000, 1));
    add(QStringLiteral("a\\b/c.bin"), patternBytes(70'000, 2));
    add(QStringLiteral("fundo/mais/fundo/vazio.dat"), QByteArray());
    add(QStringLiteral("fundo/grande.bin"), patternBytes(6 * kMiB + 5, 3));
    put(QStringLiteral("Projeto/.oculto"), "x");
    put(QStringLiteral("Projeto/.git/config"), "y");
    QDir().mkpath(dir.filePath(QStringLiteral("Projeto/sem arquivos/nada")));
    ASSERT_EQ(::symlink(dir.filePath(QStringLiteral("Projeto/leia-me.txt")).toLocal8Bit().constData(),
                        dir.filePath(QStringLiteral("Projeto/atalho.txt")).toLocal8Bit().constData()),
              0);

    const QUuid id = enqueue(dir.filePath(QStringLiteral("Projeto")));
    ASSERT_TRUE(waitUntil([&] { return ended(id); }, 60000));

    const UploadTask &done = task(id);
    ASSERT_EQ(done.status.state, State::done) << done.status.failureMessage.toStdString();
    const auto root = folderNamed("Projeto", "pasta");
    ASSERT_TRUE(root);
    EXPECT_EQ(done.remoteFileID, QString::fromStdString(*root));
    EXPECT_EQ(done.remoteLink, DriveFolderPreparation::driveWebFolderLink(QString::fromStdString(*root)));
    EXPECT_EQ(driveTree(*root), expected);
    const auto empty = folderNamed("sem arquivos", *root);
    ASSERT_TRUE(empty) << "an empty subfolder is mirrored too";
    EXPECT_TRUE(folderNamed("nada", *empty));
    EXPECT_FALSE(folderNamed(".git", *root));
    EXPECT_EQ(done.subFiles.size(), 5);
    for (const SubFileProgress &row : done.subFiles)
        EXPECT_EQ(row.status, SubFileProgress::Status::done) << row.fileName.toStdString();
    EXPECT_EQ(done.progress, 1.0);
    EXPECT_TRUE(folderQuestions.isEmpty()) << "a new destination asks nothing";
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front().status, EntryStatus::completed);
    EXPECT_EQ(completed, QStringList{QStringLiteral("Projeto")});
}

// The destination already holds the folder: each answer to the question.
TEST_F(FolderUploadTest, AnExistingDestinationFollowsTheAnswerToTheQuestion)
{
    struct Case {
        std::optional<Choice> answer;
        State state;
        bool existingReplaced;
    };
    const std::vector<Case> cases = {
        {Choice::ignore, State::done, false},
        {Choice::replace, State::done, true},
        {std::nullopt, State::cancelled, false},
    };
    int round = 0;
    for (const Case &c : cases) {
        ++round;
        const std::string parent = "destino" + std::to_string(round);
        drive.addFolder(parent, parent, "root");
        drive.addFolder("f" + parent, "Fotos", parent);
        drive.addFile("old" + parent, "a.jpg", "f" + parent, fakes::bytesOf("antiga"));
        const QString local = QStringLiteral("caso%1/Fotos").arg(round);
        put(local + QStringLiteral("/a.jpg"), "nova");
        put(local + QStringLiteral("/b.jpg"), "outra");
        folderAnswer = c.answer;

        const QUuid id = enqueue(dir.filePath(local), QString::fromStdString(parent));
        ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000)) << round;
        EXPECT_EQ(task(id).status.state, c.state) << round << task(id).status.failureMessage.toStdString();
        EXPECT_EQ(folderQuestions.size(), round);
        const auto tree = driveTree("f" + parent);
        if (c.state == State::cancelled) {
            EXPECT_EQ(tree, (std::map<std::string, std::string>{{"a.jpg", "antiga"}}));
            continue;
        }
        EXPECT_EQ(tree.at("a.jpg"), c.existingReplaced ? "nova" : "antiga") << round;
        EXPECT_EQ(tree.at("b.jpg"), "outra");
        EXPECT_EQ(drive.item("old" + parent)->trashed, c.existingReplaced);
        EXPECT_EQ(task(id).folderConflictChoiceRaw,
                  DriveFolderPreparation::rawValue(c.answer.value_or(Choice::replace)));
    }
}

// A paused folder taken up again: what Drive holds byte for byte is skipped, a file
// edited since (same size) is sent again, and without a saved answer the user is asked.
TEST_F(FolderUploadTest, AResumedFolderSkipsOnlyIdenticalFilesAndAsksWithoutASavedAnswer)
{
    drive.addFolder("fdoc", "Docs", "pasta");
    drive.addFile("same", "igual.txt", "fdoc", fakes::bytesOf("conteúdo igual"));
    drive.addFile("edited", "editado.txt", "fdoc", fakes::bytesOf("versão velha!"));
    put(QStringLiteral("Docs/igual.txt"), "conteúdo igual");
    put(QStringLiteral("Docs/editado.txt"), "versão nova!!");
    ASSERT_EQ(QByteArray("versão velha!").size(), QByteArray("versão nova!!").size());

    // Paused before the question was ever answered: no saved answer.
    const QUuid id = enqueue(dir.filePath(QStringLiteral("Docs")));
    manager().pause(id);
    ASSERT_TRUE(waitUntil([&] { return !manager().hasRunningWork(id); }));
    folderAnswer = Choice::replace;
    manager().resume(id);
    ASSERT_TRUE(waitUntil([&] { return task(id).status.state == State::done && ended(id); }, 20000))
        << task(id).status.failureMessage.toStdString();

    EXPECT_EQ(folderQuestions.size(), 1) << "no saved answer: the user is asked";
    EXPECT_FALSE(drive.item("same")->trashed) << "identical bytes are not sent again";
    EXPECT_TRUE(drive.item("edited")->trashed) << "an edited file of the same size is replaced";
    const auto tree = driveTree("fdoc");
    EXPECT_EQ(tree.at("editado.txt"), "versão nova!!");
    EXPECT_EQ(tree.at("igual.txt"), "conteúdo igual");
}

// A folder whose file lost Drive's last reply fails while Drive holds the file;
// retried with "Substituir existentes", the listing shows that very copy as a file
// already there. The retry confirms it as its own and keeps it: only an original
// the user had goes to the trash, never the copy just confirmed.
TEST_F(FolderUploadTest, ARetryWithReplaceKeepsTheCopyItsFirstRunMade)
{
    using Fault = fakes::FakeDriveUploads::Fault;
    using Target = fakes::FakeDriveUploads::Target;
    using Action = fakes::FakeDriveUploads::Action;
    defaults->setInteger(SettingKeys::maxUploadRetries, 1);
    struct Case {
        const char *folder;
        const char *file;
        qint64 size;
        Fault fault;
        bool readBackFails; // the read-back after the lost reply meets 503s
        bool hadOriginal;   // Drive held a file of that name before the first run
        const char *destination = "pasta"; // "root": My Drive's top folder
    };
    const Case cases[] = {
        {"Grande", "video.bin", 6 * kMiB + 5, {Target::lastChunk, Action::dropReplyAfterStoring}, false, false},
        {"Pequeno", "nota.txt", 3000, {Target::multipart, Action::dropReplyAfterStoring}, true, false},
        {"Original", "video.bin", 6 * kMiB + 9, {Target::lastChunk, Action::dropReplyAfterStoring}, false, true},
        {"OriginalPequeno", "nota.txt", 2000, {Target::multipart, Action::dropReplyAfterStoring}, true, true},
        {"RaizGrande", "video.bin", 6 * kMiB + 7, {Target::lastChunk, Action::dropReplyAfterStoring}, false, false,
         "root"},
        {"RaizPequeno", "nota.txt", 2500, {Target::multipart, Action::dropReplyAfterStoring}, true, false, "root"},
        {"RaizOriginal", "nota.txt", 1500, {Target::multipart, Action::statusAfterStoring, 503}, true, true, "root"},
    };
    folderAnswer = Choice::replace;
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        ++round;
        const QString local = QStringLiteral("tentativa%1/%2").arg(round).arg(QString::fromLatin1(c.folder));
        const std::string original = "original" + std::to_string(round);
        if (c.hadOriginal) {
            drive.addFolder(std::string("d") + c.folder, c.folder, c.destination);
            drive.addFile(original, c.file, std::string("d") + c.folder, fakes::bytesOf("versão antiga"));
        }
        const QByteArray bytes = patternBytes(c.size, static_cast<quint32>(round));
        put(local + QLatin1Char('/') + QString::fromLatin1(c.file), bytes);
        uploads.addFault(c.fault);
        if (c.readBackFails)
            failReadBacks(server);

        const QUuid id = enqueue(dir.filePath(local), QString::fromLatin1(c.destination));
        ASSERT_TRUE(waitUntil([&] { return ended(id); }, 30000));
        ASSERT_EQ(task(id).status.state, State::failed);
        const auto root = folderNamed(c.folder, c.destination);
        ASSERT_TRUE(root);
        EXPECT_EQ(uploads.countFiles(c.file, *root), c.hadOriginal ? 2 : 1) << "the first run's copy is in Drive";
        uploads.clearFaults();
        server.clearFaults();

        manager().retry(id);
        ASSERT_TRUE(waitUntil([&] { return task(id).status.state != State::waiting && ended(id); }, 30000));
        EXPECT_EQ(task(id).status.state, State::done) << task(id).status.failureMessage.toStdString();
        EXPECT_EQ(driveDigests(*root), (std::map<std::string, std::string>{{c.file, md5Hex(bytes).toStdString()}}));
        if (c.hadOriginal) {
            EXPECT_TRUE(drive.item(original)->trashed) << "the original the user replaced";
        }
        EXPECT_TRUE(task(id).phaseMessage.isEmpty()) << task(id).phaseMessage.toStdString();
    }
}

// The whole path at the size users drop: 5,000 small files and 20 large ones in
// 300 folders up to five levels deep, with apostrophes, backslashes and accents in
// the names. Every file arrives once, byte for byte, where the local tree has it.
TEST_F(FolderUploadTest, FiveThousandFilesInThreeHundredFoldersArriveOnceAndByteExact)
{
    QStringList folders{QString()};
    for (int i = 1; i < 300; ++i) {
        const QString parent = folders.at((i - 1) / 4);
        const QString name = (i % 3 == 0) ? QStringLiteral("pasta '%1'").arg(i)
                             : (i % 3 == 1) ? QStringLiteral("dir\\%1 ação").arg(i)
                                            : QStringLiteral("n%1").arg(i);
        folders << (parent.isEmpty() ? name : parent + QLatin1Char('/') + name);
    }
    std::map<std::string, std::string> expected;
    auto add = [&](const QString &relative, const QByteArray &bytes) {
        put(QStringLiteral("Acervo/") + relative, bytes);
        expected[relative.toStdString()] = md5Hex(bytes).toStdString();
    };
    for (int i = 0; i < 5000; ++i) {
        const QString folder = folders.at(i % folders.size());
        const QString name = QStringLiteral("arq'%1\\x.txt").arg(i);
        add(folder.isEmpty() ? name : folder + QLatin1Char('/') + name, patternBytes(i % 1500, i));
    }
    for (int i = 0; i < 20; ++i) {
        const QString folder = folders.at((i * 37) % folders.size());
        const QString name = QStringLiteral("grande %1.bin").arg(i);
        add(folder.isEmpty() ? name : folder + QLatin1Char('/') + name,
            patternBytes(DriveUploadProtocol::multipartLimit + 1 + i * 4099, 1000 + i));
    }

    const QUuid id = enqueue(dir.filePath(QStringLiteral("Acervo")));
    ASSERT_TRUE(waitUntil([&] { return ended(id); }, 900'000));
    ASSERT_EQ(task(id).status.state, State::done) << task(id).status.failureMessage.toStdString();
    const auto root = folderNamed("Acervo", "pasta");
    ASSERT_TRUE(root);
    EXPECT_EQ(driveDigests(*root), expected);
    EXPECT_EQ(task(id).subFiles.size(), 5020);
    EXPECT_EQ(task(id).progress, 1.0);
}

// Drive refuses the token at the n-th request of the preparation (finding the
// destination, each level of its listing, a search and a creation of the
// mirroring): the token is renewed once and the folder goes on to the end.
TEST_F(FolderUploadTest, ATokenRefusedDuringThePreparationIsRenewedAndTheFolderGoesOn)
{
    std::atomic<int> checks{0};
    std::atomic<int> refuseAt{0};
    drive.setAccessTokenCheck([&](const std::string &token) {
        if (++checks == refuseAt.load())
            ++tokens.generation;
        return token == AccountTokens::tokenOf(tokens.generation.load()).toStdString();
    });
    folderAnswer = Choice::replace;
    // 1 destination search, 2 and 3 the two levels of its listing, 4 and 5 the search
    // and creation of "novo", 7 the creation of "novo/fundo".
    for (const int n : {1, 2, 3, 4, 5, 7}) {
        SCOPED_TRACE(n);
        const std::string name = "Arvore" + std::to_string(n);
        drive.addFolder("d" + name, name, "pasta");
        drive.addFolder("s" + name, "sub", "d" + name);
        drive.addFile("o" + name, "velho.txt", "s" + name, fakes::bytesOf("velho"));
        const QString local = QString::fromStdString(name);
        put(local + QStringLiteral("/sub/velho.txt"), "renovado");
        put(local + QStringLiteral("/novo/fundo/x.txt"), "xis");

        checks = 0;
        refuseAt = n;
        const int before = tokens.generation.load();
        const QUuid id = enqueue(dir.filePath(local));
        ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000));
        refuseAt = 0;
        ASSERT_EQ(task(id).status.state, State::done) << task(id).status.failureMessage.toStdString();
        EXPECT_EQ(tokens.generation.load(), before + 1) << "the token was refused once";
        EXPECT_EQ(driveTree("d" + name),
                  (std::map<std::string, std::string>{{"sub/velho.txt", "renovado"}, {"novo/fundo/x.txt", "xis"}}));
    }    drive.setAccessTokenCheck([](const std::string &token) { return !token.empty(); });
}

// An existing destination several levels deep, listed in small pages: every file
// already there is found at its path (and skipped with "Pular"); a level whose
// listing keeps failing fails the folder before any file is sent.
TEST_F(FolderUploadTest, AnExistingTreeIsListedAtEveryDepthAndAFailedLevelFailsTheFolder)
{
    drive.setMaxPageSize(2);
    auto existingTree = [&](const std::string &root, const std::string &destination) {
        drive.addFolder(root, "Casa", destination);
        std::string parent = root;
        for (int depth = 1; depth <= 4; ++depth) {
            const std::string id = root + "n" + std::to_string(depth);
            drive.addFolder(id, "n" + std::to_string(depth), parent);
            for (int i = 0; i < 3; ++i)
                drive.addFile(id + "f" + std::to_string(i), "f" + std::to_string(i) + ".txt", id,
                              fakes::bytesOf("remoto"));
            drive.addFolder(id + "irma", "irma" + std::to_string(depth), parent);
            drive.addFile(id + "irmaf", "g.txt", id + "irma", fakes::bytesOf("remoto"));
            parent = id;
        }
    };
    existingTree("casa1", "pasta");
    QString relative;
    for (int depth = 1; depth <= 4; ++depth) {
        relative += QStringLiteral("n%1/").arg(depth);
        for (int i = 0; i < 4; ++i)
            put(QStringLiteral("um/Casa/") + relative + QStringLiteral("f%1.txt").arg(i), "local");
        put(QStringLiteral("um/Casa/irma%1/g.txt").arg(depth), "local");
    }
    folderAnswer = Choice::ignore;
    const QUuid id = enqueue(dir.filePath(QStringLiteral("um/Casa")));
    ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000));
    ASSERT_EQ(task(id).status.state, State::done) << task(id).status.failureMessage.toStdString();
    std::map<std::string, std::string> expected;
    std::string path;
    for (int depth = 1; depth <= 4; ++depth) {
        path += "n" + std::to_string(depth) + "/";
        for (int i = 0; i < 3; ++i)
            expected[path + "f" + std::to_string(i) + ".txt"] = "remoto";
        expected[path + "f3.txt"] = "local";
    }
    // The sisters hang off the level above each "nN".
    std::string above;
    for (int depth = 1; depth <= 4; ++depth) {
        expected[above + "irma" + std::to_string(depth) + "/g.txt"] = "remoto";
        above += "n" + std::to_string(depth) + "/";
    }
    // Local sisters all sit at the top, so the deeper ones are new in Drive.
    for (int depth = 2; depth <= 4; ++depth)
        expected["irma" + std::to_string(depth) + "/g.txt"] = "local";
    EXPECT_EQ(driveTree("casa1"), expected);

    // The same tree whose third level cannot be listed.
    drive.addFolder("outro", "outro", "root");
    existingTree("casa2", "outro");
    fakes::FaultRule failing;
    failing.match.method = "GET";
    failing.match.query = {{"q", "'casa2n3' in parents and trashed=false"}};
    failing.times = -1;
    failing.action.status = 500;
    const int fault = server.addFault(failing);
    const int uploadsBefore = static_cast<int>(uploads.files("f3.txt", "casa2n1").size());
    const QUuid broken = enqueue(dir.filePath(QStringLiteral("um/Casa")), QStringLiteral("outro"));
    ASSERT_TRUE(waitUntil([&] { return ended(broken); }, 20000));
    EXPECT_EQ(task(broken).status.state, State::failed);
    EXPECT_TRUE(task(broken).status.failureMessage.startsWith(QStringLiteral("Não foi possível verificar a pasta no Drive: ")))
        << task(broken).status.failureMessage.toStdString();
    EXPECT_GT(server.faultHits(fault), 0);
    EXPECT_EQ(static_cast<int>(uploads.files("f3.txt", "casa2n1").size()), uploadsBefore) << "nothing was sent";
}

// What an existing destination lists decides which files are already there: a
// listing that never ends fails the folder with the paging rule's message, and
// no file is sent on the strength of part of it.
TEST_F(FolderUploadTest, AnExistingFolderWhoseListingNeverEndsFailsTheFolder)
{
    drive.addFolder("casa", "Casa", "pasta");
    drive.addFile("casa-f", "f.txt", "casa", fakes::bytesOf("remoto"));
    put(QStringLiteral("sem-fim/Casa/f.txt"), "local");
    put(QStringLiteral("sem-fim/Casa/g.txt"), "local");
    drive.setEndlessListing(true);
    DrivePaging::ScopedLimits limits({50, 1000, 1000, std::chrono::minutes(1)});
    folderAnswer = Choice::ignore;
    const QUuid id = enqueue(dir.filePath(QStringLiteral("sem-fim/Casa")));
    ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000));
    EXPECT_EQ(task(id).status.state, State::failed);
    EXPECT_TRUE(task(id).status.failureMessage.endsWith(DriveMessages::endlessListing))
        << task(id).status.failureMessage.toStdString();
    EXPECT_EQ(uploads.countFiles("g.txt", "casa"), 0) << "nothing was sent";
}

TEST(LocalFolderScanTest, HiddenItemsAndLinksAreLeftOutAndFoldersComeSorted)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("raiz"));
    for (const QString &folder : {QStringLiteral("b/c"), QStringLiteral("a"), QStringLiteral(".h/x")})
        QDir().mkpath(root + QLatin1Char('/') + folder);
    for (const QString &file : {QStringLiteral("b/c/1.txt"), QStringLiteral("top.txt"), QStringLiteral(".h/x/2.txt"),
                                QStringLiteral(".escondido")}) {
        QFile f(root + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("12345");
    }
    ASSERT_EQ(::symlink((root + QStringLiteral("/top.txt")).toLocal8Bit().constData(),
                        (root + QStringLiteral("/link.txt")).toLocal8Bit().constData()),
              0);
    // The chosen folder reached through a link is walked all the same.
    const QString viaLink = dir.filePath(QStringLiteral("atalho"));
    ASSERT_EQ(::symlink(root.toLocal8Bit().constData(), viaLink.toLocal8Bit().constData()), 0);

    const LocalFolderContents contents = scanLocalFolder(viaLink);
    EXPECT_EQ(contents.directories, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b/c")}));
    std::map<QString, std::pair<QString, qint64>> files;
    for (const auto &file : contents.files)
        files[QFileInfo(file.path).fileName()] = {file.relDir, file.size};
    EXPECT_EQ(files, (std::map<QString, std::pair<QString, qint64>>{{QStringLiteral("1.txt"), {QStringLiteral("b/c"), 5}},
                                                                    {QStringLiteral("top.txt"), {QString(), 5}}}));
    EXPECT_TRUE(scanLocalFolder(dir.filePath(QStringLiteral("não existe"))).files.isEmpty());
}

}
