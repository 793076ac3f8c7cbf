// Ten concurrent downloads of 256 MiB each through the download queue, from a
// loopback server that caps every connection, beside its rival: ten `curl -o`
// processes fetching the same files at the same time. Prints, for the queue, the
// wall time, the main thread's longest stall while the downloads run, and the
// number of list-model updates per second against the queue's limit (progress
// reaches the list at most once per 0.25 s, plus one update per state change);
// for both, the wall time and the ratio.
//
//   bench_download_queue [size-MiB=256] [files=10] [rate-bytes-per-s-per-connection=33554432]
//
// The queue runs with the default transfer preset (12 connections, 4 ranges per
// file) and `kovi.maxConcurrent` 10, so all ten files start at once.

#include "LoopbackByteServer.h"

#include "conflicts/ConflictChecker.h"
#include "conflicts/ConflictCoordinator.h"
#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadDestinationRegistry.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "downloads/manager/DownloadManager.h"
#include "foundation/HistoryStore.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "platform/http/UrlPolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Measurements from one queue run. The two counters are differences taken across the run, so work
// done while the manager was being built is left out. The clock covers the span from just before
// the first enqueue until the poll sees the manager idle.
struct QueueRun {
    double seconds = 0;
    double longestStallMs = 0;
    double longestStallAt = 0; // seconds after the start
    int stallsOver50Ms = 0;
    qint64 modelUpdates = 0;
    qint64 publications = 0;
    int done = 0;
};

// Builds a complete manager on the stack, enqueues the files and spins a local event loop until
// the manager is idle. The services hold plain pointers and reference captures to the locals above
// them, so the manager is declared after them and destroyed before them. Keep that order when
// adding a service.
QueueRun runQueue(const QString &folder, const QString &baseUrl, qint64 size, int files)
{
    // Settings, pending transfers and history live in a directory that is removed on return, so a
    // run inherits nothing from an earlier one. It is declared first so that it outlives the
    // stores writing into it.
    QTemporaryDir state;
    UserDefaults defaults(state.filePath(QStringLiteral("defaults.json")));
    defaults.setInteger(SettingKeys::maxConcurrent, 10);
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

    DownloadManagerServices services;
    services.defaults = &defaults;
    services.store = &store;
    services.history = &history;
    services.accountEmails = [] { return QStringList(); };
    services.currentAccountEmail = [] { return QString(); };
    services.notifyCompleted = [](const QString &, const QString &) {};
    // Goes to standard error, which keeps the report on standard output intact.
    services.notifyFailed = [](const QString &name, const QString &message) {
        std::fprintf(stderr, "falhou: %s: %s\n", qPrintable(name), qPrintable(message));
    };
    services.reportError = [](const PlatformError &, const QVariantMap &, const QString &) {};
    services.breadcrumb = [](const QString &) {};
    services.checkDownloadConflict = [&checker](DriveFile file, QString where, QString name) {
        return checker.checkDownloadConflict(std::move(file), std::move(where), std::move(name));
    };
    services.conflicts = &coordinator;
    services.destinations = &registry;
    services.session = &session;
    services.rangeSession = &ranges;
    services.opener = DownloadOpener{[](const QString &) {}, [](const QString &) {}};
    DownloadManager manager(services);

    QueueRun run;
    QElapsedTimer clock;
    QElapsedTimer sinceTurn;
    QTimer ticker;
    // A zero-interval timer fires once per turn of the event loop, so the time between two firings
    // is how long the main thread was held. A handler that blocks for 70 ms yields a gap of about
    // 70 ms, which also counts as one stall over 50 ms.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double gap = sinceTurn.nsecsElapsed() / 1e6;
        if (gap > run.longestStallMs) {
            run.longestStallMs = gap;
            run.longestStallAt = clock.nsecsElapsed() / 1e9;
        }
        run.stallsOver50Ms += gap > 50 ? 1 : 0;
        sinceTurn.restart();
    });
    // Baselines are read after construction and before the first enqueue.
    const qint64 updatesBefore = manager.taskModel()->updateCount();
    const qint64 publicationsBefore = manager.publishCount();
    clock.start();
    // The ticker cannot fire until loop.exec() runs, so the first gap includes the whole enqueue
    // loop below; slow enqueueing shows up as a stall.
    sinceTurn.start();
    ticker.start();
    for (int i = 0; i < files; ++i) {
        DriveFile file;
        file.id = QStringLiteral("bench-%1").arg(i);
        file.name = QStringLiteral("arquivo-%1.bin").arg(i);
        file.mimeType = QStringLiteral("application/octet-stream");
        file.size = QString::number(size);
        file.directDownloadURL = baseUrl + QStringLiteral("/arquivo-%1.bin").arg(i);
        file.sourceService = QStringLiteral("dropbox");
        manager.enqueueFile(file, folder);
    }
    QEventLoop loop;
    QTimer poll;
    // Idleness is polled every 20 ms, so the measured time can exceed the real one by roughly that
    // much. The loop ends on idle, not on success, which is why finished tasks are counted
    // afterwards.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (manager.isIdle())
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    ticker.stop();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.modelUpdates = manager.taskModel()->updateCount() - updatesBefore;
    run.publications = manager.publishCount() - publicationsBefore;
    for (const DownloadTask &task : manager.tasks())
        run.done += task.status.state == DownloadTask::State::done ? 1 : 0;
    return run;
}

