// Access tokens and their refresh: the half of AuthManager that every Drive
// request goes through.
#include "accounts/AccountMessages.h"
#include "accounts/AccountSecrets.h"
#include "accounts/AuthManager.h"
#include "accounts/OAuthClientCredentials.h"
#include "accounts/OAuthWire.h"
#include "foundation/KeychainStore.h"
#include "foundation/concurrency/Sleeper.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"

#include <QCoro/QCoroFuture>

namespace {

// Called only from the main thread, which owns every stop source given to it.
struct LinkedStop
{
    LinkedStop(std::stop_token first, std::stop_token second)
        : m_first(first, [this] { m_source.request_stop(); })
        , m_second(second, [this] { m_source.request_stop(); })
    {
    }
    std::stop_token token() const { return m_source.get_token(); }

private:
    std::stop_source m_source;
    std::stop_callback<std::function<void()>> m_first;
    std::stop_callback<std::function<void()>> m_second;
};

}

QCoro::Task<std::optional<QString>> AuthManager::validAccessToken(bool forceRefresh, std::stop_token stop)
{
    const std::optional<QString> email = currentEmail();
    if (!email)
        co_return std::nullopt;
    std::optional<QString> token = co_await validAccessToken(*email, forceRefresh, std::move(stop));
    co_return token;
}

QCoro::Task<std::optional<QString>> AuthManager::validAccessToken(QString email, bool forceRefresh,
                                                                  std::stop_token stop)
{
    QPointer<AuthManager> self(this);
    const qsizetype index = indexOfAccountByEmail(m_accounts, email);
    if (index < 0)
        co_return std::nullopt;
    // Callers pass the account's own e-mail; one that differs in letter case still
    // means that account when no account has it exactly, and the items, the
    // shared refresh and its cancellation are all keyed by the account's text.
    email = m_accounts.at(index).email;

    if (!forceRefresh) {
        const std::optional<double> expiry = co_await tokenExpiry(email);
        if (!self)
            co_return std::nullopt;
        if (expiry && *expiry > now() + double(expiryMargin.count())) {
            const KeychainRead stored =
                co_await AccountSecrets::readSecret(m_services.keychain, AccountSecrets::accessTokenKey(email));
            if (!self)
                co_return std::nullopt;
            if (stored.found())
                co_return stored.value;
        }
    }

    // Joined by every caller of this e-mail text while it runs.
    auto start = [self, email](std::stop_token flightStop) -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        std::optional<QString> token = co_await self->refreshAccessToken(email, flightStop);
        co_return token;
    };
    std::optional<std::optional<QString>> shared = co_await m_refreshes.run(email, std::move(start), std::move(stop));
    if (!shared)
        co_return std::nullopt;
    co_return *shared;
}

QCoro::Task<std::optional<double>> AuthManager::tokenExpiry(QString email)
{
    const KeychainRead stored = co_await AccountSecrets::readSecret(m_services.keychain, AccountSecrets::expiryKey(email));
    if (!stored.found())
        co_return std::nullopt;
    co_return OAuthWire::parseExpiryText(stored.value);
}

quint64 AuthManager::accountEpoch(const QString &email) const
{
    return m_accountEpochs.value(email, 0);
}

void AuthManager::invalidateAccountWork(const QString &email)
{
    ++m_accountEpochs[email];
    if (const auto stop = m_accountStops.take(email))
        stop->request_stop();
}

std::stop_token AuthManager::accountStopToken(const QString &email)
{
    std::shared_ptr<std::stop_source> &stop = m_accountStops[email];
    if (!stop)
        stop = std::make_shared<std::stop_source>();
    return stop->get_token();
}

