// The social queue with the build's real yt-dlp and ffmpeg against a loopback
// media server: ten links queued at once run three at a time, pause, resume,
// cancel and retry reach them while they download, every file arrives whole
// under a name of its own, and the status file follows each request to its
// end as the real kovi-mcp reads it. A quit in the middle of a download, then
// a relaunch, leaves the list and the status file telling the truth.
#include "LoopbackMediaHost.h"
#include "MediaToolsFixture.h"

#include "conflicts/ConflictCoordinator.h"
#include "social/ChromeBridgeStatusStore.h"
#include "social/ReplacementWorkingFiles.h"
#include "social/SocialDownloadManager.h"
#include "social/SocialDownloadPersistenceStore.h"
#include "social/SocialDownloadStatusGroups.h"
#include "social/SocialPauseCounts.h"
#include "social/YtDlpOptionSupport.h"
#include "social/YtDlpSocialEngine.h"
#include "support/BuiltPrograms.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace kovi::test;
using Case = SocialDownloadStatus::Case;
using nlohmann::json;

namespace {

// Two managers meet here: the inherited `manager` finds the tools, while `queue` is the social
// queue under test. The engine and the conflict coordinator last for the whole test, and
// launchQueue() replaces the queue and its stores around them.
class SocialQueueRealToolsTest : public MediaToolsFixture {
protected:
    void SetUp() override
    {
        MediaToolsFixture::SetUp();
        ASSERT_FALSE(realBundledFolder().isEmpty()) << "the build has no bundled tools folder";
        // A proxy set on the machine would otherwise catch the requests to the loopback server.
        // Both spellings are set because programs differ in which one they read, and they are set
        // before any tool starts, since child processes inherit the environment.
        qputenv("no_proxy", "127.0.0.1,localhost");
        qputenv("NO_PROXY", "127.0.0.1,localhost");
        startWithRealTools();
        YtDlpOptionSupport::resetForTesting();
        // Needs ffmpeg's path, so it comes after startWithRealTools(). The links serve these same
        // bytes, which lets a finished file be checked by comparing it with the clip.
        clip = makeTestClip(manager->toolPath(ffmpeg), root.path());
        ASSERT_FALSE(clip.isEmpty());
        // The space and the percent sign are deliberate: a percent sign opens a field in a yt-dlp
        // output template, so a folder passed on unescaped would be misread.
        destination = root.filePath(QStringLiteral("Downloads/Redes 100%"));
        QDir().mkpath(destination);
        appSupport = root.filePath(QStringLiteral("app-support"));
        QDir().mkpath(appSupport);
        conflicts = std::make_unique<ConflictCoordinator>(*defaults);
        // The setup carries raw pointers to the tool manager, the settings and the permit, all of
        // which must outlive the engine.
        YtDlpService::Setup runner;
        runner.tools = manager.get();
        runner.defaults = defaults.get();
        runner.metadataPermit = &permit;
        engine = std::make_unique<YtDlpSocialEngine>(*manager, runner);
        launchQueue();
    }

    void TearDown() override
    {
        // The queue is null when SetUp stopped at a failed ASSERT. Otherwise the processes are
        // ended first, so that no yt-dlp outlives the test.
        if (queue)
            queue->stopChildProcesses();
        queue.reset();
        waitUntil([] { return false; }, 200); // stopped runs wind down before the engine goes
        engine.reset();
        statuses.reset();
        persistence.reset();
        conflicts.reset();
        MediaToolsFixture::TearDown();
    }

