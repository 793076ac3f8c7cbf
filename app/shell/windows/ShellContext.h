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
public:
    ShellContext(AppCommands &commands, ContentViewModel &content, SignInState &signIn, UpdaterService &updater,
                 AuthManager *auth = nullptr, QObject *parent = nullptr);

    AppCommands *commands() const { return &m_commands; }
    ContentViewModel *content() const { return &m_content; }
    SignInState *signIn() const { return &m_signIn; }
    UpdaterService *updater() const { return &m_updater; }
    AuthManager *auth() const { return m_auth; }

    // The context views get from now on (nullptr: the stand-in one). The caller
    // keeps it alive while views use it.
    static void setCurrent(ShellContext *context);
    static ShellContext *current();

    static ShellContext *create(QQmlEngine *engine, QJSEngine *scriptEngine);

private:
    AppCommands &m_commands;
    ContentViewModel &m_content;
    SignInState &m_signIn;
    UpdaterService &m_updater;
    AuthManager *m_auth;
};