QCoro::Task<std::optional<QString>> AuthManager::refreshAccessToken(QString email, std::stop_token flightStop)
{
    QPointer<AuthManager> self(this);
    const quint64 epoch = accountEpoch(email);
    const KeychainRead refreshToken =
        co_await AccountSecrets::readSecret(m_services.keychain, AccountSecrets::refreshTokenKey(email));
    if (!self || accountEpoch(email) != epoch)
        co_return std::nullopt;
    if (refreshToken.notFound()) {
        removeAccount(email);
        co_return std::nullopt;
    }
    if (!refreshToken.found())
        co_return std::nullopt; // the keyring is locked or missing: change nothing

    // Stopped when the flight is, and when the account goes while it runs.
    LinkedStop stop(flightStop, accountStopToken(email));
    std::optional<QString> token = co_await sendRefresh(email, refreshToken.value, stop.token());
    co_return token;
}

QCoro::Task<std::optional<QString>> AuthManager::sendRefresh(QString email, QString refreshToken,
                                                             std::stop_token stop)
{
    QPointer<AuthManager> self(this);
    const quint64 epoch = accountEpoch(email);
    HttpSession &http = m_services.http;
    KeychainStore &keychain = m_services.keychain;

    const OAuthClientCredentials client = (co_await OAuthClientCredentials::effective(keychain)).value;
    HttpRequest request;
    request.method = "POST";
    request.url = GoogleEndpoints::current().token;
    request.idleTimeout = requestTimeout;
    request.decodeContent = true;
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.body = OAuthWire::formURLEncoded({{QStringLiteral("refresh_token"), refreshToken},
                                              {QStringLiteral("client_id"), client.clientID},
                                              {QStringLiteral("client_secret"), client.clientSecret},
                                              {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});

    std::optional<OAuthWire::TokenResponse> reply;
    for (int attempt = 1; attempt <= refreshAttempts && !reply; ++attempt) {
        const HttpResult result = co_await http.send(request, stop);
        if (!self || stop.stop_requested() || accountEpoch(email) != epoch)
            co_return std::nullopt;
        if (result.ok()) {
            const int status = result.response.status;
            if (status == 400 || status == 401) {
                const auto refusal = OAuthWire::decodeOAuthError(result.response.body);
                if (refusal && refusal->error == QLatin1String("invalid_grant")) {
                    removeAccount(email);
                    co_return std::nullopt;
                }
            }
            reply = OAuthWire::decodeTokenResponse(result.response.body);
        }
        if (!reply && attempt < refreshAttempts) {
            const bool waited = co_await Async::sleepFor(std::chrono::seconds(attempt), stop);
            Q_UNUSED(waited); // a stopped wait counts as finished; the stop is checked above
            if (!self || stop.stop_requested())
                co_return std::nullopt;
        }
    }
    if (!reply)
        co_return std::nullopt;

    // Stored only for an account that is still listed and was not removed or
    // signed out meanwhile; the three saves are queued together, so a removal can
    // only come after all of them and deletes what they wrote.
    if (accountEpoch(email) != epoch || indexOfAccountByEmail(m_accounts, email) < 0)
        co_return std::nullopt;
    const QString expiry = OAuthWire::expiryText(now() + double(reply->expires_in));
    QFuture<bool> accessSaved = keychain.savePersisted(reply->access_token, AccountSecrets::accessTokenKey(email));
    QFuture<bool> expirySaved = keychain.savePersisted(expiry, AccountSecrets::expiryKey(email));
    std::optional<QFuture<bool>> refreshSaved;
    if (reply->refresh_token)
        refreshSaved = keychain.savePersisted(*reply->refresh_token, AccountSecrets::refreshTokenKey(email));
    bool allSaved = co_await accessSaved;
    const bool expiryOk = co_await expirySaved;
    allSaved = allSaved && expiryOk;
    if (refreshSaved) {
        const bool refreshOk = co_await *refreshSaved;
        allSaved = allSaved && refreshOk;
    }
    if (!self)
        co_return std::nullopt;
    if (!allSaved) {
        setLoginError(AccountMessages::credentialsNotSaved);
        co_return std::nullopt;
    }
    if (accountEpoch(email) != epoch)
        co_return std::nullopt;
    co_return reply->access_token;
}