    // Acts as an application start on the files in appSupport. Nothing is flushed here: a test
    // that relaunches writes the list and the statuses itself beforehand. The queue goes before
    // the stores because it holds raw pointers to them.
    void launchQueue()
    {
        queue.reset();
        statuses.reset();
        persistence.reset();
        persistence = std::make_unique<SocialDownloadPersistenceStore>(
            QDir(appSupport).filePath(QStringLiteral("social_downloads.json")), std::chrono::milliseconds(100));
        statuses = std::make_unique<ChromeBridgeStatusStore>(
            QDir(appSupport).filePath(QStringLiteral("chrome-bridge-status.json")), std::chrono::milliseconds(50));
        counts = std::make_unique<SocialPauseCounts>();
        SocialDownloadManager::Services services;
        services.engine = engine.get();
        services.persistence = persistence.get();
        services.statuses = statuses.get();
        services.counts = counts.get();
        services.conflicts = conflicts.get();
        services.addHistory = [](const SocialDownloadItem &, bool) {};
        services.notifyCompleted = [](const QString &, const QString &) {};
        queue = std::make_unique<SocialDownloadManager>(services);
        // The peaks are taken at each change signal rather than while a test polls, so a short
        // overlap between two polls still counts. With the queue as context object the connection
        // ends with it. A relaunch does not reset the peaks.
        QObject::connect(queue.get(), &SocialDownloadManager::downloadsChanged, queue.get(), [this] {
            mostRunning = std::max(mostRunning, queue->runningCount());
            // Counted apart from runningCount(), since an item can hold a running place without
            // having the downloading status.
            int downloading = 0;
            for (const SocialDownloadItem &item : queue->downloads())
                downloading += item.status.kind == Case::downloading ? 1 : 0;
            mostDownloading = std::max(mostDownloading, downloading);
        });
    }

    // Publishes the clip under the path and queues its link as a request from outside. With
    // knownTitle, "/clip3.mp4" gives the title "clip3.mp4"; without it the link itself stands in
    // as the title until the media information brings one.
    QUuid add(const QString &path, const QString &request, bool knownTitle)
    {
        host.add(path.toStdString(), clip, "video/mp4");
        SocialDownloadItem item;
        item.url = host.url(path.toStdString());
        item.title = knownTitle ? path.mid(1) : item.url;
        item.platform = SocialPlatforms::detect(item.url);
        item.destinationPath = destination;
        item.externalRequestID = request;
        item.externalSource = QStringLiteral("claude");
        const QUuid id = item.id;
        queue->enqueue(item);
        return id;
    }

    // The id must be in the queue. Ids are kept in the list file, so one taken before a relaunch
    // still works after it.
    Case statusOf(const QUuid &id) const { return queue->item(id)->status.kind; }

