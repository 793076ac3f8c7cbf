// A Drive folder of 10,000 small files in 500 folders downloaded through the
// download queue from kovi-fake-server (its own process, a fixed latency on every
// request), beside its rival in the same run: one `curl --parallel` process
// fetching the same 501 listings and 10,000 files with as many connections as
// the folder download's budget. Prints, for the queue, the wall time, the peak
// RSS of this process, and the list-model updates per second (the folder's rows
// reach the list at most about four times a second); for both, the wall time and
// the ratio.
//
//   bench_folder_download [server=build/bench/kovi-fake-server] [latency-ms=5] [folders=500] [files=10000]

#include "accounts/AccessTokenProvider.h"
#include "conflicts/ConflictChecker.h"
#include "conflicts/ConflictCoordinator.h"
#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadDestinationRegistry.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "downloads/engine/TransferPresets.h"
#include "downloads/folder/ExistingFolderPrompt.h"
#include "downloads/manager/DownloadManager.h"
#include "foundation/HistoryStore.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/UrlPolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Answers both overloads with the one token given at construction. The account, the refresh flag
// and the stop token are ignored, so a forced refresh yields the same token again.
class FixedToken final : public AccessTokenProvider {
public:
    explicit FixedToken(QString token) : m_token(std::move(token)) {}
    // A copy each time: QCoro moves from an lvalue of another type than the
    // task's (here QString into std::optional<QString>), which would empty the
    // member after the first call.
    QCoro::Task<std::optional<QString>> validAccessToken(QString, bool, std::stop_token) override
    {
        co_return std::optional<QString>(m_token);
    }
    QCoro::Task<std::optional<QString>> validAccessToken(bool, std::stop_token) override
    {
        co_return std::optional<QString>(m_token);
    }

private:
    QString m_token;
};

// Outcome of one queue run. The file count is taken from the disk after the run, not from the
// queue's own bookkeeping, so it can be compared with the number asked for.
struct QueueRun {
    double seconds = 0;
    qint64 modelUpdates = 0;
    qint64 files = 0;
    bool done = false;
    QString message;
};

// The kernel keeps this figure as a high-water mark that never falls during the life of the
// process. RUSAGE_SELF leaves out the server and curl, which are child processes. Linux reports it
// in KiB, so 204800 becomes 200 MiB.
double peakRssMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Counts regular files at every depth. Folders are walked but not counted, and hidden entries are
// skipped because QDir::Hidden is not among the filters.
qint64 countFiles(const QString &root)
{
    qint64 count = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// Builds a complete download queue on throwaway state, runs one folder through it and measures it.
// The manager is declared after everything its services point to, so it is destroyed first; keep
// that order when adding a service.
QueueRun runQueue(const QString &folder, const QString &token)
{
    QTemporaryDir state;
    UserDefaults defaults(state.filePath(QStringLiteral("defaults.json")));
    TransferPersistenceStore store(state.filePath(QStringLiteral("pending_transfers.json")));
    HistoryStore history(state.filePath(QStringLiteral("history")));
    ConflictCoordinator coordinator(defaults);
    ConflictChecker checker;
    DownloadDestinationRegistry registry;
    HttpSessionConfig config = downloadSessionConfiguration(QStringLiteral("bench-downloads"));
    config.waitsForConnectivity = false;
    SharedDownloadSession session(config);
    HttpSessionConfig rangeConfig = downloadSessionConfiguration(QStringLiteral("bench-ranges"));
    rangeConfig.waitsForConnectivity = false;
    DirectRangeStreamSession ranges(rangeConfig);
    FixedToken tokens(token);
    ExistingFolderPrompt prompt;
    // Nobody is there to answer a question during a benchmark, so the prompt gets a scripted
    // reply.
    prompt.setScript([](const QString &, const ExistingFolderCounts &) { return ExistingFolderAnswer::replaceAll; });

    // The services hold plain pointers and references to the locals above and own none of them.
    // Notifications, error reports and opening of files are empty callbacks, so they add no work
    // to the measurement.
    DownloadManagerServices services;
    services.defaults = &defaults;
    services.store = &store;
    services.history = &history;
    services.tokens = &tokens;
    services.accountEmails = [] { return QStringList{QStringLiteral("bench@example.com")}; };
    services.currentAccountEmail = [] { return QStringLiteral("bench@example.com"); };
    services.notifyCompleted = [](const QString &, const QString &) {};
    services.notifyFailed = [](const QString &, const QString &) {};
    services.reportError = [](const PlatformError &, const QVariantMap &, const QString &) {};
    services.breadcrumb = [](const QString &) {};
    services.checkDownloadConflict = [&checker](DriveFile file, QString where, QString name) {
        return checker.checkDownloadConflict(std::move(file), std::move(where), std::move(name));
    };
    services.conflicts = &coordinator;
    services.destinations = &registry;
    services.session = &session;
    services.rangeSession = &ranges;
    services.folderPrompt = &prompt;
    services.opener = DownloadOpener{[](const QString &) {}, [](const QString &) {}};
    DownloadManager manager(services);

    QueueRun run;
    QElapsedTimer clock;
    // Baseline for the difference taken after the loop, so that updates made before the clock
    // starts are not counted.
    const qint64 updatesBefore = manager.taskModel()->updateCount();
    clock.start();
    // The id must match the root named in the server's --folder-tree argument. The name becomes
    // the folder on disk that is counted at the end.
    DriveFile root{QStringLiteral("raiz"), QStringLiteral("Raiz"), DriveFile::folderMimeType};
    manager.enqueueFolder(root, folder, QStringLiteral("bench@example.com"));
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (manager.isIdle())
            loop.quit();
    });
    // Idleness is checked every 20 ms, so the measured time can run past the real end by about one
    // interval. That is small beside a run of several seconds, but it weighs on very small trees.
    poll.start(20);
    loop.exec();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.modelUpdates = manager.taskModel()->updateCount() - updatesBefore;
    // Only one folder is enqueued on this fresh manager, so the first task is the one that stands
    // for the whole download.
    const DownloadTask &task = manager.tasks().constFirst();
    run.done = task.status.state == DownloadTask::State::done;
    run.message = task.status.failureMessage;
    run.files = countFiles(folder + QStringLiteral("/Raiz"));
    return run;
}

