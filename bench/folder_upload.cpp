// The upload queue against a Drive server (the loopback fake of bench/folder_upload.py,
// which adds a fixed latency to every request and runs the rival beside it):
//
// 1. A folder of many small files in a few hundred subfolders, through the whole
//    queue (scan, mirroring, a window of concurrent files, the row batcher).
//    Prints the files per second, the main thread's longest stall while it runs
//    (goal: at most 16 ms) and the updates of the list model per second (the
//    batcher's goal: at most 4 per second, plus the few whole-list changes).
// 2. Five large sparse files at once with the fastest preset ("Máxima velocidade",
//    the largest chunks). Prints the peak resident memory of that phase.
//
//   bench_folder_upload --endpoint-base URL --token TOKEN --parent ID
//                       [--files 5000] [--folders 300] [--large-mib 512]
//
// The last lines are key=value pairs for the script.

#include "accounts/AccessTokenProvider.h"
#include "conflicts/ConflictChecker.h"
#include "conflicts/ConflictCoordinator.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/UrlPolicy.h"
#include "uploads/manager/UploadQueue.h"
#include "uploads/manager/UploadTaskListModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class FixedToken final : public AccessTokenProvider
{
public:
    explicit FixedToken(QString token) : m_token(std::move(token)) {}
    QCoro::Task<std::optional<QString>> validAccessToken(QString, bool, std::stop_token) override
    {
        const QString token = m_token;
        co_return token;
    }
    QCoro::Task<std::optional<QString>> validAccessToken(bool, std::stop_token) override
    {
        const QString token = m_token;
        co_return token;
    }

private:
    QString m_token;
};

struct Arguments {
    QString base;
    QString token;
    QString parent;
    int files = 5000;
    int folders = 300;
    qint64 largeMiB = 512;
};

Arguments parse(const QStringList &arguments)
{
    Arguments parsed;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString option = arguments.at(i);
        const QString value = arguments.at(i + 1);
        if (option == QLatin1String("--endpoint-base"))
            parsed.base = value;
        else if (option == QLatin1String("--token"))
            parsed.token = value;
        else if (option == QLatin1String("--parent"))
            parsed.parent = value;
        else if (option == QLatin1String("--files"))
            parsed.files = value.toInt();
        else if (option == QLatin1String("--folders"))
            parsed.folders = value.toInt();
        else if (option == QLatin1String("--large-mib"))
            parsed.largeMiB = value.toLongLong();
    }
    if (parsed.base.isEmpty() || parsed.token.isEmpty() || parsed.parent.isEmpty()) {
        std::fprintf(stderr, "uso: bench_folder_upload --endpoint-base URL --token TOKEN --parent ID "
                             "[--files N] [--folders N] [--large-mib N]\n");
        std::exit(2);
    }
    return parsed;
}

// Peak and current resident memory of this process, in MiB (/proc/self/status).
double statusMiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string wanted = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(wanted, 0) == 0)
            return std::atof(line.c_str() + wanted.size()) / 1024.0;
    }
    return 0;
}

void resetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// A local tree: `folders` folders up to four levels deep, names that need escaping,
// `files` small files spread over them.
void makeTree(const QString &root, int files, int folders)
{
    QStringList paths{QString()};
    for (int i = 1; i < folders; ++i) {
        const QString parent = paths.at((i - 1) / 4);
        const QString name = i % 3 == 0 ? QStringLiteral("pasta '%1'").arg(i) : QStringLiteral("dir\\%1 ação").arg(i);
        paths << (parent.isEmpty() ? name : parent + QLatin1Char('/') + name);
    }
    for (const QString &path : std::as_const(paths))
        QDir().mkpath(root + QLatin1Char('/') + path);
    for (int i = 0; i < files; ++i) {
        const QString folder = paths.at(i % paths.size());
        QFile file(root + QLatin1Char('/') + folder + QStringLiteral("/arq'%1.txt").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(200 + i % 1300, static_cast<char>('a' + i % 26)));
    }
}

struct Watch {
    double longestStallMs = 0;
    qint64 modelUpdates = 0;
    double seconds = 0;
};

// Runs the event loop until every task of the queue ended, watching the main
// thread's turns and the list model's updates.
Watch runUntilIdle(UploadQueue &queue, UploadTaskListModel &model)
{
    Watch watch;
    QMetaObject::Connection changed = QObject::connect(&model, &QAbstractItemModel::dataChanged,
                                                       [&] { ++watch.modelUpdates; });
    QMetaObject::Connection reset = QObject::connect(&model, &QAbstractItemModel::modelReset,
                                                     [&] { ++watch.modelUpdates; });
    QElapsedTimer clock;
    QElapsedTimer sinceTurn;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        watch.longestStallMs = std::max(watch.longestStallMs, sinceTurn.nsecsElapsed() / 1e6);
        sinceTurn.restart();
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const UploadTask &task : queue.manager().tasks())
            if (task.isActive() || queue.manager().hasRunningWork(task.id))
                return;
        loop.quit();
    });
    clock.start();
    sinceTurn.start();
    ticker.start();
    poll.start(20);
    loop.exec();
    watch.seconds = clock.nsecsElapsed() / 1e9;
    QObject::disconnect(changed);
    QObject::disconnect(reset);
    return watch;
}