    // status_pedidos of the real kovi-mcp, reading this test's application folder.
    json requestStatus(const json &arguments)
    {
        // Each call starts a process of its own, which reads the files as they are on disk;
        // statuses not yet flushed would be missed.
        QProcess mcp;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KOVI_APP_SUPPORT"), appSupport);
        mcp.setProcessEnvironment(environment);
        mcp.start(QString::fromStdString(builtProgram("kovi-mcp")), QStringList());
        EXPECT_TRUE(mcp.waitForStarted(10000));
        const json initialize = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                                 {"params", {{"protocolVersion", "2024-11-05"}, {"capabilities", json::object()},
                                             {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}};
        const json call = {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
                           {"params", {{"name", "status_pedidos"}, {"arguments", arguments}}}};
        // One JSON message per line. Both are written at once, without waiting for the answer to
        // the first.
        mcp.write(QByteArray::fromStdString(initialize.dump() + "\n" + call.dump() + "\n"));
        // The end of input tells the server that no more requests come; the wait below counts on
        // it to exit by itself.
        mcp.closeWriteChannel();
        EXPECT_TRUE(mcp.waitForFinished(20000));
        for (const QByteArray &line : mcp.readAllStandardOutput().split('\n')) {
            // Parsing without exceptions turns a line that is not JSON, such as the empty piece
            // after the last newline, into a discarded value, which is_object() then rejects.
            const json reply = json::parse(line.toStdString(), nullptr, false);
            // Id 2 is the tool call; the reply to initialize has id 1 and is passed over. The
            // tool's answer is itself JSON inside a text field, hence the second parse.
            if (reply.is_object() && reply.value("id", 0) == 2)
                return json::parse(reply.at("result").at("content").at(0).at("text").get<std::string>());
        }
        ADD_FAILURE() << "kovi-mcp gave no answer";
        // The callers' at("pedidos") throws on this empty object, so the test ends there.
        return json::object();
    }

    QByteArray clip;
    QString destination;
    QString appSupport;
    // A count of one, lent to the engine by pointer; declared before the engine so that it is
    // destroyed after it.
    AsyncSemaphore permit{1};
    LoopbackMediaHost host;
    std::unique_ptr<ConflictCoordinator> conflicts;
    std::unique_ptr<YtDlpSocialEngine> engine;
    std::unique_ptr<SocialDownloadPersistenceStore> persistence;
    std::unique_ptr<ChromeBridgeStatusStore> statuses;
    std::unique_ptr<SocialPauseCounts> counts;
    std::unique_ptr<SocialDownloadManager> queue;
    int mostRunning = 0;
    int mostDownloading = 0;
};

TEST_F(SocialQueueRealToolsTest, TenLinksRunThreeAtATimeThroughEveryControlAndKoviMcpSeesEachEnd)
{
    // Slow bodies keep three downloads side by side for a while.
    host.server->setBodyFaults(fakes::BodyFaults{-1, -1, std::int64_t(clip.size() / 4)}, -1);
    QList<QUuid> ids;
    // Items 0 and 1 start with their link as title, the other eight with a known one, so both ways
    // in are covered.
    for (int i = 0; i < 10; ++i)
        ids.append(add(QStringLiteral("/clip%1.mp4").arg(i), QStringLiteral("req-%1").arg(i), i >= 2));

    // Pause the first item that downloads, cancel the next one, retry it and resume the first.
    QUuid paused;
    QUuid cancelled;
    // The condition does the work as it polls. If items 0, 1 and 2 are downloading, one pass
    // pauses 0 and, with `paused` now set, cancels 1. The else keeps the same item from being
    // paused and cancelled in one pass.
    ASSERT_TRUE(waitUntil([&] {
        for (const QUuid &id : ids) {
            if (statusOf(id) == Case::downloading && paused.isNull()) {
                paused = id;
                queue->pause(id);
            } else if (statusOf(id) == Case::downloading && cancelled.isNull()) {
                cancelled = id;
                queue->cancel(id);
            }
        }
        return !paused.isNull() && !cancelled.isNull();
    }, 120000));
    EXPECT_EQ(statusOf(paused), Case::paused);
    EXPECT_EQ(statusOf(cancelled), Case::cancelled);
    // Both go back into the queue, so they too must end as completed in the checks below.
    queue->retry(cancelled);
    queue->resume(paused);

    // Waits for an end of any kind; the loop below then asks for completed and prints the item's
    // message if it is something else.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(ids.begin(), ids.end(), [&](const QUuid &id) {
            return SocialStatusGroups::isFinished(statusOf(id));
        });
    }, 400000)) << "not every download ended";
    // Equality checks both sides: the limit is reached, and it is not passed even while a pause
    // and a cancel free places and a retry and a resume ask for them.
    EXPECT_EQ(mostRunning, 3) << "three at a time, never more";
    EXPECT_GE(mostDownloading, 2) << "downloads ran side by side";
    EXPECT_LE(mostDownloading, 3);
    QSet<QString> paths;
    for (const QUuid &id : ids) {
        const SocialDownloadItem done = *queue->item(id);
        ASSERT_EQ(done.status.kind, Case::completed) << done.status.message.toStdString();
        ASSERT_TRUE(done.outputFilePath);
        paths.insert(*done.outputFilePath);
        QFile file(*done.outputFilePath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Comparing all bytes also shows that the paused and the cancelled item ended with nothing
        // missing or written twice.
        EXPECT_EQ(file.readAll(), clip) << done.outputFilePath->toStdString();
    }
    EXPECT_EQ(paths.size(), 10) << "no two items share a file";
    // This item was queued with its link as title. A known title would have read "clip0.mp4", with
    // the extension.
    EXPECT_EQ(queue->item(ids[0])->title, QStringLiteral("clip0")) << "the media information gave the title";
    // Hidden files and folders are counted too, so any leftover would raise the number above the
    // ten finished files.
    EXPECT_EQ(QDir(destination).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot).size(), 10)
        << "no working file is left behind";

    // kovi-mcp reads the status file, not this store, so the last changes have to be on disk
    // first.
    statuses->flush();
    const json answer = requestStatus(json{{"so_do_claude", true}});
    ASSERT_EQ(answer.at("pedidos").size(), 10u) << answer.dump();
    for (const json &request : answer.at("pedidos")) {
        EXPECT_EQ(request.at("status"), "completed") << request.dump();
        EXPECT_EQ(request.at("progresso"), "100%");
        EXPECT_EQ(request.at("formato"), "MP4");
        // The order of the answers is not assumed: each file only has to be one of the paths
        // gathered above.
        EXPECT_TRUE(paths.contains(QString::fromStdString(request.at("arquivo").get<std::string>())));
    }
}

