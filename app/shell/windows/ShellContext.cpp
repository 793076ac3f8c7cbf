#include "shell/windows/ShellContext.h"

#include "foundation/CrashReporter.h"
#include "foundation/ExternalLinks.h"
#include "shell/services/NullServices.h"

#include <QJSEngine>

namespace {

ShellContext *currentContext = nullptr;

// Signed out, no update feed, no release notes.
ShellContext &standInContext()
{
    // Built in order of need, since each constructor takes references to objects made above it;
    // those made with new are never deleted.
    static StaticSignInState *signIn = new StaticSignInState;
    static NullReleaseNotes releaseNotes;
    static UpdaterService *updater = new UpdaterService({}, CrashReporter::shared());
    static AppCommands *commands = new AppCommands(*updater, releaseNotes, QString());
    static ContentViewModel *content = new ContentViewModel(*signIn);
    static ShellContext *context = new ShellContext(*commands, *content, *signIn, *updater);
    return *context;
}

}

ShellContext::ShellContext(AppCommands &commands, ContentViewModel &content, SignInState &signIn,
                           UpdaterService &updater, AuthManager *auth, QObject *parent)
    : QObject(parent), m_commands(commands), m_content(content), m_signIn(signIn), m_updater(updater), m_auth(auth)
{
}

void ShellContext::setMainWindow(const MainWindowParts &parts)
{
    m_mainWindow = parts;
    // One signal serves every part, so bindings to all of them are read again.
    Q_EMIT mainWindowChanged();
}

void ShellContext::setCurrent(ShellContext *context)
{
    currentContext = context;
}

ShellContext *ShellContext::current()
{
    return currentContext ? currentContext : &standInContext();
}

ShellContext *ShellContext::create(QQmlEngine *, QJSEngine *)
{
    ShellContext *context = current();
    // Otherwise the QML engine could delete a context that C++ still owns.
    QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
    return context;
}

#include "moc_ShellContext.cpp"
