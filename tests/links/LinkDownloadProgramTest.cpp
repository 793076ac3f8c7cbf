// bench/link_download against the fakes: the product's https addresses reach
// them through --connect-to, their authority through SSL_CERT_FILE.
#include "LinkHostsFixture.h"

#include "support/BuiltPrograms.h"

#include <QProcess>
#include <QProcessEnvironment>

using namespace kovi::test;

namespace {

class LinkDownloadProgramTest : public LinkHostsFixture {
protected:
    struct Outcome {
        int exitCode = -1;
        QString out;
        QString err;
    };

    Outcome run(const QStringList &arguments)
    {
        QStringList all;
        for (const std::string &entry : hosts->connectTo())
            all << QStringLiteral("--connect-to") << QString::fromStdString(entry);
        all << arguments;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSL_CERT_FILE"), QString::fromStdString(hosts->caFile()));
        environment.insert(QStringLiteral("KOVI_GOOGLE_API_KEY"), publicKey);
        environment.insert(QStringLiteral("KOVI_ONE_DRIVE_APP_ID"), QString::fromStdString(oneDriveAppId));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(QString::fromStdString(builtProgram("link_download")), all);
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