// The same requests as one curl process: every folder's listing, then every file.
double runCurl(const QString &folder, const QString &base, const QString &token, int folders, int files,
               qint64 connections)
{
    // curl reads its requests from this file because thousands of URLs would not fit comfortably
    // on a command line. No "next" line separates the transfers, so the single header applies to
    // all of them, and each output is paired with a url in order.
    QFile config(folder + QStringLiteral("/curl.cfg"));
    config.open(QIODevice::WriteOnly);
    const QByteArray auth = "header = \"Authorization: Bearer " + token.toUtf8() + "\"\n";
    config.write(auth);
    // The escaped query reads 'ID' in parents and trashed=false. One request is made per folder
    // and the answer is thrown away: the ids are already known from their numbering, so curl never
    // has to wait for a listing before fetching files.
    auto listing = [&](const QString &id) {
        config.write("url = \"" + base.toUtf8() + "/drive/v3/files?q=%27" + id.toUtf8()
                     + "%27%20in%20parents%20and%20trashed%3Dfalse&pageSize=1000&supportsAllDrives=true"
                       "&includeItemsFromAllDrives=true&fields=nextPageToken%2Cfiles(id%2Cname%2CmimeType%2Csize)\"\n");
        config.write("output = \"/dev/null\"\n");
    };
    listing(QStringLiteral("raiz"));
    for (int f = 0; f < folders; ++f)
        listing(QStringLiteral("raiz-d%1").arg(f));
    // Files land side by side as f0, f1 and so on, without the subfolders that the queue has to
    // create.
    for (int i = 0; i < files; ++i) {
        config.write("url = \"" + base.toUtf8() + "/drive/v3/files/raiz-f" + QByteArray::number(i)
                     + "?alt=media&supportsAllDrives=true\"\n");
        config.write("output = \"" + folder.toUtf8() + "/f" + QByteArray::number(i) + "\"\n");
    }
    // Closing flushes the buffered lines; curl must find the complete file when it starts.
    config.close();
    QElapsedTimer clock;
    // Writing the configuration is left out of the time, while starting the curl process is
    // included.
    clock.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--parallel"),
                                        QStringLiteral("--parallel-max"), QString::number(connections),
                                        QStringLiteral("-K"), config.fileName()});
    // -1 removes the default limit of 30 seconds, which a long run could exceed.
    curl.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e9;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString serverPath = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../kovi-fake-server");
    // The arguments are positional: to change the number of files, the server path, latency and
    // folder count must be given too.
    const int latency = argc > 2 ? std::atoi(argv[2]) : 5;
    const int folders = argc > 3 ? std::atoi(argv[3]) : 500;
    const int files = argc > 4 ? std::atoi(argv[4]) : 10000;

    // With the defaults the tree is raiz:500:10000. runCurl receives the same two counts and
    // builds its ids from them.
    QProcess server;
    server.start(serverPath, {QStringLiteral("google"), QStringLiteral("--folder-tree"),
                              QStringLiteral("raiz:%1:%2").arg(folders).arg(files), QStringLiteral("--latency-ms"),
                              QString::number(latency)});
    if (!server.waitForStarted() || !server.waitForReadyRead(30000)) {
        std::fprintf(stderr, "kovi-fake-server não iniciou: %s\n", qPrintable(serverPath));
        return 1;
    }
    // The server's first line is its base address; the token is looked for in the lines after it.
    const QString base = QString::fromUtf8(server.readLine()).trimmed();
    QString token;
    QElapsedTimer waiting;
    waiting.start();
    // Only complete lines are read, so a token cut in half by the pipe is never taken. When none
    // is waiting, the loop blocks for up to a second and tries again until about 30 seconds have
    // passed.
    while (token.isEmpty() && waiting.elapsed() < 30000) {
        while (server.canReadLine()) {
            const QString line = QString::fromUtf8(server.readLine()).trimmed();
            const qsizetype at = line.indexOf(QStringLiteral("access_token="));
            // The marker is 13 characters long, and the token ends at the next space:
            // "access_token=abc x" gives "abc". The first token found is kept.
            if (token.isEmpty() && at >= 0)
                token = line.mid(at + 13).section(QLatin1Char(' '), 0, 0);
        }
        if (token.isEmpty())
            server.waitForReadyRead(1000);
    }
    if (token.isEmpty()) {
        std::fprintf(stderr, "kovi-fake-server não deu um token\n");
        return 1;
    }
    // Both settings are process-wide and have to be in place before the queue sends its first
    // request.
    UrlPolicy::setLoopbackHttpAllowed(true);
    GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(base)));

    // Both rivals write below the current directory, hence to the same file system. The directory
    // is removed when main returns.
    QTemporaryDir work(QDir::currentPath() + QStringLiteral("/bench-folder-download-XXXXXX"));
    const QString queueFolder = work.filePath(QStringLiteral("fila"));
    const QString curlFolder = work.filePath(QStringLiteral("curl"));
    QDir().mkpath(queueFolder);
    QDir().mkpath(curlFolder);
    UserDefaults defaultsForBudget(work.filePath(QStringLiteral("budget.json")));
    // Read from empty settings, just as runQueue starts with empty ones, so curl gets the
    // connection count of an unconfigured queue.
    const qint64 budget = connectionBudget(defaultsForBudget);

    std::printf("%d files in %d folders, %d ms latency per request, budget %lld connections\n", files, folders,
                latency, static_cast<long long>(budget));
    const QueueRun queue = runQueue(queueFolder, token);
    // Taken before the curl phase, so the work of preparing it cannot raise the queue's figure.
    const double rss = peakRssMiB();
    QDir(queueFolder).removeRecursively();
    const double curlSeconds = runCurl(curlFolder, base, token, folders, files, budget);
    QDir(curlFolder).removeRecursively();
    // End of input is the only stop signal sent here. If the server is still running after 5
    // seconds, the QProcess destructor kills it.
    server.closeWriteChannel();
    server.waitForFinished(5000);

    std::printf("queue: %s, %lld files in %.2f s (%.0f files/s)%s%s\n", queue.done ? "done" : "NOT DONE",
                static_cast<long long>(queue.files), queue.seconds, queue.files / std::max(0.001, queue.seconds),
                queue.message.isEmpty() ? "" : ": ", qPrintable(queue.message));
    std::printf("queue: peak RSS %.1f MiB (target <= 300)\n", rss);
    std::printf("queue: %lld model updates (%.2f/s)\n", static_cast<long long>(queue.modelUpdates),
                queue.modelUpdates / std::max(0.001, queue.seconds));
    std::printf("curl --parallel-max %lld: %.2f s\n", static_cast<long long>(budget), curlSeconds);
    // Above 1 the queue was slower: 30 s against 20 s for curl prints 1.50.
    std::printf("ratio queue/curl wall time: %.2f\n", queue.seconds / curlSeconds);
    // Only the state of the queue's task decides between 0 and 2; missing the memory target or a
    // poor ratio does not fail the run. Setup failures return 1 earlier.
    return queue.done ? 0 : 2;
}
