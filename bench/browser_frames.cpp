// The Drive browser's frames while a folder of 10,000 items from the Drive fake
// scrolls without pause, in the list and in the grid (with thumbnails from the
// fake), beside the floor any Qt Quick window pays: an empty window whose one
// text changes as often. Goal: no main-thread stall and no frame interval above
// 16 ms.
//
//   bench_browser_frames [seconds]   offscreen, or under Xvfb when DISPLAY is set
//
// A stall is the longest gap between two turns of a zero-interval timer on the
// main thread (bindings, delegate creation, layout, the scene graph's sync and,
// with the basic render loop, the rendering).
#include "accounts/AccessTokenProvider.h"
#include "browser/BrowserDoors.h"
#include "browser/DriveBrowser.h"
#include "drive/DriveService.h"
#include "fakes/FakeDrive.h"
#include "fakes/FakeHttpServer.h"
#include "foundation/UserDefaults.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/QmlEngineSetup.h"
#include "WindowFrameTimings.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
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

constexpr int itemCount = 10'000;
constexpr double goalMs = 16.0;
constexpr int tickMs = 16;
constexpr double pixelsPerTick = 48;

class BenchTokens final : public AccessTokenProvider
{
public:
    QCoro::Task<std::optional<QString>> validAccessToken(QString, bool, std::stop_token) override
    {
        co_return QStringLiteral("token");
    }
    QCoro::Task<std::optional<QString>> validAccessToken(bool, std::stop_token) override
    {
        co_return QStringLiteral("token");
    }
};

struct NoDownloads final : BrowserDownloadQueue {
    void enqueueFile(const DriveFile &, const QString &) override {}
    void enqueueFolder(const DriveFile &, const QString &) override {}
};
struct NoPicker final : BrowserFolderPicker {
    void chooseDownloadFolder(const QString &, std::function<void(std::optional<QString>, bool)> chosen) override
    {
        chosen(std::nullopt, true);
    }
};


std::string thumbnailJpeg()
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(0x3b, 0x82, 0xf6));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes.toStdString();
}

// Scrolls the view's list or grid down and back up, `pixelsPerTick` each tick.
std::function<void()> scroller(QQuickItem &flickable)
{
    return [&flickable, direction = 1.0]() mutable {
        const double top = -flickable.property("topMargin").toDouble();
        const double bottom = flickable.property("contentHeight").toDouble() - flickable.height()
                              + flickable.property("bottomMargin").toDouble();
        double y = flickable.property("contentY").toDouble() + direction * pixelsPerTick;
        if (y >= bottom || y <= top) {
            direction = -direction;
            y = std::clamp(y, top, bottom);
        }
        flickable.setProperty("contentY", y);
    };
}

QQuickItem *childNamed(QQuickItem *root, const QString &name)
{
    if (!root || root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = childNamed(child, name))
            return found;
    }
    return nullptr;
}

}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    // The folder: every tenth item a folder, every fifth a picture with a thumbnail.
    UrlPolicy::setLoopbackHttpAllowed(true);
    fakes::FakeHttpServer server;
    if (!server.start()) {
        std::fprintf(stderr, "the Drive fake did not start\n");
        return 1;
    }
    fakes::FakeDrive drive(server);
    drive.setMaxPageSize(1000);
    const std::string jpeg = thumbnailJpeg();
    server.server().Get(R"(/thumb/(\d+))", [&jpeg](const httplib::Request &, httplib::Response &response) {
        response.set_content(jpeg, "image/jpeg");
    });
    drive.addFolder("grande", "Pasta grande", "root");
    for (int i = 0; i < itemCount; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "arquivo-%05d", i);
        if (i % 10 == 0) {
            drive.addFolder("pasta-" + std::to_string(i), std::string("Pasta ") + name, "grande");
            continue;
        }
        fakes::FakeDriveItem &item = drive.addFile("f" + std::to_string(i), name + std::string(i % 5 == 0 ? ".jpg" : ".pdf"),
                                                   "grande", fakes::bytesOf(std::string(1 + i % 97, 'x')));
        item.mimeType = i % 5 == 0 ? "image/jpeg" : "application/pdf";
        if (i % 5 == 0)
            item.thumbnailLink = server.baseUrl() + "/thumb/" + std::to_string(i);
    }

    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    HttpSession session;
    BenchTokens tokens;
    DriveTransport transport = [&session](HttpRequest request, std::stop_token stop) {
        return session.send(std::move(request), std::move(stop));
    };
    DriveService client({QUrl(QString::fromStdString(server.baseUrl() + "/drive/v3")), tokens, [] { return true; },
                         transport, transport, nullptr});
    NoDownloads downloads;
    RefusingUploadQueue uploads;
    NoPicker picker;
    DriveBrowser browser({client, defaults, downloads, uploads, picker, [] { return true; }});
    MainWindowServices windowServices;
    windowServices.defaults = &defaults;
    MainWindowState state(std::move(windowServices));

    client.openFolder({QStringLiteral("grande"), QStringLiteral("Pasta grande"), DriveFile::folderMimeType});
    QElapsedTimer loading;
    loading.start();
    while ((client.isLoading() || browser.files()->count() < itemCount) && loading.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (browser.files()->count() != itemCount) {
        std::fprintf(stderr, "the folder listed %d items, not %d\n", browser.files()->count(), itemCount);
        return 1;
    }

    QQmlEngine engine;
    QmlEngineSetup::prepare(engine);

    const Timings floor = measureEmptyWindow(engine, QSize(1280, 800), seconds, tickMs);

    const auto scrollMode = [&](const QString &mode, const QString &flickableName) {
        state.setViewMode(mode);
        QQuickView view(&engine, nullptr);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("browser"), QVariant::fromValue<QObject *>(&browser)},
                                   {QStringLiteral("windowState"), QVariant::fromValue<QObject *>(&state)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Kovi/BrowserPane.qml")));
        if (view.status() != QQuickView::Ready) {
            std::fprintf(stderr, "the browser pane did not load\n");
            std::exit(1);
        }
        view.resize(1280, 800);
        view.show();
        QQuickItem *flickable = childNamed(view.rootObject(), flickableName);
        if (!flickable) {
            std::fprintf(stderr, "no %s in the pane\n", qPrintable(flickableName));
            std::exit(1);
        }
        return measure(view, seconds, tickMs, scroller(*flickable));
    };
    const Timings list = scrollMode(QStringLiteral("list"), QStringLiteral("browserList"));
    const Timings grid = scrollMode(QStringLiteral("grid"), QStringLiteral("browserGrid"));

    std::printf("%d items, %.0f px every %d ms, %d s per row, platform %s\n", itemCount, pixelsPerTick, tickMs,
                seconds, qPrintable(QGuiApplication::platformName()));
    printHeader();
    printRow("floor: empty Qt Quick window", floor);
    printRow("browser list, 10,000 items", list);
    printRow("browser grid, 10,000 items", grid);
    for (const auto &[name, t] : {std::pair{"list", list}, std::pair{"grid", grid}})
        std::printf("%s: longest stall %.2f ms = %.2fx the goal (%.0f ms), %.2fx the floor\n", name, t.maxStallMs,
                    t.maxStallMs / goalMs, goalMs, floor.maxStallMs > 0 ? t.maxStallMs / floor.maxStallMs : 0.0);
    return 0;
}
