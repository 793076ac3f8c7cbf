#pragma once

#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class QObject;
class QQuickItem;

namespace kovi::test {

// Renders `window` once its picture is stable (some items draw only after a first
// frame), for at most a second.
QImage grabStableWindow(QQuickWindow &window);
// Renders `window` into <build>/screenshots/<name>.png (the build folder comes from
// KOVI_BINARY_DIR, else the test program's parent folder). Returns the file's
// path, or an empty text when it could not be written.
QString saveWindowScreenshot(QQuickWindow &window, const QString &name);

// Loads views of the "Kovi" QML module the way the application does, on the test
// runner's offscreen platform, and records every QML warning (binding errors, type
// errors, console.warn, failed loads) so that a test can insist on none.
//
//   QmlViewHarness harness;
//   QQuickItem *view = harness.loadItem("KoviMark", {{"size", 44}});
//   EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText();
//   harness.saveScreenshot("kovi-mark");   // <build>/screenshots/kovi-mark.png
//
// One harness at a time: it installs the process's message handler while it lives.
// A warning still recorded when the harness goes fails the running test: a test
// that provokes a warning on purpose checks it and then clears it.
class QmlViewHarness
{
public:
    QmlViewHarness();
    ~QmlViewHarness();
    QmlViewHarness(const QmlViewHarness &) = delete;
    QmlViewHarness &operator=(const QmlViewHarness &) = delete;

    QQmlEngine &engine() { return m_engine; }

    // Creates the module's type `typeName` (its file name without ".qml") with the
    // given initial properties. A window is shown as it is; an item is placed in a
    // new window of `windowSize`, or of the item's implicit size when that is empty.
    // Returns the created object (owned by the harness), or nullptr with the errors
    // recorded as warnings.
    QObject *load(const QString &typeName, const QVariantMap &initialProperties = {},
                  QSize windowSize = {});
    QQuickItem *loadItem(const QString &typeName, const QVariantMap &initialProperties = {},
                         QSize windowSize = {});
    // Creates the module's dialog `typeName` (a Popup) over an empty window of
    // `windowSize` in the application's window colour, as the main window hosts
    // its dialogs, and shows the window. The dialog goes before its window.
    QObject *loadOver(const QString &typeName, const QVariantMap &initialProperties, QSize windowSize);

    // Only compiles the type: reports whether it is ready, errors recorded as warnings.
    bool compiles(const QString &typeName);

    // The value of one QML expression evaluated with the module imported, for
    // instance "KoviTheme.hex('#4C3CC6')".
    QVariant evaluate(const QString &expression);

    // The window that shows the last loaded view.
    QQuickWindow *window() const { return m_window; }

    // Lets the view settle (polish, animations started at load, canvas painting).
    void settle(int milliseconds = 50);

    // Renders the window once its picture is stable. Like saveScreenshot, it
    // first records as a warning every Text that shows a value as markup without
    // having chosen a markup format.
    QImage grab();
    // Renders the window into <build>/screenshots/<name>.png (the build folder comes
    // from KOVI_BINARY_DIR, else the current folder). Returns the file's path, or an
    // empty text when it could not be written.
    QString saveScreenshot(const QString &name);

    QStringList warnings() const { return m_warnings; }
    QString warningText() const { return m_warnings.join(QLatin1Char('\n')); }
    void clearWarnings() { m_warnings.clear(); }

    static QUrl urlOf(const QString &typeName);
    // Every .qml file of the module, by type name.
    static QStringList moduleTypeNames();
    // Whether the module's type is a singleton (its file starts with "pragma Singleton").
    static bool isSingleton(const QString &typeName);

private:
    // Records as a warning each Text under `item` that would show its value as
    // markup without having chosen to (pictures are checked when they are taken).
    void recordTextsShownAsMarkup(QQuickItem *item);
    static void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);
    void record(const QString &message);

    QQmlEngine m_engine;
    QStringList m_warnings;
    std::unique_ptr<QObject> m_root;
    std::unique_ptr<QQuickWindow> m_ownWindow;
    QPointer<QQuickWindow> m_window;
    bool m_rootOverWindow = false;
    QtMessageHandler m_previousHandler = nullptr;
};

}