TEST_F(SocialQueueRealToolsTest, AQuitDuringADownloadAndARelaunchTellTheTruthAndKeepTheReplacedFile)
{
    // Both downloads must still be under way when the quit comes, hence a smaller share of the
    // clip than in the test above.
    host.server->setBodyFaults(fakes::BodyFaults{-1, -1, std::int64_t(clip.size() / 10)}, -1);
    // "Substituir": the old file stays whole until the new one is complete.
    const QString existing = QDir(destination).filePath(QStringLiteral("old_old.mp4"));
    {
        // The content differs from the clip, so later checks can tell which file is in place. The
        // block closes the file before the queue can meet it.
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old bytes");
    }
    defaults->setString(QStringLiteral("kovi.conflictResolution.default"), QStringLiteral("replace"));
    // The name made from this link must come out as "old_old.mp4", or there would be no conflict
    // and nothing to replace; the output path checked at the end confirms it.
    const QUuid replacing = add(QStringLiteral("/old.mp4"), QStringLiteral("replace-1"), false);
    const QUuid plain = add(QStringLiteral("/plain.mp4"), QStringLiteral("plain-1"), true);
    // Progress above zero means the replacement has really begun to arrive, not just been given
    // its status.
    ASSERT_TRUE(waitUntil([&] {
        return statusOf(replacing) == Case::downloading && statusOf(plain) == Case::downloading
            && queue->item(replacing)->progress > 0;
    }, 120000));

    // The quit: the list and the statuses written, the processes ended.
    queue->flushDownloadList();
    // Written before the processes are stopped, so the files still describe running downloads, as
    // a sudden end would leave them. Flushed after the stop, they could already hold how the runs
    // ended.
    statuses->flush();
    queue->stopChildProcesses();
    // What a kill of the app and its yt-dlp would have left of the replacement:
    // yt-dlp's working files under the run's hidden name, which the list names.
    ASSERT_TRUE(queue->item(replacing)->replacementRunID);
    // The working name comes from the run's id and the final name, so the id must be read now,
    // while the item still has it.
    const QString hidden = replacementWorkingName(*queue->item(replacing)->replacementRunID, QStringLiteral("old_old.mp4"));
    for (const QString &leftover : {hidden + QStringLiteral(".part"), hidden + QStringLiteral(".ytdl")}) {
        QFile file(QDir(destination).filePath(leftover));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    }
    launchQueue();
    // These are the ids from before the relaunch; finding them shows that the items came back from
    // the list file.
    for (const QUuid &id : {replacing, plain}) {
        EXPECT_EQ(statusOf(id), Case::failed);
        EXPECT_EQ(queue->item(id)->status.message, SocialDownloadManager::interruptedMessage);
    }
    EXPECT_EQ(statuses->markInterrupted(queue->activeExternalRequestIDs()), 0) << "the restore already failed them";
    statuses->flush();
    const json answer = requestStatus(json{{"pedido", "replace-1"}});
    ASSERT_EQ(answer.at("pedidos").size(), 1u) << answer.dump();
    EXPECT_EQ(answer.at("pedidos").at(0).at("status"), "failed");
    EXPECT_EQ(answer.at("pedidos").at(0).at("erro"), SocialDownloadManager::interruptedMessage.toStdString());
    // Polled, as the removal need not be over when launchQueue() returns. The working names begin
    // with a dot, so without the Hidden filter the list would be empty from the start and prove
    // nothing.
    EXPECT_TRUE(waitUntil([&] {
        return QDir(destination).entryList({QStringLiteral(".kovi-incoming-*")}, QDir::AllEntries | QDir::Hidden).isEmpty();
    }, 10000)) << "the relaunch removes the interrupted replacement's working files";
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old bytes"));
    // The exact list also covers the plain download, which was cut off in the middle and may leave
    // no partial file either.
    EXPECT_EQ(QDir(destination).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old_old.mp4")})
        << "no hidden download left beside it";

    // After the relaunch the replacement runs again and takes the old file's place.
    host.server->setBodyFaults(fakes::BodyFaults{}, -1);
    // The same item runs again under its old id. The plain one is not retried and stays failed.
    queue->retry(replacing);
    // Failed ends the wait as well, so a failure shows its message at once instead of after two
    // minutes.
    ASSERT_TRUE(waitUntil([&] { return statusOf(replacing) == Case::completed || statusOf(replacing) == Case::failed; },
                          120000));
    ASSERT_EQ(statusOf(replacing), Case::completed) << queue->item(replacing)->status.message.toStdString();
    // The item must report the final name, not the hidden one it was downloaded under.
    EXPECT_EQ(queue->item(replacing)->outputFilePath, existing);
    QFile replaced(existing);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), clip);
}

}

