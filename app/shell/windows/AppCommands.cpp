#include "shell/windows/AppCommands.h"

#include "foundation/ExternalLinks.h"
#include "shell/windows/ProblemReportCenter.h"
#include "shell/services/ReleaseNotes.h"
#include "shell/update/UpdaterService.h"

#include <QCoreApplication>
#include <QDesktopServices>

AppCommands::AppCommands(UpdaterService &updater, ReleaseNotes &releaseNotes, QString chromeExtensionID,
                         QObject *parent)
    : QObject(parent), m_updater(updater), m_releaseNotes(releaseNotes),
      m_chromeStoreURL(ExternalLinks::chromeWebStoreURL(chromeExtensionID)),
      m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    connect(&m_updater, &UpdaterService::canCheckForUpdatesChanged, this, &AppCommands::canCheckForUpdatesChanged);
    // "Agora não" ends the cycle: the dialog goes with it.
    connect(&m_updater, &UpdaterService::phaseChanged, this, [this] {
        if (m_updateDialogOpen && m_updater.phase() == QLatin1String("idle")) {
            m_updateDialogOpen = false;
            Q_EMIT windowsChanged();
        }
    });
}

bool AppCommands::canCheckForUpdates() const
{
    return m_updater.canCheckForUpdates();
}

bool AppCommands::showsWhatsNewItem() const
{
    return m_releaseNotes.hasCurrentNotes();
}

void AppCommands::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    m_updateDialogOpen = true;
    Q_EMIT windowsChanged();
    m_updater.checkForUpdates();
}

void AppCommands::closeUpdateDialog()
{
    m_updater.closeDialog();
    if (!m_updateDialogOpen)
        return;
    m_updateDialogOpen = false;
    Q_EMIT windowsChanged();
}

void AppCommands::installChromeExtension()
{
    if (m_chromeStoreURL)
        m_openUrl(*m_chromeStoreURL);
}

void AppCommands::showWhatsNew()
{
    if (m_releaseNotes.hasCurrentNotes())
        m_releaseNotes.presentCurrentNotes();
}

void AppCommands::openReportProblem()
{
    openReportProblemWith(ProblemReportDraft{});
}

void AppCommands::openReportProblemWith(const ProblemReportDraft &draft)
{
    ProblemReportCenter::shared().handOver(draft);
    if (m_reportProblemOpen) {
        Q_EMIT raiseReportProblem();
        return;
    }
    m_reportProblemOpen = true;
    Q_EMIT windowsChanged();
}

void AppCommands::closeReportProblem()
{
    if (!m_reportProblemOpen)
        return;
    m_reportProblemOpen = false;
    Q_EMIT windowsChanged();
}

void AppCommands::openSettings()
{
    if (m_settingsOpen) {
        Q_EMIT raiseSettings();
        return;
    }
    m_settingsOpen = true;
    Q_EMIT windowsChanged();
}

void AppCommands::closeSettings()
{
    if (!m_settingsOpen)
        return;
    m_settingsOpen = false;
    Q_EMIT windowsChanged();
}

void AppCommands::quit()
{
    // After the menu's key or click has been handled: the quit closes the windows.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

#include "moc_AppCommands.cpp"
