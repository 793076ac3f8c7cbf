// The browser sign-in: loopback listener, PKCE and state, the wait raced against
// its time-out, the code exchange and the completion of the account.
#include "accounts/AccountMessages.h"
#include "accounts/AccountSecrets.h"
#include "accounts/AuthManager.h"
#include "accounts/OAuthClientCredentials.h"
#include "accounts/OAuthCodeContinuation.h"
#include "accounts/OAuthWire.h"
#include "accounts/SignInRequest.h"
#include "foundation/concurrency/Sleeper.h"
#include "foundation/concurrency/TaskGroup.h"
#include "foundation/CrashReporter.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/KeychainStore.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"

#include <QCoro/QCoroFuture>

// One browser sign-in: the `loginTask` that startSignIn() keeps and that
// cancelPendingSignIn() stops.
struct AuthManager::SignInAttempt
{
    std::stop_source stop;
    quint64 clientGeneration = 0;

    bool stopped() const { return stop.stop_requested(); }
};

namespace {

PlatformError unreadableReplyError()
{
    PlatformError error;
    error.domain = ErrorDomain::cocoa;
    error.code = 4864; // the system decoder's "data corrupted"
    error.typeName = QStringLiteral("Swift.DecodingError");
    error.caseName = QStringLiteral("dataCorrupted");
    error.description = AccountMessages::unreadableTokenReply;
    return error;
}

void reportLoginFailure(const PlatformError &error)
{
    HandledErrorReporter::report(error, {{QStringLiteral("step"), QStringLiteral("oauth_login")}}, ReportLevel::error);
}

}

void AuthManager::startSignIn()
{
    setLoginError(std::nullopt);
    cancelPendingSignIn();
    auto attempt = std::make_shared<SignInAttempt>();
    attempt->clientGeneration = m_clientGeneration;
    m_signIn = attempt;
    runSignIn(QPointer<AuthManager>(this), attempt);
}

void AuthManager::cancelPendingSignIn()
{
    if (!m_signIn)
        return;
    std::shared_ptr<SignInAttempt> attempt = std::move(m_signIn);
    m_signIn.reset();
    attempt->stop.request_stop();
    // The flow ends the waiting state itself; a sign-in that is replaced right away
    // leaves the waiting state to its successor.
    setLoggingIn(false);
    if (m_listener) {
        m_listener->stop();
        m_listener.reset();
    }
}

quint16 AuthManager::listeningPort() const
{
    return m_listener && m_listener->isListening() ? m_listener->port() : 0;
}

QCoro::Task<void> AuthManager::runSignIn(QPointer<AuthManager> self, std::shared_ptr<SignInAttempt> attempt)
{
    if (!self)
        co_return;
    co_await self->signIn(attempt);
    if (self && self->isCurrent(attempt)) {
        self->setLoggingIn(false);
        self->m_signIn.reset();
    }
}

void AuthManager::failSignIn(const std::shared_ptr<SignInAttempt> &attempt, const QString &message)
{
    if (!attempt->stopped() && isCurrent(attempt))
        setLoginError(message);
}

