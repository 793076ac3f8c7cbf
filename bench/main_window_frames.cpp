// The main window's frames and the main thread's longest stall while 24
// transfers run: each transfer reports progress ten times a second (the rate the
// progress throttle lets through) into the real upload queue, whose activity the
// window counts as the application does, so the rail's transfers dot and the
// header's status capsule (count and summed speed) change about 240 times a
// second, and the toast comes and goes. The rival in the same run is the floor any Qt Quick
// window pays: an empty window whose one text changes as often. Goal: no stall
// and no frame interval above 16 ms.
//
//   bench_main_window_frames [seconds]   offscreen, or under Xvfb when DISPLAY is set
//
// A stall is the longest gap between two turns of a zero-interval timer on the
// main thread: building the frame (bindings, layout, the scene graph's sync and,
// with the basic render loop, the rendering) counts, as does the machine itself.
#include "accounts/AccessTokenProvider.h"
#include "conflicts/ConflictCoordinator.h"
#include "foundation/concurrency/Sleeper.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/mainwindow/QueueTransferActivity.h"
#include "shell/QmlEngineSetup.h"
#include "shell/services/SignInState.h"
#include "uploads/manager/UploadManager.h"
#include "WindowFrameTimings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KoviPlugin)

namespace {

using namespace benchframes;

constexpr int transferCount = 24;
constexpr int reportsPerSecondEach = 10;
constexpr double goalMs = 16.0;

QCoro::Task<void> waitForStop(std::stop_token stop)
{
    const bool slept = co_await Async::sleepFor(Async::longestSleep, stop);
    Q_UNUSED(slept);
}

class NoTokens final : public AccessTokenProvider {
public:
    QCoro::Task<std::optional<QString>> validAccessToken(QString, bool, std::stop_token) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> validAccessToken(bool, std::stop_token) override { co_return std::nullopt; }
};

// 24 uploads in the real upload queue whose runs only wait to be stopped; each
// report marks one as sending at a new speed and tells the queue, as a running
// upload's progress does.
class RunningUploads {
public:
    explicit RunningUploads(const QString &folder)
        : m_defaults(folder + QStringLiteral("/uploads-settings.json"))
        , m_store(folder + QStringLiteral("/pending_transfers.json"))
        , m_conflicts(m_defaults)
        , m_queue(UploadManager::Dependencies{m_store, m_tokens, m_conflicts, m_defaults, [] { return false; },
                                              [] { return QStringLiteral("pessoa@example.com"); },
                                              [] { return QStringList{QStringLiteral("pessoa@example.com")}; }})
    {
        // The queue's runs are not part of what is measured: each waits until
        // the queue stops it.
        m_queue.setFileRunner([](QUuid, QString, QString, std::optional<QString>, qint64, std::stop_token stop) {
            return waitForStop(stop);
        });
        QStringList paths;
        for (int i = 0; i < transferCount; ++i) {
            const QString path = folder + QStringLiteral("/envio-%1.bin").arg(i);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("x");
            paths << path;
        }
        m_queue.enqueue(paths, QStringLiteral("root"), QStringLiteral("Meu Drive"));
    }

    UploadManager &queue() { return m_queue; }

    void report(int index, double bytesPerSecond)
    {
        if (index >= m_queue.tasks().size())
            return;
        const QUuid id = m_queue.tasks().at(index).id;
        UploadTask *task = m_queue.findTask(id);
        task->status = {UploadTask::State::uploading, {}};
        task->speed = bytesPerSecond;
        m_queue.taskChangedInPlace(id);
    }

private:
    UserDefaults m_defaults;
    TransferPersistenceStore m_store;
    ConflictCoordinator m_conflicts;
    NoTokens m_tokens;
    UploadManager m_queue;
};


}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int tickMs = 1000 / (transferCount * reportsPerSecondEach);

    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    ConflictCoordinator conflicts(defaults);
    StaticSignInState signIn;
    signIn.setSignedIn(true);
    StaticTransferActivity downloads;
    RunningUploads running(folder.path());
    UploadQueueActivity uploads;
    uploads.connectQueue(running.queue());
    QList<DropUploadFolder> stack{{QStringLiteral("root"), QStringLiteral("Meu Drive")},
                                  {QStringLiteral("p"), QStringLiteral("Projetos")},
                                  {QStringLiteral("v"), QStringLiteral("Vídeos em 4K")}};
    MainWindowServices services;
    services.signIn = &signIn;
    services.conflicts = &conflicts;
    services.defaults = &defaults;
    services.downloads = &downloads;
    services.uploads = &uploads;
    services.folderStack = [&stack] { return stack; };
    MainWindowState state(std::move(services));

    QQmlEngine engine;
    QmlEngineSetup::prepare(engine);

    // The floor: an empty Qt Quick window whose one text changes as often.
    const Timings floor = measureEmptyWindow(engine, QSize(1440, 900), seconds, tickMs);

    Timings window;
    {
        QQuickView view(&engine, nullptr);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(&state)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Kovi/MainWindowView.qml")));
        if (view.status() != QQuickView::Ready) {
            std::fprintf(stderr, "the main window view did not load\n");
            return 1;
        }
        view.resize(1440, 900);
        view.show();
        int report = 0;
        window = measure(view, seconds, tickMs, [&] {
            const int index = report % transferCount;
            running.report(index, 1'000'000.0 + double((report * 7919) % 9'000'000));
            // The toast comes and goes once a second.
            if (report % (transferCount * reportsPerSecondEach) == 0)
                state.showToast(QStringLiteral("Pasta \"Relatórios\" criada"));
            ++report;
        });
    }

    std::printf("%d transfers, %d reports/s each, %d s per row, platform %s\n", transferCount,
                reportsPerSecondEach, seconds, qPrintable(QGuiApplication::platformName()));
    printHeader();
    printRow("floor: empty Qt Quick window", floor);
    printRow("main window, 24 transfers", window);
    std::printf("longest stall: %.2f ms = %.2fx the goal (%.0f ms), %.2fx the floor\n", window.maxStallMs,
                window.maxStallMs / goalMs, goalMs, floor.maxStallMs > 0 ? window.maxStallMs / floor.maxStallMs : 0.0);
    return 0;
}
