// A folder upload whose process is killed (SIGKILL) in the middle, then taken up
// by the next launch from the pending records: it ends with every file in Drive
// once. The test runs this test program again as the uploading child, against the
// loopback Drive of the parent, which outlives the child.

#include "uploads/UploadQueueFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <map>

using namespace uploadtest;

namespace {

const char *kChildFolder = "KOVI_UPLOAD_CRASH_DIR";
const char *kChildDrive = "KOVI_UPLOAD_CRASH_DRIVE";

// The child: the queue of a launch that uploads the folder until it is killed.
TEST(UploadCrashChild, DISABLED_UploadsAFolderUntilKilled)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    const QString base = qEnvironmentVariable(kChildDrive);
    ASSERT_FALSE(folder.isEmpty() || base.isEmpty());
    GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(base)));
    UserDefaults defaults(folder + QStringLiteral("/settings.json"));
    TransferPersistenceStore store(folder + QStringLiteral("/pending_transfers.json"));
    ConflictCoordinator conflicts(defaults);
    AccountTokens tokens;
    HttpSession session;
    HttpSession simpleSession;
    UploadQueue queue(UploadQueue::Setup{
        UploadManager::Dependencies{store, tokens, conflicts, defaults, [] { return false; }, [] { return kAccount; },
                                    [] { return QStringList{kAccount}; }},
        UploadServices{}, DriveUploadProtocol::Sessions{&session, &simpleSession, &session}});
    ASSERT_TRUE(queue.manager().enqueue({folder + QStringLiteral("/Acervo")}, QStringLiteral("pasta")));
    kovi::test::waitUntil([] { return false; }, 600'000);
}

class UploadCrashTest : public UploadQueueFixture
{
};

TEST_F(UploadCrashTest, AFolderKilledMidwayIsFinishedAtTheNextLaunchWithEveryFileOnce)
{
    std::map<std::string, std::string> expected;
    auto add = [&](const QString &relative, const QByteArray &bytes) {
        const QString path = dir.filePath(QStringLiteral("Acervo/") + relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        expected[relative.toStdString()] = md5Hex(bytes).toStdString();
    };
    for (int i = 0; i < 800; ++i)
        add(QStringLiteral("parte %1/sub'%2/f%3.txt").arg(i % 8).arg(i % 5).arg(i), patternBytes(100 + i, i));
    for (int i = 0; i < 3; ++i)
        add(QStringLiteral("grandes/video %1.mp4").arg(i), patternBytes(6 * kMiB + i, 50 + i));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFolder), dir.path());
    environment.insert(QString::fromLatin1(kChildDrive), QString::fromStdString(server.baseUrl()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=UploadCrashChild.DISABLED_UploadsAFolderUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());
    const bool midway = waitUntil([&] { return uploads.multipartRequests() >= 300; }, 300'000);
    child.kill(); // SIGKILL: no checkpoint, no flush
    child.waitForFinished();
    ASSERT_TRUE(midway) << "the child never got going";
    const int sentBeforeKill = uploads.multipartRequests();

    relaunch();
    const QList<PendingTransfer> records = store->allTransfers();
    ASSERT_EQ(records.size(), 1) << "the running folder left its record";
    EXPECT_EQ(records.front().isFolderUpload, true);
    ASSERT_TRUE(manager().restorePending(records.front()));
    const QUuid id = records.front().id;
    ASSERT_TRUE(waitUntil([&] { return ended(id); }, 600'000));
    ASSERT_EQ(task(id).status.state, UploadTask::State::done) << task(id).status.failureMessage.toStdString();

    int destinations = 0;
    std::string root;
    for (const auto &item : drive.items()) {
        if (item.name == "Acervo" && !item.trashed && item.parents == std::vector<std::string>{"pasta"}) {
            ++destinations;
            root = item.id;
        }
    }
    ASSERT_EQ(destinations, 1);
    // Every live file below the destination, by path, with its digest; a second
    // copy of any path fails here.
    std::map<std::string, std::string> found;
    std::map<std::string, fakes::FakeDriveItem> byID;
    for (const auto &item : drive.items())
        byID[item.id] = item;
    for (const auto &[itemID, item] : byID) {
        if (item.trashed || item.mimeType == "application/vnd.google-apps.folder")
            continue;
        std::string path = item.name;
        std::string parent = item.parents.empty() ? std::string() : item.parents.front();
        while (parent != root && byID.count(parent)) {
            path = byID[parent].name + "/" + path;
            parent = byID[parent].parents.empty() ? std::string() : byID[parent].parents.front();
        }
        if (parent != root)
            continue;
        EXPECT_EQ(found.count(path), 0u) << "two copies of " << path;
        found[path] = md5Hex(QByteArray::fromStdString(item.content->readAll())).toStdString();
    }
    EXPECT_EQ(found, expected);
    EXPECT_LT(uploads.multipartRequests() - sentBeforeKill, 800) << "files already in Drive were not sent again";
    EXPECT_FALSE(store->find(id));
}

}