QCoro::Task<void> AuthManager::signIn(std::shared_ptr<SignInAttempt> attempt)
{
    QPointer<AuthManager> self(this);
    setLoggingIn(true);

    // Only the client in force matters: a build without a default client signs in
    // with the user's own one.
    const AccountSecrets::InForce<OAuthClientCredentials> inForce =
        co_await OAuthClientCredentials::effective(m_services.keychain);
    if (!self || !isCurrent(attempt))
        co_return;
    const OAuthClientCredentials &client = inForce.value;
    if (!client.isComplete()) {
        // A keyring that could not be read may hold the user's own client: entering
        // another one would not help, and could not be saved either.
        if (!inForce.keyringAnswered) {
            failSignIn(attempt, AccountMessages::clientUnreadableInKeyring);
            co_return;
        }
        failSignIn(attempt, AccountMessages::missingClientConfiguration);
        if (!attempt->stopped() && isCurrent(attempt))
            Q_EMIT signInNeedsClient();
        co_return;
    }

    m_listener = LoopbackRedirectListener::bind(m_loopbackOptions, this);
    if (!m_listener) {
        failSignIn(attempt, AccountMessages::signInNotCompleted);
        co_return;
    }
    const QString redirectURI = SignInRequest::redirectURI(m_listener->port());
    const SignInRequest::Secrets secrets = SignInRequest::makeSecrets();
    const QUrl authURL = SignInRequest::authorizationURL(
        GoogleEndpoints::current().authorization,
        {client.clientID, redirectURI,
         SignInRequest::promptValue(m_requiresDriveAuthorizationUpgrade, !m_accounts.isEmpty()), secrets.state,
         secrets.codeChallenge});
    if (!authURL.isValid()) {
        m_listener.reset();
        failSignIn(attempt, AccountMessages::invalidAuthorizationURL);
        co_return;
    }

    // The code wait against the time-out, which counts through system sleep.
    LoopbackRedirectListener *listener = m_listener.get();
    std::vector<Async::TaskGroup<std::optional<OAuthCallback>>::Factory> racers;
    racers.push_back([self, listener, authURL, state = secrets.state](
                         std::stop_token stop) -> QCoro::Task<std::optional<OAuthCallback>> {
        if (!self)
            co_return std::nullopt;
        std::optional<OAuthCallback> callback = co_await self->waitForCode(listener, authURL, state, stop);
        co_return callback;
    });
    racers.push_back([](std::stop_token stop) -> QCoro::Task<std::optional<OAuthCallback>> {
        const bool elapsed = co_await Async::sleepFor(signInTimeout, stop, Async::SleepClock::boot);
        Q_UNUSED(elapsed);
        co_return std::nullopt;
    });
    const auto first =
        co_await Async::whenAny<std::optional<OAuthCallback>>(std::move(racers), attempt->stop.get_token());
    if (!self)
        co_return;
    const std::optional<OAuthCallback> callback = first.value;
    if (isCurrent(attempt) && m_listener.get() == listener) {
        m_listener->stop();
        m_listener.reset();
    }

    if (!callback) {
        failSignIn(attempt, AccountMessages::signInNotCompleted);
        co_return;
    }
    if (callback->state != secrets.state)
        co_return; // a second guard: the listener never hands over another state
    if (callback->kind == OAuthCallback::Kind::denied) {
        failSignIn(attempt, AccountMessages::oauthDenialMessage(callback->error));
        co_return;
    }
    co_await exchangeCode(attempt, callback->code, redirectURI, secrets.codeVerifier);
}

QCoro::Task<std::optional<OAuthCallback>> AuthManager::waitForCode(LoopbackRedirectListener *listener, QUrl authURL,
                                                                   QString expectedState, std::stop_token stop)
{
    auto continuation = std::make_shared<OAuthCodeContinuation>();
    std::stop_callback onStop(stop, [continuation] { continuation->finish(std::nullopt); });
    QPointer<LoopbackRedirectListener> guarded(listener);
    if (!continuation->attachListener([guarded] {
            if (guarded)
                guarded->stop();
        })) {
        listener->stop(); // stopped before it was set up: it never accepts a connection
        co_return std::nullopt;
    }
    listener->serve(expectedState, continuation);
    // The listener is ready: the browser opens once, from the event loop.
    QMetaObject::invokeMethod(
        this,
        [opener = m_openBrowser, authURL, continuation] {
            if (!continuation->isFinished() && opener)
                opener(authURL);
        },
        Qt::QueuedConnection);
    std::optional<OAuthCallback> callback = co_await continuation->wait();
    co_return callback;
}