// Starts every process before waiting for the first, so the transfers overlap. The waits run in
// order, but the total is still set by the slowest process, and it includes the cost of launching
// them.
double runCurl(const QString &folder, const QString &baseUrl, int files)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < files; ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("curl"),
                       {QStringLiteral("-sS"), QStringLiteral("-o"), folder + QStringLiteral("/curl-%1.bin").arg(i),
                        baseUrl + QStringLiteral("/arquivo-%1.bin").arg(i)});
        processes.push_back(std::move(process));
    }
    // The -1 lifts the default 30 s limit of waitForFinished, which a large size or a low rate
    // would exceed: 256 MiB at 32 MiB/s takes 8 s, but at 4 MiB/s it takes 64 s.
    for (auto &process : processes)
        process->waitForFinished(-1);
    return clock.nsecsElapsed() / 1e9;
}

}

// Runs the two contenders one after the other, so they do not compete for the server or the disk.
// Exits with 1 if the server does not start and 2 if fewer files finished than were asked for.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 sizeMiB = argc > 1 ? std::atoll(argv[1]) : 256;
    const int files = argc > 2 ? std::atoi(argv[2]) : 10;
    const qint64 rate = argc > 3 ? std::atoll(argv[3]) : 32 * 1024 * 1024;
    const qint64 size = sizeMiB * 1024 * 1024;

    LoopbackByteServer server(size, rate);
    const int port = server.start();
    if (port < 0)
        return 1;
    // Must come before the first request, because the base address below is plain http.
    UrlPolicy::setLoopbackHttpAllowed(true);
    const QString baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // Both contenders write below the current directory, hence to the same filesystem.
    QTemporaryDir work(QDir::currentPath() + QStringLiteral("/bench-download-queue-XXXXXX"));
    const QString queueFolder = work.filePath(QStringLiteral("fila"));
    const QString curlFolder = work.filePath(QStringLiteral("curl"));
    QDir().mkpath(queueFolder);
    QDir().mkpath(curlFolder);

    std::printf("%d files of %lld MiB, each connection capped at %.1f MB/s\n", files, sizeMiB, rate / 1e6);
    const QueueRun queue = runQueue(queueFolder, baseUrl, size, files);
    // Deleted before curl starts, outside both timed spans, so only one set of files (2560 MiB by
    // default) is on disk at a time.
    QDir(queueFolder).removeRecursively();
    const double curlSeconds = runCurl(curlFolder, baseUrl, files);
    QDir(curlFolder).removeRecursively();

    const double updatesPerSecond = queue.modelUpdates / std::max(0.001, queue.seconds);
    // Progress: at most 4 per second; each file adds a handful of state changes.
    const double allowedPerSecond = 4.0 + (files * 12.0) / std::max(0.001, queue.seconds);
    // Throughput uses decimal megabytes: ten files of 256 MiB are 2684.4 MB, so 8 s gives 335.5
    // MB/s.
    std::printf("queue: %d/%d done in %.2f s (%.1f MB/s)\n", queue.done, files, queue.seconds,
                files * size / 1e6 / queue.seconds);
    std::printf("queue: longest main-thread stall %.2f ms (ending %.2f s after the start), %d stalls over 50 ms\n",
                queue.longestStallMs, queue.longestStallAt, queue.stallsOver50Ms);
    // With 10 files and an 8 s run the limit is 4 + 120 / 8 = 19 updates per second. The verdict
    // is only printed and does not affect the exit code.
    std::printf("queue: %lld model updates (%.2f/s), %lld list publications (%.2f/s); limit %.2f/s (4/s of progress "
                "+ state changes)  %s\n",
                static_cast<long long>(queue.modelUpdates), updatesPerSecond,
                static_cast<long long>(queue.publications), queue.publications / std::max(0.001, queue.seconds),
                allowedPerSecond, updatesPerSecond <= allowedPerSecond ? "ok" : "OVER");
    std::printf("curl x%d: %.2f s (%.1f MB/s)\n", files, curlSeconds, files * size / 1e6 / curlSeconds);
    // Below 1 means the queue was faster.
    std::printf("ratio queue/curl wall time: %.2f\n", queue.seconds / curlSeconds);
    return queue.done == files ? 0 : 2;
}