int failures(const UploadQueue &queue)
{
    int failed = 0;
    for (const UploadTask &task : const_cast<UploadQueue &>(queue).manager().tasks()) {
        if (task.status.state != UploadTask::State::done) {
            std::fprintf(stderr, "falhou: %s: %s\n", qPrintable(task.fileName), qPrintable(task.status.failureMessage));
            ++failed;
        }
    }
    return failed;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Arguments arguments = parse(QCoreApplication::arguments());
    GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(arguments.base)));
    UrlPolicy::setLoopbackHttpAllowed(true);

    QTemporaryDir work(QDir::currentPath() + QStringLiteral("/bench-folder-upload-XXXXXX"));
    UserDefaults defaults(work.filePath(QStringLiteral("settings.json")));
    TransferPersistenceStore store(work.filePath(QStringLiteral("pending_transfers.json")));
    ConflictCoordinator conflicts(defaults);
    ConflictChecker checker;
    FixedToken tokens(arguments.token);
    UploadServices services;
    services.notifyUploadCompleted = [](const QString &, const QString &) {};
    services.notifyUploadFailed = [](const QString &, const QString &) {};
    services.addHistoryEntry = [](const UploadHistoryRecord &) {};
    services.reloadCurrentFolder = []() -> QCoro::Task<void> { co_return; };
    services.storage = [] { return std::optional<DriveStorageInfo>(); };
    services.refreshStorage = []() -> QCoro::Task<void> { co_return; };
    services.describeConflict = [&checker](QString local, ExistingDriveFileInfo existing) {
        return checker.checkUploadConflict(std::move(local), std::move(existing));
    };
    UploadQueue queue(UploadQueue::Setup{
        UploadManager::Dependencies{store, tokens, conflicts, defaults, [] { return false; },
                                    [] { return QStringLiteral("bench@example.com"); },
                                    [] { return QStringList{QStringLiteral("bench@example.com")}; }},
        std::move(services)});
    UploadTaskListModel model(queue.manager());

    // 1. The folder.
    const QString tree = work.filePath(QStringLiteral("Acervo"));
    makeTree(tree, arguments.files, arguments.folders);
    if (!queue.manager().enqueue({tree}, arguments.parent))
        return 1;
    const Watch folder = runUntilIdle(queue, model);
    const int folderFailures = failures(queue);
    const double filesPerSecond = arguments.files / std::max(0.001, folder.seconds);
    const double updatesPerSecond = folder.modelUpdates / std::max(0.001, folder.seconds);
    std::printf("pasta: %d arquivos em %d pastas em %.2f s: %.1f arquivos/s\n", arguments.files, arguments.folders,
                folder.seconds, filesPerSecond);
    std::printf("pasta: maior pausa da linha principal %.2f ms (meta 16 ms) %s\n", folder.longestStallMs,
                folder.longestStallMs <= 16 ? "ok" : "ACIMA");
    std::printf("pasta: %lld atualizações do modelo (%.2f/s; meta 4/s) %s\n",
                static_cast<long long>(folder.modelUpdates), updatesPerSecond, updatesPerSecond <= 4.5 ? "ok" : "ACIMA");
    queue.manager().clearFinished();

    // 2. Five large files at once with the largest chunks.
    defaults.setString(SettingKeys::transferPreset, QStringLiteral("Máxima velocidade"));
    defaults.setInteger(SettingKeys::maxConcurrentUploads, 5);
    QStringList large;
    for (int i = 0; i < 5; ++i) {
        const QString path = work.filePath(QStringLiteral("grande-%1.bin").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(arguments.largeMiB * 1024 * 1024))
            return 1;
        large << path;
    }
    const double rssBefore = statusMiB("VmRSS");
    resetPeakMemory();
    if (!queue.manager().enqueue(large, arguments.parent))
        return 1;
    const Watch five = runUntilIdle(queue, model);
    const double peak = statusMiB("VmHWM");
    const int largeFailures = failures(queue);
    std::printf("5 grandes de %lld MiB: %.2f s (%.1f MB/s); memória residente antes %.1f MiB, pico %.1f MiB\n",
                static_cast<long long>(arguments.largeMiB), five.seconds,
                5.0 * arguments.largeMiB * 1048576 / 1e6 / std::max(0.001, five.seconds), rssBefore, peak);

    std::printf("folder_seconds=%.4f\nfiles_per_second=%.2f\nlongest_stall_ms=%.2f\nmodel_updates_per_second=%.3f\n"
                "large_seconds=%.4f\npeak_rss_mib=%.1f\nrss_before_mib=%.1f\n",
                folder.seconds, filesPerSecond, folder.longestStallMs, updatesPerSecond, five.seconds, peak, rssBefore);
    return folderFailures + largeFailures == 0 ? 0 : 3;
}
