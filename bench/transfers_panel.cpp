// The transfers panel over 10,000 transfers of both queues:
//   1. the summary is one pass: computing it against the rival that counts each
//      number by walking the lists again (what every reader would do without it);
//   2. a page change touches only the rows shown: rows built per page change,
//      and its time against the rival that builds every row and then slices;
//   3. the main thread's longest stall while 24 transfers report progress ten
//      times a second each, with the real panel view on screen, against the floor
//      of an empty Qt Quick window whose one text changes as often.
// Goal: one pass, at most 200 rows per page, no stall above 16 ms.
//
//   bench_transfers_panel [seconds]   offscreen, or under Xvfb when DISPLAY is set
#include "WindowFrameTimings.h"
#include "shell/QmlEngineSetup.h"
#include "transfers/SocialBatchControl.h"
#include "transfers/TransferRowListModel.h"
#include "transfers/TransferRowsBuilder.h"
#include "transfers/TransferSources.h"
#include "transfers/TransfersPanelModel.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

Q_IMPORT_QML_PLUGIN(KoviPlugin)

namespace {

constexpr int taskCount = 10'000;
constexpr int runningCount = 24;
constexpr int reportsPerSecondEach = 10;

class BenchSources final : public TransferSources {
public:
    QList<DownloadTask> downloadList;
    QList<UploadTask> uploadList;

    const QList<DownloadTask> &downloads() const override { return downloadList; }
    const QList<UploadTask> &uploads() const override { return uploadList; }
    bool uploadsHidden() const override { return false; }
    void publish() { Q_EMIT changed(); }

    void pauseDownload(const QUuid &) override {}
    void resumeDownload(const QUuid &) override {}
    void cancelDownload(const QUuid &) override {}
    void retryDownload(const QUuid &) override {}
    void prioritizeDownload(const QUuid &) override {}
    void pauseAllDownloads() override {}
    void resumeAllDownloads() override {}
    void cancelAllDownloads() override {}
    void clearFinishedDownloads() override {}
    void pauseUpload(const QUuid &) override {}
    void resumeUpload(const QUuid &) override {}
    void cancelUpload(const QUuid &) override {}
    void retryUpload(const QUuid &) override {}
    void prioritizeUpload(const QUuid &) override {}
    void pauseAllUploads() override {}
    void resumeAllUploads() override {}
    void cancelAllUploads() override {}
    void clearFinishedUploads() override {}
    void retryAllFailedUploads() override {}
};

void fill(BenchSources &sources)
{
    for (int i = 0; i < taskCount; ++i) {
        const bool upload = i % 4 == 3;
        if (upload) {
            UploadTask task;
            task.id = QUuid::createUuid();
            task.fileName = QStringLiteral("envio-%1.bin").arg(i);
            task.filePath = QStringLiteral("/home/ana/envios/envio-%1.bin").arg(i);
            task.status.state = i % 7 == 0 ? UploadTask::State::failed : UploadTask::State::done;
            task.bytesTotal = 1'000'000;
            task.bytesUploaded = 1'000'000;
            sources.uploadList << task;
            continue;
        }
        DownloadTask task;
        task.id = QUuid::createUuid();
        task.file.name = QStringLiteral("arquivo-%1.bin").arg(i);
        task.file.mimeType = QStringLiteral("application/octet-stream");
        const bool running = sources.downloadList.size() < runningCount;
        task.status.state = running ? DownloadTask::State::downloading
                                    : (i % 11 == 0 ? DownloadTask::State::failed : DownloadTask::State::done);
        task.totalBytes = 100'000'000;
        task.bytesReceived = running ? 1'000'000 : task.totalBytes;
        task.progress = double(task.bytesReceived) / double(task.totalBytes);
        sources.downloadList << task;
    }
}

template <typename Work>
double medianMicroseconds(int runs, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// What each reader would count without the shared summary: one walk of both
// lists per number the panel shows (five chips, six clauses, the volume line,
// the batch button and six toolbar entries).
int recountPerReader(const BenchSources &sources)
{
    int total = 0;
    for (int reader = 0; reader < 19; ++reader) {
        for (const DownloadTask &task : sources.downloadList)
            total += int(task.status.state) == reader % 7;
        for (const UploadTask &task : sources.uploadList)
            total += int(task.status.state) == reader % 7;
    }
    return total;
}


}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    BenchSources sources;
    fill(sources);
    NullSocialBatchControl social;
    TransfersPanelModel::Dependencies deps{sources, social};
    deps.desktop = TransferDesktop{};
    TransfersPanelModel panel(std::move(deps));

