// The reveal against a real D-Bus session bus of its own, with a stand-in for
// the desktop's file manager that records what it was asked to show.
#include "FileManagerReveal.h"
#include "LocalPaths.h"
#include "McpTestSupport.h"
#include "ProcessRunner.h"
#include "support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QStringList>
#include <QUrl>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;
using namespace McpTest;

// Qt exports the slot under the interface name given in the class info; without it the interface
// would get a name derived from the class, and calls to org.freedesktop.FileManager1 would not
// match. A call adds one entry to both lists, so equal indexes belong together.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shown;
    QStringList startupIds;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        shown.append(uris);
        startupIds.append(startupId);
    }
};

namespace {

class FileManagerRevealBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp still runs TearDown, which is why TearDown checks that a connection was
        // made.
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available: " << bus.failure().toStdString();
        // Set before the tool is used, so that its session bus is the private one and not the
        // desktop's.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8().constData(), 1);
        connection = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("kovi-test")));
        ASSERT_TRUE(connection->isConnected());
        // This exports the object but does not claim the service name. The first test claims it;
        // the second leaves it free to stand for a desktop without a file manager.
        ASSERT_TRUE(connection->registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                               QDBusConnection::ExportAllSlots));
    }
    void TearDown() override
    {
        if (connection)
            QDBusConnection::disconnectFromBus(QStringLiteral("kovi-test"));
    }

    // Runs the tool on a worker while this thread serves the fake file manager.
    json reveal(const std::string &path)
    {
        json result;
        std::atomic<bool> done = false;
        // The tool call blocks its thread while the fake answers from this thread's event loop.
        // Made here, the call would wait for an answer that nobody could deliver.
        std::thread worker([&] {
            result = server.toolResult("mostrar_no_finder", json{{"caminho", path}});
            // Set after the result is stored, and the result is read only after the join, so the
            // two threads do not touch it at once.
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        worker.join();
        return result;
    }

    // QCoreApplication keeps references to argc and argv for as long as it lives, so they are
    // static.
    static inline int argc = 1;
    static inline char name[] = "test_mcp";
    static inline char *argv[] = {name, nullptr};
    QCoreApplication application{argc, argv};
    kovi::test::PrivateSessionBus bus;
    std::unique_ptr<QDBusConnection> connection;
    FakeFileManager fileManager;
    TempFolder folder;
    // The command runner starts real processes, which the xdg-open test needs.
    KoviMCPServer server{folder.path(), "/opt/kovi/kovi-radurevava",
                         [](const std::vector<std::string> &command) { return ProcessRunner::runProcess(command); },
                         1, 1, [] { return std::optional<bool>(); }, [](const std::vector<std::string> &, std::chrono::milliseconds) { return false; }};
};

} // namespace

TEST_F(FileManagerRevealBusTest, FileManagerIsAskedToShowTheCheckedFile)
{
    ASSERT_TRUE(connection->registerService(QStringLiteral("org.freedesktop.FileManager1")));
    // Accent, quotes, backslash, space and percent sign must survive the trip through a file URI;
    // the test decodes it and compares paths.
    const std::string file = folder.file("vídeo, 'final' \\ 100%.mp4");
    // The file is an executable script that would leave "ran" behind, so a reveal that launched it
    // would be noticed.
    writeFile(file, "#!/bin/sh\ntouch '" + folder.file("ran") + "'\n");
    ASSERT_EQ(chmod(file.c_str(), 0700), 0);
    ASSERT_EQ(symlink(file.c_str(), folder.file("atalho").c_str()), 0);
    // The history names the real file while the request names a symlink to it, so the check has to
    // compare resolved paths.
    writeFile(folder.file("history.json"), json::array({json{{"localPath", file}}}).dump());

    const json result = reveal(folder.file("atalho"));
    ASSERT_FALSE(isError(result)) << resultText(result);
    const std::string resolved = LocalPaths::resolveSymlinks(file);
    EXPECT_EQ(resultJson(result).at("mostrado"), resolved);
    ASSERT_EQ(fileManager.shown.size(), 1);
    ASSERT_EQ(fileManager.shown[0].size(), 1);
    EXPECT_EQ(QUrl(fileManager.shown[0][0]).toLocalFile().toStdString(), resolved);
    EXPECT_EQ(fileManager.startupIds, QStringList{QString()});
    EXPECT_FALSE(LocalPaths::exists(folder.file("ran"))) << "the file itself is never run";
}

TEST_F(FileManagerRevealBusTest, WithoutFileManagerTheContainingFolderIsOpened)
{
    // No one owns the file manager's name: the folder is handed to xdg-open.
    const std::string tools = folder.file("bin");
    ASSERT_EQ(mkdir(tools.c_str(), 0700), 0);
    // Writes its arguments one per line, so the later comparison also proves that there was
    // exactly one.
    writeFile(tools + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + folder.file("opened") + "'\n");
    ASSERT_EQ(chmod((tools + "/xdg-open").c_str(), 0700), 0);
    // Put at the front so this script is found before an installed xdg-open.
    setenv("PATH", (tools + ":" + std::getenv("PATH")).c_str(), 1);
    const std::string file = folder.file("musica.mp3");
    writeFile(file, "m");
    writeFile(folder.file("chrome-bridge-status.json"), json::array({json{{"localPath", file}}}).dump());

    const json result = reveal(file);
    ASSERT_FALSE(isError(result)) << resultText(result);
    EXPECT_TRUE(fileManager.shown.isEmpty());
    EXPECT_EQ(readFile(folder.file("opened")),
              FileManagerReveal::fileUri(LocalPaths::resolveSymlinks(folder.path())) + "\n");
}

#include "FileManagerRevealBusTest.moc"
