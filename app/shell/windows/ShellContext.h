#pragma once

#include "accounts/AuthManager.h"
#include "shell/services/SignInState.h"
#include "shell/update/UpdaterService.h"
#include "shell/windows/AppCommands.h"
#include "shell/windows/ContentViewModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

// What the shell's views bind to, as the QML singleton ShellContext: the menu
// commands, the root screen, the sign-in state, the account manager (for the
// sign-in screen and the credentials card; null in a context without one) and
// the update service. The
// application installs its own with setCurrent() before it loads a view; a view
// loaded without one (a test) gets a context over stand-in services: signed
// out, no updates, no release notes.
class ShellContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(AppCommands *commands READ commands CONSTANT)
    Q_PROPERTY(ContentViewModel *content READ content CONSTANT)
    Q_PROPERTY(SignInState *signIn READ signIn CONSTANT)
    Q_PROPERTY(UpdaterService *updater READ updater CONSTANT)
    Q_PROPERTY(AuthManager *auth READ auth CONSTANT)
    // The main window's parts; all null until the application installs them
    // (the window then shows its frame without sections).
    Q_PROPERTY(QObject *mainWindow READ mainWindow NOTIFY mainWindowChanged)
    Q_PROPERTY(QObject *mainWindowDrive READ mainWindowDrive NOTIFY mainWindowChanged)
    Q_PROPERTY(QObject *conflictSheet READ conflictSheet NOTIFY mainWindowChanged)
    Q_PROPERTY(QObject *bulkConflictSheet READ bulkConflictSheet NOTIFY mainWindowChanged)
    Q_PROPERTY(QObject *driveService READ driveService NOTIFY mainWindowChanged)
    Q_PROPERTY(QObject *driveAbout READ driveAbout NOTIFY mainWindowChanged)
    Q_PROPERTY(QObject *releaseNotes READ releaseNotes NOTIFY mainWindowChanged)
    Q_PROPERTY(QObject *network READ network NOTIFY mainWindowChanged)
    Q_PROPERTY(QObject *home READ home NOTIFY mainWindowChanged)
public:
    // What the main window view binds to: its state (MainWindowState), its
    // Drive side (MainWindowDrive), the two conflict sheets' models and the
    // Drive services the sidebar shows.
    struct MainWindowParts {
        QObject *state = nullptr;
        QObject *drive = nullptr;
        QObject *conflictSheet = nullptr;
        QObject *bulkConflictSheet = nullptr;
        QObject *driveService = nullptr;
        QObject *driveAbout = nullptr;
        // The release notes' window side (MainWindowReleaseNotes).
        QObject *releaseNotes = nullptr;
        // The connectivity monitor behind the offline banner (NetworkMonitor).
        QObject *network = nullptr;
        // The home screen's state and rules (HomeScreenModel).
        QObject *home = nullptr;
    };

    ShellContext(AppCommands &commands, ContentViewModel &content, SignInState &signIn, UpdaterService &updater,
                 AuthManager *auth = nullptr, QObject *parent = nullptr);

    AppCommands *commands() const { return &m_commands; }
    ContentViewModel *content() const { return &m_content; }
    SignInState *signIn() const { return &m_signIn; }
    UpdaterService *updater() const { return &m_updater; }
    AuthManager *auth() const { return m_auth; }

    // The caller keeps the parts alive while views use them.
    void setMainWindow(const MainWindowParts &parts);
    QObject *mainWindow() const { return m_mainWindow.state; }
    QObject *mainWindowDrive() const { return m_mainWindow.drive; }
    QObject *conflictSheet() const { return m_mainWindow.conflictSheet; }
    QObject *bulkConflictSheet() const { return m_mainWindow.bulkConflictSheet; }
    QObject *driveService() const { return m_mainWindow.driveService; }
    QObject *driveAbout() const { return m_mainWindow.driveAbout; }
    QObject *releaseNotes() const { return m_mainWindow.releaseNotes; }
    QObject *network() const { return m_mainWindow.network; }
    QObject *home() const { return m_mainWindow.home; }

    // The context views get from now on (nullptr: the stand-in one). The caller
    // keeps it alive while views use it.
    static void setCurrent(ShellContext *context);
    static ShellContext *current();

    static ShellContext *create(QQmlEngine *engine, QJSEngine *scriptEngine);

Q_SIGNALS:
    void mainWindowChanged();

private:
    MainWindowParts m_mainWindow;
    AppCommands &m_commands;
    ContentViewModel &m_content;
    SignInState &m_signIn;
    UpdaterService &m_updater;
    AuthManager *m_auth;
};
