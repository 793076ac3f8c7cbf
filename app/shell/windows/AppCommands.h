#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include <functional>
#include <optional>

struct ProblemReportDraft;
class ReleaseNotes;
class UpdaterService;

// The menu bar's items and the two secondary windows. "Verificar atualizações…"
// follows the update service; "Instalar extensão do Chrome…" exists only when
// the build names a valid extension; "Novidades desta versão…" only when this
// build has release notes. The problem-report and settings windows exist at
// most once each: opening one that is open brings it forward. Main thread.
class AppCommands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application has one set of menu commands.")
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool showsChromeExtensionItem READ showsChromeExtensionItem CONSTANT)
    Q_PROPERTY(bool showsWhatsNewItem READ showsWhatsNewItem CONSTANT)
    Q_PROPERTY(bool reportProblemOpen READ reportProblemOpen NOTIFY windowsChanged)
    Q_PROPERTY(bool settingsOpen READ settingsOpen NOTIFY windowsChanged)
    Q_PROPERTY(bool updateDialogOpen READ updateDialogOpen NOTIFY windowsChanged)
public:
    AppCommands(UpdaterService &updater, ReleaseNotes &releaseNotes, QString chromeExtensionID,
                QObject *parent = nullptr);

    bool canCheckForUpdates() const;
    bool showsChromeExtensionItem() const { return m_chromeStoreURL.has_value(); }
    bool showsWhatsNewItem() const;
    bool reportProblemOpen() const { return m_reportProblemOpen; }
    bool settingsOpen() const { return m_settingsOpen; }
    bool updateDialogOpen() const { return m_updateDialogOpen; }

    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void closeUpdateDialog();
    Q_INVOKABLE void installChromeExtension();
    Q_INVOKABLE void showWhatsNew();
    // The Help menu's "Reportar problema…": the window with the menu's draft.
    Q_INVOKABLE void openReportProblem();
    // Hands `draft` to the problem-report centre (the window shows it at once)
    // and opens the window, or brings it forward when it is open.
    void openReportProblemWith(const ProblemReportDraft &draft);
    Q_INVOKABLE void closeReportProblem();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void closeSettings();
    Q_INVOKABLE void quit();

    // Tests see which page would open instead of a browser starting.
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { m_openUrl = std::move(opener); }

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void windowsChanged();
    // An open secondary window should come to the front.
    void raiseReportProblem();
    void raiseSettings();

private:
    UpdaterService &m_updater;
    ReleaseNotes &m_releaseNotes;
    std::optional<QUrl> m_chromeStoreURL;
    std::function<bool(const QUrl &)> m_openUrl;
    bool m_reportProblemOpen = false;
    bool m_settingsOpen = false;
    bool m_updateDialogOpen = false;
};
