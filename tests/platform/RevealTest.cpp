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
        return FileManagerReveal(bus.connect(QStringLiteral("reveal-app")),
                                 [this](const QUrl &folder, std::function<void(bool)> finished) {
                                     opened << folder.toString(QUrl::FullyEncoded);
                                     finished(folderOpens);
                                 });
    }

    PrivateSessionBus bus;
    FakeFileManager fileManager;
    QStringList opened;
    // Whether the folder opener succeeds (false: no program opens folders).
    bool folderOpens = true;
    QTemporaryDir folder;
};

}

TEST_F(RevealTest, ExistingItemsAreSelectedAndGoneOnesOpenTheirFolder)
{
    startFileManager();
    FileManagerReveal reveal(bus.connect(QStringLiteral("reveal-app")),
                             [this](const QUrl &url, std::function<void(bool)> finished) {
                                 opened << url.toString(QUrl::FullyEncoded);
                                 finished(true);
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

// No file manager answers and nothing opens the folder either: the user is told
// where the item is, instead of a click that does nothing.
TEST_F(RevealTest, WhenNothingShowsTheItemTheUserIsToldWhereItIs)
{
    folderOpens = false;
    FileManagerReveal reveal = makeReveal();
    QStringList messages;
    QObject::connect(&reveal, &FileManagerReveal::couldNotReveal,
                     [&](const QString &, const QString &message) { messages << message; });
    const QString file = touch(folder.filePath(QStringLiteral("video.mp4")));
    EXPECT_TRUE(reveal.revealInFinder(file));
    ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Nenhum gerenciador de arquivos abriu a pasta %1.").arg(folder.path())});

    // A folder that did open is no failure.
    messages.clear();
    folderOpens = true;
    EXPECT_TRUE(reveal.revealInFinder(file));
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(messages.isEmpty());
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

// xdg-open's own answer decides: it ends with a failure (3: no program for
// folders) when no file manager is installed, and that reaches the caller.
TEST_F(RevealTest, XdgOpenFailureIsReported)
{
    struct Case {
        const char *script;
        bool opened; // script null: xdg-open is missing altogether
    };
    const Case cases[] = {
        {"#!/bin/sh\nexit 0\n", true},
        {"#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n", false},
        {"#!/bin/sh\nkill -9 $$\n", false},
        {nullptr, false},
    };
    for (const Case &c : cases) {
        QTemporaryDir bin;
        if (c.script) {
            QFile stub(bin.filePath(QStringLiteral("xdg-open")));
            ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
            stub.write(c.script);
            stub.close();
            QFile::setPermissions(stub.fileName(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
        std::optional<bool> opened;
        const bool started = FileManagerReveal::openFolderWithXdgOpen(QUrl::fromLocalFile(folder.path()),
                                                                      [&](bool ok) { opened = ok; });
        qputenv("PATH", oldPath);
        EXPECT_EQ(started, c.script != nullptr);
        ASSERT_TRUE(waitUntil([&] { return opened.has_value(); })) << (c.script ? c.script : "missing");
        EXPECT_EQ(*opened, c.opened) << (c.script ? c.script : "missing");
    }
}

