#include "DiskFaults.h"

#include "platform/transferio/FileInstall.h"
#include "platform/transferio/VerifiedFileAssembly.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace disktest;

TEST(FileInstallTest, NeverReplacesAFileUnlessReplacementWasGranted)
{
    struct Case
    {
        const char *name;
        bool destinationExists;
        ExistingDestination existing;
        int error;
    };
    const Case cases[] = {
        {"livre", false, ExistingDestination::refuse, 0},
        {"ocupado", true, ExistingDestination::refuse, EEXIST},
        {"ocupado-substituir", true, ExistingDestination::replace, 0},
        {"livre-substituir", false, ExistingDestination::replace, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral(".kovi-merge-X"));
        const QString to = dir.filePath(QStringLiteral("Relatório final.pdf"));
        writeFile(from, "novo");
        if (c.destinationExists)
            writeFile(to, "antigo");
        EXPECT_EQ(installByRename(from, to, c.existing), c.error);
        if (c.error) {
            EXPECT_EQ(readFile(to), QByteArray("antigo"));
            EXPECT_EQ(readFile(from), QByteArray("novo"));
        } else {
            EXPECT_EQ(readFile(to), QByteArray("novo"));
            EXPECT_FALSE(QFileInfo::exists(from));
        }
    }
}

// A file that appears at the destination after the download checked it (another
// program saved one, the user copied one there) is never overwritten, and the
// finished file is kept so that the caller can ask and install it again.
TEST(FileInstallTest, AFileThatAppearedAtTheDestinationIsNotReplaced)
{
    QTemporaryDir dir;
    const QByteArray content(300000, 'k');
    const QString part = dir.filePath(QStringLiteral("part-0"));
    writeFile(part, content);
    VerifiedFileAssembly::Options options;
    options.mergedPath = dir.filePath(QStringLiteral(".kovi-merge-Y"));
    options.totalBytes = content.size();
    options.expectedMd5 = QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex();
    VerifiedFileAssembly assembly(options);
    ASSERT_EQ(assembly.open(), 0);
    assembly.sources().addFinishedFile(part, {0, content.size()});
    ASSERT_EQ(assembly.finish({}).error, 0);

    const QString destination = dir.filePath(QStringLiteral("Filme.mkv"));
    writeFile(destination, "do usuário");
    EXPECT_EQ(assembly.install(destination, ExistingDestination::refuse), EEXIST);
    EXPECT_EQ(readFile(destination), QByteArray("do usuário"));
    EXPECT_TRUE(QFileInfo::exists(options.mergedPath));

    EXPECT_EQ(assembly.install(destination, ExistingDestination::replace), 0);
    EXPECT_TRUE(readFile(destination) == content);
    EXPECT_FALSE(QFileInfo::exists(options.mergedPath));
    // Installed once: a second install has nothing to put anywhere.
    EXPECT_EQ(assembly.install(dir.filePath(QStringLiteral("outro.mkv")), ExistingDestination::refuse), EBUSY);
}