QCoro::Task<void> AuthManager::exchangeCode(std::shared_ptr<SignInAttempt> attempt, QString code, QString redirectURI,
                                            QString codeVerifier)
{
    QPointer<AuthManager> self(this);
    const QUrl tokenURL = GoogleEndpoints::current().token;
    if (!tokenURL.isValid() || tokenURL.isRelative()) {
        failSignIn(attempt, AccountMessages::invalidTokenURL);
        co_return;
    }
    const OAuthClientCredentials client = (co_await OAuthClientCredentials::effective(m_services.keychain)).value;
    if (!self)
        co_return;
    HttpRequest request;
    request.method = "POST";
    request.url = tokenURL;
    request.idleTimeout = requestTimeout;
    request.decodeContent = true;
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.body = OAuthWire::formURLEncoded({{QStringLiteral("code"), code},
                                              {QStringLiteral("client_id"), client.clientID},
                                              {QStringLiteral("client_secret"), client.clientSecret},
                                              {QStringLiteral("redirect_uri"), redirectURI},
                                              {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                              {QStringLiteral("code_verifier"), codeVerifier}});
    const HttpResult result = co_await m_services.http.send(std::move(request), attempt->stop.get_token());
    if (!self || attempt->stopped())
        co_return; // a cancelled sign-in says nothing, wherever it was stopped
    if (!result.ok()) {
        failSignIn(attempt, AccountMessages::networkErrorPrefix + result.error->message);
        reportLoginFailure(result.error->toPlatformError());
        co_return;
    }
    const int status = result.response.status;
    if (status < 200 || status > 299) {
        if (const auto description = OAuthWire::errorDescription(result.response.body))
            failSignIn(attempt, AccountMessages::loginFailedPrefix + *description);
        else
            failSignIn(attempt, AccountMessages::loginFailedWithStatus(status));
        co_return;
    }
    const std::optional<OAuthWire::TokenResponse> reply = OAuthWire::decodeTokenResponse(result.response.body);
    if (!reply) {
        failSignIn(attempt, AccountMessages::networkErrorPrefix + AccountMessages::unreadableTokenReply);
        reportLoginFailure(unreadableReplyError());
        co_return;
    }
    if (!reply->scope || !OAuthWire::scopeListContains(*reply->scope, SignInRequest::requiredDriveScope)) {
        failSignIn(attempt, AccountMessages::driveScopeNotGranted);
        co_return;
    }
    co_await completeSignIn(attempt, reply->access_token, reply->refresh_token, reply->expires_in);
}

QCoro::Task<void> AuthManager::completeSignIn(std::shared_ptr<SignInAttempt> attempt, QString accessToken,
                                              std::optional<QString> refreshToken, qint64 expiresIn)
{
    QPointer<AuthManager> self(this);
    KeychainStore &keychain = m_services.keychain;
    const QUrl userInfoURL = GoogleEndpoints::current().userInfo;
    if (!userInfoURL.isValid() || userInfoURL.isRelative()) {
        failSignIn(attempt, AccountMessages::invalidProfileURL);
        co_return;
    }
    HttpRequest request;
    request.url = userInfoURL;
    request.idleTimeout = requestTimeout;
    request.decodeContent = true;
    request.headers.set("Authorization", "Bearer " + accessToken.toUtf8());
    const HttpResult result = co_await m_services.http.send(std::move(request), attempt->stop.get_token());
    if (!self || attempt->stopped())
        co_return;
    const std::optional<OAuthWire::UserInfo> info =
        result.ok() ? OAuthWire::decodeUserInfo(result.response.body) : std::nullopt;
    if (!info) {
        failSignIn(attempt, AccountMessages::profileUnavailable);
        co_return;
    }
    Account account;
    account.id = info->email;
    account.email = info->email;
    account.name = info->name.value_or(QString());
    account.photoURL = info->picture ? AccountListJson::parsePhotoURL(*info->picture) : std::nullopt;
    const QString email = account.email;

    if (!refreshToken) {
        const KeychainRead stored = co_await AccountSecrets::readSecret(keychain, AccountSecrets::refreshTokenKey(email));
        if (!self || attempt->stopped())
            co_return;
        if (stored.unavailable()) {
            failSignIn(attempt, AccountMessages::credentialsNotSaved);
            co_return;
        }
        if (!stored.found()) {
            failSignIn(attempt, AccountMessages::noRefreshToken);
            co_return;
        }
        refreshToken = stored.value;
    }

    // Whatever ran for this account before (a refresh with the old grant) must not
    // overwrite or remove what this sign-in stores.
    invalidateAccountWork(email);
    const QString expiry = OAuthWire::expiryText(now() + double(expiresIn));
    QFuture<bool> accessSaved = keychain.savePersisted(accessToken, AccountSecrets::accessTokenKey(email));
    QFuture<bool> refreshSaved = keychain.savePersisted(*refreshToken, AccountSecrets::refreshTokenKey(email));
    QFuture<bool> expirySaved = keychain.savePersisted(expiry, AccountSecrets::expiryKey(email));
    const bool accessOk = co_await accessSaved;
    const bool refreshOk = co_await refreshSaved;
    const bool expiryOk = co_await expirySaved;
    if (!self)
        co_return;
    if (m_clientGeneration != attempt->clientGeneration) {
        // The OAuth client changed while the tokens were stored: the grant is of
        // the old client and could never be refreshed.
        if (indexOfAccountByEmail(m_accounts, email) < 0)
            keychain.deleteTokens(email);
        co_return;
    }
    if (!accessOk || !refreshOk || !expiryOk) {
        failSignIn(attempt, AccountMessages::credentialsNotSaved);
        co_return;
    }

    QList<Account> accounts = m_accounts;
    bool replaced = false;
    for (Account &listed : accounts) {
        if (listed.id == account.id) {
            listed = account;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        accounts.append(account);
    setAccounts(std::move(accounts));
    saveAccounts();
    setSignedIn(true);
    m_services.defaults.setString(SettingKeys::oauthScopeVersion, scopeVersion);
    setRequiresDriveAuthorizationUpgrade(false);
    switchAccount(account);
    m_services.reporter.addBreadcrumb(
        {ReportLevel::info, QStringLiteral("auth"), HandledErrorReporter::redact(QStringLiteral("User logged in")), {}, {}});
}
