// Reveal in the file manager: a file manager of the test's own on a private bus,
// a recording folder opener, and a recording xdg-open first on PATH.
#include "platform/FileManagerReveal.h"
#include "support/EventLoopWait.h"
#include "support/FakeFileManager.h"
#include "support/PrivateSessionBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kovi::test;

namespace {

QString touch(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return path;
}

class RevealTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString(); }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("reveal-app"));
        QDBusConnection::disconnectFromBus(QStringLiteral("reveal-file-manager"));
    }

    void startFileManager()
    {
        ASSERT_TRUE(fileManager.serveOn(bus.connect(QStringLiteral("reveal-file-manager"))));
    }

    FileManagerReveal makeReveal()
    {
        return FileManagerReveal(bus.connect(QStringLiteral("reveal-app")), [this](const QUrl &folder) {
            opened << folder.toString(QUrl::FullyEncoded);
            return true;
        });
    }

    PrivateSessionBus bus;
    FakeFileManager fileManager;
    QStringList opened;
    QTemporaryDir folder;
};

}

TEST_F(RevealTest, ExistingItemsAreSelectedAndGoneOnesOpenTheirFolder)
{
    startFileManager();
    FileManagerReveal reveal(bus.connect(QStringLiteral("reveal-app")), [this](const QUrl &url) {
        opened << url.toString(QUrl::FullyEncoded);
        return true;
    });
    const QString odd = touch(folder.filePath(QStringLiteral("-rf \"aspas\" 'e' espaço #1.pdf")));
    const QString plain = touch(folder.filePath(QStringLiteral("a.txt")));
    QDir(folder.path()).mkdir(QStringLiteral("pasta"));
    const QString notAFolder = touch(folder.filePath(QStringLiteral("arquivo")));

    struct Case {
        const char *name;
        std::optional<QString> path;
        bool result;
        QString selected;   // URI the file manager must get
        QString openedFolder; // URI xdg-open must get
    };
    const QString base = QUrl::fromLocalFile(folder.path()).toString(QUrl::FullyEncoded);
    const std::vector<Case> cases{
        {"absent", std::nullopt, false, {}, {}},
        {"empty", QString(), false, {}, {}},
        {"file", plain, true, QUrl::fromLocalFile(plain).toString(QUrl::FullyEncoded), {}},
        {"odd name", odd, true, QUrl::fromLocalFile(odd).toString(QUrl::FullyEncoded), {}},
        {"folder is selected", folder.filePath(QStringLiteral("pasta")), true,
         QUrl::fromLocalFile(folder.filePath(QStringLiteral("pasta"))).toString(QUrl::FullyEncoded), {}},
        {"deleted file", folder.filePath(QStringLiteral("apagado.pdf")), true, {}, base},
        {"folder gone too", folder.filePath(QStringLiteral("sumiu/apagado.pdf")), false, {}, {}},
        {"parent is a file", notAFolder + QStringLiteral("/dentro.pdf"), false, {}, {}},
    };
    for (const Case &c : cases) {
        fileManager.shown.clear();
        opened.clear();
        EXPECT_EQ(reveal.revealInFinder(c.path), c.result) << c.name;
        if (!c.selected.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !fileManager.shown.isEmpty(); })) << c.name;
            EXPECT_EQ(fileManager.shown, QStringList{c.selected}) << c.name;
        }
        waitUntil([] { return false; }, 50);
        EXPECT_EQ(opened, c.openedFolder.isEmpty() ? QStringList{} : QStringList{c.openedFolder}) << c.name;
        if (c.selected.isEmpty()) {
            EXPECT_TRUE(fileManager.shown.isEmpty()) << c.name;
        }
    }
}

TEST_F(RevealTest, WithoutAFileManagerTheFolderOpensNeverTheFile)
{
    FileManagerReveal reveal = makeReveal();
    const QString file = touch(folder.filePath(QStringLiteral("script.sh")));
    QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ExeOwner);
    EXPECT_TRUE(reveal.revealInFinder(file));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{QUrl::fromLocalFile(folder.path()).toString(QUrl::FullyEncoded)});
}

TEST_F(RevealTest, XdgOpenGetsTheFolderUriAsItsOnlyArgument)
{
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("args"));
    {
        QFile stub(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.toUtf8() + "'\n");
    }
    QFile::setPermissions(bin.filePath(QStringLiteral("xdg-open")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
    const QString folderWithDash = folder.filePath(QStringLiteral("-x pasta"));
    QDir().mkpath(folderWithDash);
    EXPECT_TRUE(FileManagerReveal::openFolderWithXdgOpen(QUrl::fromLocalFile(folderWithDash)));
    qputenv("PATH", oldPath);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(record) && QFileInfo(record).size() > 0; }));
    QFile args(record);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll(), QUrl::fromLocalFile(folderWithDash).toString(QUrl::FullyEncoded).toUtf8() + '\n');
}

