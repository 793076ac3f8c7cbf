#pragma once

#include "shell/services/SignInState.h"

#include <QPointer>

class AuthManager;

// The shell's view of the account manager: what decides the root screen and
// drives the Drive permission prompt, read from AuthManager and followed as it
// publishes. Sign-in and its cancellation go straight to the manager.
class AccountSignInState final : public SignInState {
    Q_OBJECT
public:
    explicit AccountSignInState(AuthManager &auth, QObject *parent = nullptr);

    bool isSignedIn() const override;
    bool requiresDriveAuthorizationUpgrade() const override;
    bool isLoggingIn() const override;
    QString loginError() const override;
    QStringList accountEmails() const override;
    bool hasSignInClient() const override;
    bool hasPublicLinkKey() const override;
    bool credentialsKnown() const override;
    QString credentialsUnknownNote() const override;
    void startSignIn() override;
    void cancelPendingSignIn() override;

private:
    QPointer<AuthManager> m_auth;
};
