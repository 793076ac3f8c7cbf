// bench/link_download against the fakes: the product's https addresses reach
// them through --connect-to, their authority through SSL_CERT_FILE.
#include "LinkHostsFixture.h"

#include "links/LinkMessages.h"
#include "links/OneDriveLinkError.h"

#include "support/BuiltPrograms.h"
#include "support/FileContents.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <cstdlib>
#include <random>

using namespace kovi::test;

namespace {

class LinkDownloadProgramTest : public LinkHostsFixture {
protected:
    struct Outcome {
        int exitCode = -1;
        QString out;
        QString err;
    };

    QStringList withRoutes(const QStringList &arguments) const
    {
        QStringList all;
        for (const std::string &entry : hosts->connectTo())
            all << QStringLiteral("--connect-to") << QString::fromStdString(entry);
        all << arguments;
        return all;
    }

    void prepare(QProcess &program) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSL_CERT_FILE"), QString::fromStdString(hosts->caFile()));
        environment.insert(QStringLiteral("KOVI_GOOGLE_API_KEY"), publicKey);
        environment.insert(QStringLiteral("KOVI_ONE_DRIVE_APP_ID"), QString::fromStdString(oneDriveAppId));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
    }

    Outcome run(const QStringList &arguments)
    {
        QProcess program;
        prepare(program);
        program.start(QString::fromStdString(builtProgram("link_download")), withRoutes(arguments));
        Outcome outcome;
        // The fakes answer on this thread's servers; only the child is waited for.
        if (!program.waitForFinished(120000))
            return outcome;
        outcome.exitCode = program.exitCode();
        outcome.out = QString::fromUtf8(program.readAllStandardOutput());
        outcome.err = QString::fromUtf8(program.readAllStandardError());
        return outcome;
    }

    QTemporaryDir target;
};

}

