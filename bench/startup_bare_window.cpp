// The floor of the start-up benchmark: an empty Qt Quick window of the main
// window's size and colour, started the same way, reporting its first frame on
// the same log line as the application (see startup_first_frame.py).
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        Window { visible: true; width: 1100; height: 720; color: "#13131A"; title: "bare" }
    )");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [] {
        static bool done = false;
        if (!done) {
            done = true;
            std::fprintf(stderr, "First frame rendered\n");
            std::fflush(stderr);
        }
    }, Qt::QueuedConnection);
    return app.exec();
}
