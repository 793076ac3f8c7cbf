/*
 * Drives one release-notes presentation per window showing: detection runs on a worker, its result
 * is published, a pause follows, and the centre then decides with the onboarding state and stored
 * defaults. The coroutine holds a guarded pointer instead of relying on this object, and the
 * destructor's stop request reaches both of its waits.
 */
#include "shell/mainwindow/MainWindowReleaseNotes.h"

#include "control/ClaudeConnector.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/concurrency/Sleeper.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/mainwindow/McpExecutable.h"
#include "shell/releasenotes/WhatsNewCenter.h"

#include <QCoreApplication>
#include <QDir>

MainWindowReleaseNotes::MainWindowReleaseNotes(WhatsNewCenter &center, MainWindowState &window,
                                               UserDefaults &defaults, std::function<bool()> detectClaudeConnection,
                                               QObject *parent)
    : QObject(parent)
    , m_center(center)
    , m_window(window)
    , m_defaults(defaults)
    , m_detect(std::move(detectClaudeConnection))
{
}

// The running task is not awaited here; it finds out through its QPointer that the object has
// gone.
MainWindowReleaseNotes::~MainWindowReleaseNotes() { m_stop.request_stop(); }

bool MainWindowReleaseNotes::detectClaudeConnection()
{
    const ClaudeConnector connector(QDir::homePath(), mcpExecutablePath());
    return ClaudeConnector::anyConnectedAndCurrent(connector.statuses());
}

QObject *MainWindowReleaseNotes::centerObject() const { return &m_center; }

QCoro::Task<void> MainWindowReleaseNotes::windowShown()
{
    // The static coroutine gets its own copies of the detector and token, so resuming it needs no
    // member of a destroyed object.
    return presentAfterShow(QPointer<MainWindowReleaseNotes>(this), m_detect, m_stop.get_token());
}

QCoro::Task<void> MainWindowReleaseNotes::presentAfterShow(QPointer<MainWindowReleaseNotes> self,
                                                           std::function<bool()> detect, std::stop_token stop)
{
    auto job = [detect] { return detect(); };
    // A detection that yields no value counts as not connected.
    const std::optional<bool> connected = co_await Async::runOnWorker(std::move(job), stop);
    if (!self)
        co_return;
    self->setClaudeAlreadyConnected(connected.value_or(false));
    // The pause lets the window settle before a sheet covers it; a stop ends the
    // pause early and the check still runs while the window is there.
    const bool slept = co_await Async::sleepFor(presentDelay, stop);
    Q_UNUSED(slept);
    if (!self)
        co_return;
    // Onboarding is read after the pause, so finishing it during those 600 ms still counts.
    self->m_center.checkAndPresent(self->m_window.onboardingCompleted(), self->m_defaults);
}

void MainWindowReleaseNotes::setClaudeAlreadyConnected(bool connected)
{
    if (connected == m_claudeAlreadyConnected)
        return;
    m_claudeAlreadyConnected = connected;
    Q_EMIT claudeAlreadyConnectedChanged();
}

void MainWindowReleaseNotes::connectClaude()
{
    m_center.dismiss(m_defaults);
    // Settings is already the current section when the Claude request is raised.
    m_window.setSection(SidebarNav::settings);
    m_center.setOpenClaudeSettings(true);
}

void MainWindowReleaseNotes::close() { m_center.dismiss(m_defaults); }

#include "moc_MainWindowReleaseNotes.cpp"