// The same page twice with the answer "rename": the second file takes a free
// name made from the title "${HOME}", and that name stays text, beside the
// first file, where yt-dlp would have expanded it into the home's parent.
TEST_F(SocialQueueRealToolsTest, ATitleLikeAVariableRenamedStaysInTheDestination)
{
    host.add("/clip.mp4", clip, "video/mp4");
    // The page gives the title in both places a reader may look, and its video is a link relative
    // to the same server.
    host.add("/home.html",
             QByteArray("<html><head><title>${HOME}</title><meta property=\"og:title\" content=\"${HOME}\"></head>"
                        "<body><video src=\"/clip.mp4\"></video></body></html>"),
             "text/html; charset=utf-8");
    defaults->setString(QStringLiteral("kovi.conflictResolution.default"), QStringLiteral("rename"));
    const QFileInfo home(QDir::homePath());
    // An expanded "${HOME}" would turn the file name into the home's path plus an ending, so a
    // stray file would lie in the home's parent and begin with the home folder's name. The pattern
    // looks for just that.
    const auto besideHome = [&] {
        return home.dir().entryList({home.fileName() + QLatin1Char('*')},
                                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    // The home folder itself and any neighbours with a similar name match too, so the test
    // compares before and after instead of expecting an empty list.
    const QStringList homeBefore = besideHome();

    QList<QUuid> ids;
    // One after the other: the first file must be complete on disk before the second item asks for
    // the same name.
    for (int i = 0; i < 2; ++i) {
        SocialDownloadItem item;
        item.url = host.url("/home.html");
        // With the link as title, the name has to come from the page.
        item.title = item.url;
        item.platform = SocialPlatforms::detect(item.url);
        item.destinationPath = destination;
        ids.append(item.id);
        queue->enqueue(item);
        ASSERT_TRUE(waitUntil([&] { return SocialStatusGroups::isFinished(statusOf(ids.last())); }, 240000));
        ASSERT_EQ(statusOf(ids.last()), Case::completed) << queue->item(ids.last())->status.message.toStdString();
    }
    const SocialDownloadItem renamed = *queue->item(ids.last());
    // A rename is kept as a custom output name, so its absence would mean that the conflict was
    // never answered.
    ASSERT_TRUE(renamed.customOutputName);
    EXPECT_TRUE(renamed.customOutputName->startsWith(QStringLiteral("${HOME}")))
        << renamed.customOutputName->toStdString();
    // Joined as plain text: the reported path must hold the literal "${HOME}" inside the
    // destination.
    EXPECT_EQ(renamed.outputFilePath, QDir(destination).filePath(*renamed.customOutputName));
    const QStringList files = QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Compared as sets because the listing order does not matter; a working file left behind,
    // hidden or not, would make them differ.
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()),
              (QSet<QString>{QFileInfo(*queue->item(ids.first())->outputFilePath).fileName(),
                             *renamed.customOutputName}));
    EXPECT_EQ(besideHome(), homeBefore);
}
