#include "shell/services/AccountSignInState.h"

#include "accounts/AuthManager.h"

AccountSignInState::AccountSignInState(AuthManager &auth, QObject *parent) : SignInState(parent), m_auth(&auth)
{
    for (auto change : {&AuthManager::isSignedInChanged, &AuthManager::requiresDriveAuthorizationUpgradeChanged,
                        &AuthManager::isLoggingInChanged, &AuthManager::loginErrorChanged,
                        &AuthManager::accountsChanged})
        connect(&auth, change, this, &SignInState::stateChanged);
    connect(&auth.credentials(), &GoogleCredentialsState::changed, this, &SignInState::stateChanged);
    connect(&auth, &AuthManager::signInNeedsClient, this, &SignInState::signInNeedsClient);
}

bool AccountSignInState::isSignedIn() const
{
    return m_auth && m_auth->isSignedIn();
}

bool AccountSignInState::requiresDriveAuthorizationUpgrade() const
{
    return m_auth && m_auth->requiresDriveAuthorizationUpgrade();
}

bool AccountSignInState::isLoggingIn() const
{
    return m_auth && m_auth->isLoggingIn();
}

QString AccountSignInState::loginError() const
{
    return m_auth ? m_auth->loginError().value_or(QString()) : QString();
}

QStringList AccountSignInState::accountEmails() const
{
    QStringList emails;
    if (m_auth) {
        for (const Account &account : m_auth->accounts())
            emails << account.email;
    }
    return emails;
}

bool AccountSignInState::hasSignInClient() const
{
    return m_auth && m_auth->credentials().hasSignInClient();
}

bool AccountSignInState::hasPublicLinkKey() const
{
    return m_auth && m_auth->credentials().hasPublicLinkKey();
}

bool AccountSignInState::credentialsKnown() const
{
    return !m_auth || m_auth->credentials().isKnown();
}

QString AccountSignInState::credentialsUnknownNote() const
{
    return m_auth ? m_auth->credentials().unknownNote() : QString();
}

void AccountSignInState::startSignIn()
{
    if (m_auth)
        m_auth->startSignIn();
}

void AccountSignInState::cancelPendingSignIn()
{
    if (m_auth)
        m_auth->cancelPendingSignIn();
}

#include "moc_AccountSignInState.cpp"
