#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

#include <QQuickWindow>

// The main window's life on the desktop. Each time it comes on screen the
// application's appearance steps run. Closing it quits the application, unless
// transfers are running: then the window only hides, the process goes on and
// `hiddenWhileTransfersRun` says so (the notice of it); the next launch (or a
// notification answer) shows it again.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(QQuickWindow *)> appeared;
        std::function<bool()> hasActiveTransfers;
        std::function<void()> quit;
        std::function<void()> hiddenWhileTransfersRun;
    };

    MainWindowController(QQuickWindow &window, Hooks hooks, QObject *parent = nullptr);

    // Shows the window (again) and brings it to the front.
    void raise(const QVariantMap &platformData = {});

    QQuickWindow *window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickWindow> m_window;
    Hooks m_hooks;
};
