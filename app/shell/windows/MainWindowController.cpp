#include "shell/windows/MainWindowController.h"

#include "shell/lifecycle/RunningWork.h"
#include "shell/lifecycle/ShellLog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QQuickWindow>

MainWindowController::MainWindowController(QQuickWindow &window, RunningWork &work, Hooks hooks, QObject *parent)
    : QObject(parent), m_window(&window), m_work(work), m_hooks(std::move(hooks))
{
    connect(&window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            return;
        m_hiddenWhileWorkRuns = false;
        if (m_hooks.appeared)
            m_hooks.appeared(m_window);
    });
    connect(&work, &RunningWork::changed, this, &MainWindowController::workChanged);
    // One application-wide filter sees both the window's close and the
    // application's quit, which closes every window first (and gives up when one
    // refuses): the quit is seen before the close it causes, which then goes through.
    QCoreApplication::instance()->installEventFilter(this);
    if (window.isVisible() && m_hooks.appeared)
        m_hooks.appeared(&window);
}

MainWindowController::~MainWindowController()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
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
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        if (!m_quitting)
            qCInfo(koviShellLog, "quitting");
        m_quitting = true;
        return false;
    }
    if (watched != m_window || event->type() != QEvent::Close || m_quitting)
        return QObject::eventFilter(watched, event);
    if (m_work.any()) {
        qCInfo(koviShellLog).noquote() << "main window hidden while work runs:" << m_work.busyKinds().join(", ");
        event->ignore();
        m_window->hide();
        m_hiddenWhileWorkRuns = true;
        if (m_hooks.hiddenWhileWorkRuns)
            m_hooks.hiddenWhileWorkRuns();
        return true;
    }
    requestQuit();
    return QObject::eventFilter(watched, event);
}

void MainWindowController::workChanged()
{
    if (!m_hiddenWhileWorkRuns || m_quitting || m_work.any())
        return;
    qCInfo(koviShellLog, "the main window is hidden and no work is left: quitting");
    requestQuit();
}

void MainWindowController::requestQuit()
{
    QMetaObject::invokeMethod(this, [this] {
        if (m_hooks.quit)
            m_hooks.quit();
    }, Qt::QueuedConnection);
}

#include "moc_MainWindowController.cpp"