TEST_F(LinkDownloadProgramTest, ListsAPublicFolderAndDownloadsADropboxFile)
{
    fakes::FakeDrive &drive = hosts->drive();
    drive.addFolder("1ProgramFolder000", "Pasta", "root").anyoneWithLink = true;
    drive.addFile("1ProgramFile00001", "b.txt", "1ProgramFolder000", fakes::bytesOf("bb"));
    drive.addFolder("1ProgramSub000001", "Sub", "1ProgramFolder000");
    drive.addFile("1ProgramFile00002", "a.pdf", "1ProgramSub000001", fakes::bytesOf("aaa"));
    hosts->dropbox().addShare({"/s/x9y8z7/foto.jpg", "foto.jpg", "image/jpeg", fakes::bytesOf("jpeg")});

    const Outcome listed = run({QStringLiteral("--list"),
                                QStringLiteral("https://drive.google.com/drive/folders/1ProgramFolder000?usp=sharing"),
                                target.path()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, QStringLiteral("b.txt\t2\tapplication/octet-stream\nSub/a.pdf\t3\tapplication/octet-stream\n"));
    EXPECT_TRUE(QDir(target.path()).isEmpty());

    const Outcome downloaded =
        run({QStringLiteral("https://www.dropbox.com/s/x9y8z7/foto.jpg?dl=0"), target.filePath(QStringLiteral("fotos"))});
    ASSERT_EQ(downloaded.exitCode, 0) << downloaded.err.toStdString();
    const QString installed = target.filePath(QStringLiteral("fotos/foto.jpg"));
    EXPECT_EQ(downloaded.out, QStringLiteral("foto.jpg\t4\timage/jpeg\nbaixado\t") + installed + QLatin1Char('\n'));
    QFile file(installed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("jpeg"));

    const Outcome refused = run({QStringLiteral("https://example.org/a.zip"), target.path()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.trimmed(), QStringLiteral("Link inválido. Use um link do Google Drive, Dropbox ou OneDrive."));
    EXPECT_EQ(run({QStringLiteral("--connect-to"), QStringLiteral("sem-porta"), QStringLiteral("x"), QStringLiteral("y")}).exitCode, 2);
}

// Every file of the target's tree, relative, hidden ones included.
QStringList filesBelow(const QString &root)
{
    QStringList found;
    QDirIterator walk(root, QDir::Files | QDir::Hidden | QDir::System | QDir::AllDirs | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        found.append(QDir(root).relativeFilePath(path) + (QFileInfo(path).isDir() ? QStringLiteral("/") : QString()));
    }
    found.sort();
    return found;
}

TEST_F(LinkDownloadProgramTest, KilledAtAnyMomentARerunLeavesEveryFileOnceExactAndNoWorkingFile)
{
    fakes::FakeDrive &drive = hosts->drive();
    drive.addFolder("1KillFolder000000", "Compartilhada", "root").anyoneWithLink = true;
    std::map<QString, std::shared_ptr<const fakes::ByteSource>> expected;
    for (int folder = 0; folder < 3; ++folder) {
        const std::string folderId = "1KillSub00000000" + std::to_string(folder);
        const QString folderName = QStringLiteral("Pasta %1").arg(folder);
        drive.addFolder(folderId, folderName.toStdString(), "1KillFolder000000");
        for (int index = 0; index < 4; ++index) {
            const std::string name = "arquivo-" + std::to_string(index) + ".bin";
            auto bytes = fakes::patternBytes(96 * 1024 + folder * 1000 + index, 10 * folder + index + 1);
            drive.addFile("1KillFile000000" + std::to_string(folder) + std::to_string(index), name, folderId, bytes);
            expected[folderName + QLatin1Char('/') + QString::fromStdString(name)] = bytes;
        }
    }
    // Two files of one folder sharing a name and their content stay two files, and
    // a file of the user's under a name of the link is never touched.
    // (The preview already gives the second a name of its own.)
    auto twin = fakes::patternBytes(70 * 1024, 99);
    drive.addFile("1KillTwin00000001", "gemeo.bin", "1KillFolder000000", twin);
    drive.addFile("1KillTwin00000002", "gemeo.bin", "1KillFolder000000", twin);
    auto mine = fakes::bytesOf("o arquivo do usuário");
    ASSERT_TRUE(QDir(target.path()).mkpath(QStringLiteral("Pasta 1")));
    writeFile(target.filePath(QStringLiteral("Pasta 1/arquivo-2.bin")), QByteArray::fromStdString(mine->readAll()));
    expected[QStringLiteral("Pasta 1/arquivo-2 (2).bin")] = expected[QStringLiteral("Pasta 1/arquivo-2.bin")];
    expected[QStringLiteral("Pasta 1/arquivo-2.bin")] = mine;
    // Slow enough that a kill lands inside transfers, renames and the last replies.
    hosts->googleServer().setBodyFaults({.bytesPerSecond = 400 * 1024});

    const QString link = QStringLiteral("https://drive.google.com/drive/folders/1KillFolder000000?usp=sharing");
    const auto seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const char *killsText = std::getenv("KOVI_LINK_KILLS");
    const int kills = killsText && *killsText ? std::atoi(killsText) : 6;
    for (int kill = 0; kill < kills; ++kill) {
        QProcess program;
        prepare(program);
        program.start(QString::fromStdString(builtProgram("link_download")), withRoutes({link, target.path()}));
        ASSERT_TRUE(program.waitForStarted());
        const int moment = std::uniform_int_distribution<int>(0, 2500)(random);
        if (!program.waitForFinished(moment)) {
            program.kill();
            program.waitForFinished();
        }
    }

    const Outcome last = run({link, target.path()});
    ASSERT_EQ(last.exitCode, 0) << last.err.toStdString();
    QStringList wanted;
    for (const auto &[path, bytes] : expected) {
        wanted.append(path);
        EXPECT_EQ(readFile(target.filePath(path)), QByteArray::fromStdString(bytes->readAll())) << path.toStdString();
    }
    for (const QString &folder : {QStringLiteral("Pasta 0/"), QStringLiteral("Pasta 1/"), QStringLiteral("Pasta 2/")})
        wanted.append(folder);
    const QStringList twins = QDir(target.path()).entryList({QStringLiteral("gemeo*.bin")}, QDir::Files);
    ASSERT_EQ(twins.size(), 2) << twins.join(QLatin1Char(' ')).toStdString();
    for (const QString &name : twins) {
        EXPECT_EQ(readFile(target.filePath(name)), QByteArray::fromStdString(twin->readAll()));
        wanted.append(name);
    }
    wanted.sort();
    // Every file once, nothing of a run's working state, no lock, no records.
    EXPECT_EQ(filesBelow(target.path()).join(QLatin1Char('|')).toStdString(),
              wanted.join(QLatin1Char('|')).toStdString());
    // The last run names each file of the link once as downloaded.
    EXPECT_EQ(last.out.count(QStringLiteral("baixado\t")), 14) << last.out.toStdString();

    // Once everything is in place, running the command again fetches nothing.
    const std::size_t before = hosts->googleServer().requests().size();
    const Outcome again = run({link, target.path()});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(filesBelow(target.path()).join(QLatin1Char('|')).toStdString(),
              wanted.join(QLatin1Char('|')).toStdString());
    EXPECT_EQ(again.out.count(QStringLiteral("baixado\t")), 14);
    const std::vector<fakes::RecordedRequest> requests = hosts->googleServer().requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
        const auto alt = requests[i].params.find("alt");
        EXPECT_TRUE(alt == requests[i].params.end() || alt->second != "media") << requests[i].target;
    }
}

// A link whose download lands on a web page although its HEAD named a file: a
// SharePoint link sent to the sign-in page, and a Dropbox link whose host answers
// with its sign-in page as an attachment under the file's name, naming no type.
// The preview line names the document, the run fails with the link's text, and
// neither the page nor a working file is left in the folder.
TEST_F(LinkDownloadProgramTest, ALinkLandingOnASignInPageEndsInTheLinksTextWithNothingInstalled)
{
    fakes::FakeSharePointLink link{"/:w:/g/personal/ana_contoso_com/EContrato", "contrato.docx",
                                   "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                                   fakes::patternBytes(50000, 3)};
    link.signInOnGet = true;
    hosts->oneDrive().addSharePointLink(link);
    const std::string signInPage = "<!DOCTYPE html><html><head><title>Entrar - Dropbox</title></head>"
                                   "<body>Entre para ver relatorio.pdf</body></html>";
    hosts->dropbox().addShare({"/scl/fi/p4g1n4/relatorio.pdf", "relatorio.pdf", "", fakes::bytesOf(signInPage)});

    const struct {
        const char *link;
        QString preview;
        QString failure;
    } cases[] = {
        {"https://contoso.sharepoint.com/:w:/g/personal/ana_contoso_com/EContrato?e=4hT",
         QStringLiteral("contrato.docx\t50000\tapplication/vnd.openxmlformats-officedocument.wordprocessingml.document\n"),
         QStringLiteral("falhou\tcontrato.docx\t")
             + OneDriveLinkError::make(OneDriveLinkError::Case::requiresPublicLink).description},
        // The HEAD names no type either: the preview can go only by the name.
        {"https://www.dropbox.com/scl/fi/p4g1n4/relatorio.pdf?dl=0",
         QStringLiteral("relatorio.pdf\t%1\tapplication/pdf\n").arg(signInPage.size()),
         QStringLiteral("falhou\trelatorio.pdf\t") + LinkMessages::dropboxHtml},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const Outcome outcome = run({QString::fromUtf8(c.link), folder.path()});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.out.toStdString(), c.preview.toStdString());
        EXPECT_EQ(outcome.err.toStdString(), (c.failure + QLatin1Char('\n')).toStdString());
        // The run's own records stay for a rerun; nothing of the link's file does.
        for (const QString &path : filesBelow(folder.path()))
            EXPECT_TRUE(path.startsWith(QLatin1String(".kovi-link-download-"))) << path.toStdString();
    }
}

// A link pasted with literal blanks and accents, as chats show it, is read as the
// browser would read it.
TEST_F(LinkDownloadProgramTest, ALinkWithBlanksAndAccentsAsPastedIsDownloaded)
{
    hosts->dropbox().addShare({"/s/ok/Relatório final 2026.pdf", "Relatório final 2026.pdf", "application/pdf",
                               fakes::bytesOf("%PDF relatório")});
    const Outcome outcome =
        run({QStringLiteral("https://www.dropbox.com/s/ok/Relatório final 2026.pdf?dl=0"), target.path()});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    const QString installed = target.filePath(QStringLiteral("Relatório final 2026.pdf"));
    EXPECT_EQ(outcome.out, QStringLiteral("Relatório final 2026.pdf\t15\tapplication/pdf\nbaixado\t") + installed
                               + QLatin1Char('\n'));
    EXPECT_EQ(readFile(installed), QByteArray("%PDF relatório"));
}
