#pragma once

#include "accounts/AccessTokenProvider.h"
#include "accounts/Account.h"
#include "accounts/GoogleCredentialsState.h"
#include "accounts/LoopbackRedirectListener.h"
#include "accounts/OAuthCallback.h"
#include "foundation/concurrency/SingleFlight.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class CrashReporter;
class DriveAccountReset;
class HttpSession;
class KeychainStore;
class UserDefaults;

// The one account manager: the signed-in Google accounts and the current one,
// the browser sign-in, the access tokens every Drive request carries, the Drive
// re-authorisation flag and the change of OAuth client. It lives on the main
// thread; views bind its properties, the Drive-facing parts ask it for tokens
// (AccessTokenProvider).
//
// What callers may rely on:
// - Tokens: a stored token is used while its expiry lies more than 60 s ahead;
//   otherwise one refresh per account serves every caller meanwhile. A refresh
//   whose account was removed or signed out while it ran stores nothing. Only a
//   refresh token that Google rejects ("invalid_grant") or a definite absence of
//   one removes an account; a locked or missing keyring never does.
// - Account changes reach the Drive side through DriveAccountReset. Removing an
//   account leaves its transfers alone; they can get no token until it signs in
//   again.
// - A change of OAuth client signs every account out and ends a sign-in that
//   runs, because a grant of one client is not valid for another.
// - Sign-in failures end as one Portuguese text in `loginError`; nothing throws.
//   A sign-in without any OAuth client also signals signInNeedsClient(), so
//   that the window can lead the user to where a client is entered; when the
//   keyring could not be read it only says so, since the user's own client may
//   be stored there.
class AuthManager : public QObject, public AccessTokenProvider
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application has one account manager.")
    Q_PROPERTY(QVariantList accounts READ accountsForViews NOTIFY accountsChanged)
    Q_PROPERTY(QVariantMap currentAccount READ currentAccountForViews NOTIFY currentAccountChanged)
    Q_PROPERTY(QString currentEmail READ currentEmailText NOTIFY currentAccountChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(QString loginError READ loginErrorText NOTIFY loginErrorChanged)
    Q_PROPERTY(bool isLoggingIn READ isLoggingIn NOTIFY isLoggingInChanged)
    Q_PROPERTY(bool requiresDriveAuthorizationUpgrade READ requiresDriveAuthorizationUpgrade NOTIFY
                   requiresDriveAuthorizationUpgradeChanged)
    Q_PROPERTY(bool needsDriveAuthorizationUpgrade READ needsDriveAuthorizationUpgrade NOTIFY
                   requiresDriveAuthorizationUpgradeChanged)
    Q_PROPERTY(GoogleCredentialsState *credentials READ credentialsForViews CONSTANT)

public:
    struct Services
    {
        KeychainStore &keychain;
        UserDefaults &defaults;
        HttpSession &http;
        CrashReporter &reporter;
    };

    // The stored scope version that stands for a grant of full Drive access.
    static inline const QString scopeVersion = QStringLiteral("drive-full-v1");
    static constexpr std::chrono::seconds expiryMargin{60};
    static constexpr std::chrono::seconds requestTimeout{60};
    static constexpr int refreshAttempts = 3;
    static constexpr std::chrono::seconds signInTimeout{300};

    static AuthManager &shared();

    explicit AuthManager(Services services, QObject *parent = nullptr);
    ~AuthManager() override;

    // Published state.
    const QList<Account> &accounts() const { return m_accounts; }
    const std::optional<Account> &currentAccount() const { return m_currentAccount; }
    std::optional<QString> currentEmail() const;
    bool isSignedIn() const { return m_isSignedIn; }
    const std::optional<QString> &loginError() const { return m_loginError; }
    bool isLoggingIn() const { return m_isLoggingIn; }
    bool requiresDriveAuthorizationUpgrade() const { return m_requiresDriveAuthorizationUpgrade; }

    // Drive re-authorisation (download-only while true).
    bool needsDriveAuthorizationUpgrade() const;
    void refreshDriveAuthorizationRequirement();

    // Sign-in: clears the error, ends a sign-in that runs and starts a new one.
    Q_INVOKABLE void startSignIn();
    // Ends the running sign-in, if any; what it then publishes is the flow's.
    Q_INVOKABLE void cancelPendingSignIn();
    // Whether a sign-in started here has not ended yet (the running `loginTask`).
    bool hasPendingSignIn() const { return m_signIn != nullptr; }

    void switchAccount(Account account); // by value: callers often pass an element of accounts()
    void removeAccount(Account account);
    // The first account whose e-mail matches ignoring case; nothing without one.
    void removeAccount(const QString &email);
    Q_INVOKABLE void switchToAccount(const QString &accountId);
    Q_INVOKABLE void removeAccountWithId(const QString &accountId);
    Q_INVOKABLE void signOutAll();

    // Stores (both given) or clears (either missing) the user's own OAuth client
    // and, when that succeeds, signs everybody out and clears the sign-in error.
    // True on success. `credentials` follows either way.
    QCoro::Task<bool> applyCustomCredentials(std::optional<QString> clientID, std::optional<QString> clientSecret);

    // Which OAuth client and API key are in force.
    GoogleCredentialsState &credentials() { return m_credentials; }

    // AccessTokenProvider.
    QCoro::Task<std::optional<QString>> validAccessToken(QString email, bool forceRefresh,
                                                         std::stop_token stop = {}) override;
    QCoro::Task<std::optional<QString>> validAccessToken(bool forceRefresh, std::stop_token stop = {}) override;
    // The stored expiry of the account's access token, seconds since 1970.
    QCoro::Task<std::optional<double>> tokenExpiry(QString email);

    // The crash reporter's user for an account: the first 12 bytes of SHA-256 of
    // the lower-cased e-mail, in lower-case hex. The e-mail never reaches it.
    static QString reporterUserId(const QString &email);

    // Wiring done once by the application (and by tests).
    void setDriveAccountReset(DriveAccountReset *reset) { m_driveReset = reset; }
    // How the authorisation page is opened; the default hands it to the desktop
    // (xdg-open).
    void setBrowserOpener(std::function<void(const QUrl &)> opener);
    void setLoopbackOptions(LoopbackRedirectListener::Options options) { m_loopbackOptions = std::move(options); }
    // Seconds since 1970 for token expiries; the system clock unless a test sets one.
    void setWallClock(std::function<double()> clock) { m_wallClock = std::move(clock); }
    // The port the running sign-in listens on; 0 when none.
    quint16 listeningPort() const;

    KeychainStore &keychain() const { return m_services.keychain; }

Q_SIGNALS:
    void accountsChanged();
    void currentAccountChanged();
    void isSignedInChanged();
    void loginErrorChanged();
    void isLoggingInChanged();
    void requiresDriveAuthorizationUpgradeChanged();
    // A sign-in found no OAuth client to sign in with (neither the user's own in a
    // keyring that answered, nor a default one); `loginError` says so too.
    void signInNeedsClient();

private:
    struct SignInAttempt;

    // Accounts.
    void loadAccounts();
    void saveAccounts();
    void setCrashReporterUser(const Account &account);
    void runDriveReset(bool reload);
    void signEverybodyOut();
    // The keyring part of applyCustomCredentials: the pair stored, or cleared,
    // with the previous state written back on a failure.
    QCoro::Task<bool> storeCustomCredentials(std::optional<QString> clientID, std::optional<QString> clientSecret);
    void forgetAccountSecrets(const QString &email);
    std::optional<Account> accountWithId(const QString &id) const;

    // Tokens.
    QCoro::Task<std::optional<QString>> refreshAccessToken(QString email, std::stop_token stop);
    QCoro::Task<std::optional<QString>> sendRefresh(QString email, QString refreshToken, std::stop_token stop);
    quint64 accountEpoch(const QString &email) const;
    void invalidateAccountWork(const QString &email);
    std::stop_token accountStopToken(const QString &email);
    double now() const;

    // Sign-in.
    static QCoro::Task<void> runSignIn(QPointer<AuthManager> self, std::shared_ptr<SignInAttempt> attempt);
    QCoro::Task<void> signIn(std::shared_ptr<SignInAttempt> attempt);
    QCoro::Task<std::optional<OAuthCallback>> waitForCode(LoopbackRedirectListener *listener, QUrl authURL,
                                                          QString expectedState, std::stop_token stop);
    QCoro::Task<void> exchangeCode(std::shared_ptr<SignInAttempt> attempt, QString code, QString redirectURI,
                                   QString codeVerifier);
    QCoro::Task<void> completeSignIn(std::shared_ptr<SignInAttempt> attempt, QString accessToken,
                                     std::optional<QString> refreshToken, qint64 expiresIn);
    // Publishes a failure of the attempt unless it was stopped or replaced.
    void failSignIn(const std::shared_ptr<SignInAttempt> &attempt, const QString &message);
    bool isCurrent(const std::shared_ptr<SignInAttempt> &attempt) const { return m_signIn == attempt; }

    // Published setters.
    void setAccounts(QList<Account> accounts);
    void setCurrentAccount(std::optional<Account> account);
    void setSignedIn(bool signedIn);
    void setLoginError(std::optional<QString> error);
    void setLoggingIn(bool loggingIn);
    void setRequiresDriveAuthorizationUpgrade(bool required);

    // For views.
    QVariantList accountsForViews() const;
    QVariantMap currentAccountForViews() const;
    QString currentEmailText() const { return currentEmail().value_or(QString()); }
    QString loginErrorText() const { return m_loginError.value_or(QString()); }
    GoogleCredentialsState *credentialsForViews() { return &m_credentials; }

    Services m_services;
    QList<Account> m_accounts;
    std::optional<Account> m_currentAccount;
    bool m_isSignedIn = false;
    std::optional<QString> m_loginError;
    bool m_isLoggingIn = false;
    bool m_requiresDriveAuthorizationUpgrade = false;
    GoogleCredentialsState m_credentials;

    // One refresh per e-mail text; it goes on when its callers leave, because
    // cutting it off between Google's answer and the save would lose the tokens.
    Async::SingleFlight<QString, std::optional<QString>> m_refreshes{
        Async::SingleFlight<QString, std::optional<QString>>::WhenAbandoned::keepRunning};
    // Per account, by its e-mail exactly (two accounts may differ only in letter
    // case): bumped, and its stop source stopped, whenever the account is removed,
    // signed out or signed in again, so that work begun before cannot store
    // anything for it.
    QHash<QString, quint64> m_accountEpochs;
    QHash<QString, std::shared_ptr<std::stop_source>> m_accountStops;
    // Bumped by every change of OAuth client.
    quint64 m_clientGeneration = 0;

    std::shared_ptr<SignInAttempt> m_signIn; // the running `loginTask`
    std::unique_ptr<LoopbackRedirectListener> m_listener;
    LoopbackRedirectListener::Options m_loopbackOptions;
    std::function<void(const QUrl &)> m_openBrowser;
    std::function<double()> m_wallClock;
    DriveAccountReset *m_driveReset = nullptr;
    std::stop_source m_lifetime;
};
