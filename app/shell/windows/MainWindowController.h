#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

#include <QQuickWindow>

class RunningWork;

// The main window's life on the desktop. Each time it comes on screen the
// application's appearance steps run.
//
// Quitting always quits: whoever asks (the menu's "Sair do Kovi Radurevava",
// a termination signal, the end of the last work), the application's quit
// closes the window and ends the process through the ordered flush. Closing the
// window is not quitting: while work runs (RunningWork) the window only hides,
// the process goes on and `hiddenWhileWorkRuns` says so (the notice of it); the
// next launch (or a notification answer) shows it again. A hidden window's
// process ends by itself once no work is left.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(QQuickWindow *)> appeared;
        // Asks the application to quit (the quit flush runs as it ends).
        std::function<void()> quit;
        std::function<void()> hiddenWhileWorkRuns;
    };

    MainWindowController(QQuickWindow &window, RunningWork &work, Hooks hooks, QObject *parent = nullptr);
    ~MainWindowController() override;

    // Shows the window (again) and brings it to the front.
    void raise(const QVariantMap &platformData = {});

    QQuickWindow *window() const { return m_window; }
    // Whether the window was hidden by a close while work ran (and not shown since).
    bool hiddenWhileWorkRuns() const { return m_hiddenWhileWorkRuns; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void workChanged();
    // Queued: a quit asked from inside a close event or a key handler runs once
    // that event has been handled.
    void requestQuit();

    QPointer<QQuickWindow> m_window;
    RunningWork &m_work;
    Hooks m_hooks;
    bool m_quitting = false;
    bool m_hiddenWhileWorkRuns = false;
};