    // 1. The summary: one pass against a recount per reader.
    volatile int sink = 0;
    const double summaryUs = medianMicroseconds(51, [&] {
        sink = TransfersSummary::compute(sources.downloadList, sources.uploadList).downloadCount;
    });
    const double recountUs = medianMicroseconds(51, [&] { sink = recountPerReader(sources); });

    // 2. A page change: rows built and time, against building every row.

    TransferRowsBuilder builder(sources, TransferDesktop{});
    const double pageUs = medianMicroseconds(21, [&] {
        panel.showNextPage();
        panel.showPreviousPage();
    }) / 2.0;
    const int rowsPerPage = panel.lastBuiltRowCount();
    const double allRowsUs = medianMicroseconds(5, [&] {
        const TransfersSummary s = TransfersSummary::compute(sources.downloadList, sources.uploadList);
        auto active = builder.activeRows(s, TransferFilter::all, 0, taskCount);
        auto finished = builder.historyRows(s, TransferFilter::all, 0, taskCount);
        sink = int(active.rows.size() + finished.rows.size());
    });

    // 3. The longest stall with the panel on screen while 24 transfers report.
    QQmlEngine engine;
    QmlEngineSetup::prepare(engine);
    const int tickMs = 1000 / (runningCount * reportsPerSecondEach);
    const double floorStall = benchframes::measureEmptyWindow(engine, QSize(900, 700), seconds, tickMs).maxStallMs;
    double panelStall = 0;
    qint64 refreshesBefore = 0;
    qint64 refreshesAfter = 0;
    {
        QQuickView view(&engine, nullptr);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("panel"), QVariant::fromValue<QObject *>(&panel)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Kovi/TransfersPanel.qml")));
        if (view.status() != QQuickView::Ready) {
            std::fprintf(stderr, "the transfers panel did not load\n");
            return 1;
        }
        view.resize(900, 700);
        view.show();
        int next = 0;
        refreshesBefore = panel.refreshCount();
        panelStall = benchframes::measure(view, seconds, tickMs, [&] {
            DownloadTask &task = sources.downloadList[next % runningCount];
            ++next;
            task.bytesReceived = std::min(task.totalBytes, task.bytesReceived + 250'000);
            task.progress = double(task.bytesReceived) / double(task.totalBytes);
            task.speed = 2'500'000 + next % 1000;
            sources.publish();
        }).maxStallMs;
        refreshesAfter = panel.refreshCount();
    }
    (void)sink;

    std::printf("transfers panel over %d transfers (%d downloads, %d uploads), %d s of progress\n", taskCount,
                int(sources.downloadList.size()), int(sources.uploadList.size()), seconds);
    std::printf("%-46s %12s %12s %8s\n", "measure", "panel", "rival", "ratio");
    std::printf("%-46s %10.1f us %10.1f us %7.2fx\n", "summary (one pass) vs recount per reader", summaryUs, recountUs,
                recountUs / summaryUs);
    std::printf("%-46s %10.1f us %10.1f us %7.2fx\n", "page change vs building every row", pageUs, allRowsUs,
                allRowsUs / pageUs);
    std::printf("%-46s %10d    %10d    %7.2fx\n", "rows built per page change vs every row", rowsPerPage, taskCount,
                double(taskCount) / double(std::max(1, rowsPerPage)));
    std::printf("%-46s %10.2f ms %10.2f ms %7.2fx\n", "longest main-thread stall vs empty window", panelStall,
                floorStall, floorStall > 0 ? panelStall / floorStall : 0.0);
    std::printf("refreshes of the panel: %lld for %d progress reports; goal: stall <= 16 ms -> %s\n",
                refreshesAfter - refreshesBefore, seconds * runningCount * reportsPerSecondEach,
                panelStall <= 16.0 ? "met" : "NOT met");
    return 0;
}
