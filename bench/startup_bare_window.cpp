// The floor of the start-up benchmark: an empty Qt Quick window of the main
// window's size and colour, started the same way, reporting its first frame on
// the same log line as the application (see startup_first_frame.py).
//
// With --text the window shows two lines of text in two weights and one button
// of the application's controls style: the floor of any window that shows text,
// which pays the font set-up, the glyphs and the text pipelines the empty window
// never does.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    const bool withText = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    if (withText) {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            Window {
                visible: true; width: 1100; height: 720; color: "#13131A"; title: "bare"
                Column {
                    anchors.centerIn: parent; spacing: 12
                    Text { text: "Baixe e envie arquivos do Drive"; color: "white"; font.pixelSize: 22; font.bold: true }
                    Text { text: "Cole um link ou entre com sua conta Google"; color: "#A0A0B0"; font.pixelSize: 13 }
                    Button { text: "Entrar com Google" }
                }
            }
        )");
    } else {
        engine.loadData(R"(
            import QtQuick
            Window { visible: true; width: 1100; height: 720; color: "#13131A"; title: "bare" }
        )");
    }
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
