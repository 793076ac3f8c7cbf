#include "shell/windows/ContentViewModel.h"

#include "shell/services/SignInState.h"

ContentViewModel::ContentViewModel(SignInState &signIn, QObject *parent) : QObject(parent), m_signIn(signIn)
{
    connect(&m_signIn, &SignInState::stateChanged, this, &ContentViewModel::screenChanged);
}

QString ContentViewModel::screen() const
{
    if (m_signIn.isSignedIn() && m_signIn.requiresDriveAuthorizationUpgrade())
        return QStringLiteral("driveAuthorizationUpgrade");
    return QStringLiteral("main");
}

bool ContentViewModel::showsSignIn() const
{
    return !m_signIn.isSignedIn();
}

#include "moc_ContentViewModel.cpp"
