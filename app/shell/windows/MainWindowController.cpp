#include "shell/windows/MainWindowController.h"

#include "shell/lifecycle/ShellLog.h"

#include <QCloseEvent>
#include <QQuickWindow>

MainWindowController::MainWindowController(QQuickWindow &window, Hooks hooks, QObject *parent)
    : QObject(parent), m_window(&window), m_hooks(std::move(hooks))
{
    connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible && m_hooks.appeared)
            m_hooks.appeared(m_window);
    });
    window.installEventFilter(this);
    if (window.isVisible() && m_hooks.appeared)
        m_hooks.appeared(&window);
}

void MainWindowController::raise(const QVariantMap &)
{
    if (!m_window)
        return;
    qCInfo(koviShellLog, "main window raised");
    m_window->show();
    if (m_window->windowState() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->raise();
    m_window->requestActivate();
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        if (m_hooks.hasActiveTransfers && m_hooks.hasActiveTransfers()) {
            // Running transfers go on without the window.
            qCInfo(koviShellLog, "main window hidden while transfers run");
            event->ignore();
            m_window->hide();
            if (m_hooks.hiddenWhileTransfersRun)
                m_hooks.hiddenWhileTransfersRun();
            return true;
        }
        if (m_hooks.quit)
            m_hooks.quit();
    }
    return QObject::eventFilter(watched, event);
}

#include "moc_MainWindowController.cpp"
