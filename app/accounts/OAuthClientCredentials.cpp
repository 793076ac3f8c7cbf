#include "accounts/OAuthClientCredentials.h"

#include "accounts/AccountSecrets.h"
#include "foundation/AppConfig.h"
#include "foundation/KeychainStore.h"

#include <QCoro/QCoroFuture>

std::optional<OAuthClientCredentials> OAuthClientCredentials::validated(const QString &clientID,
                                                                        const QString &clientSecret)
{
    const QString id = clientID.trimmed();
    const QString secret = clientSecret.trimmed();
    if (!id.endsWith(clientIDSuffix) || id.size() <= clientIDSuffix.size())
        return std::nullopt;
    if (secret.isEmpty())
        return std::nullopt;
    return OAuthClientCredentials{id, secret};
}

QCoro::Task<AccountSecrets::StoredValue<OAuthClientCredentials>>
OAuthClientCredentials::readStoredCustom(KeychainStore &keychain, std::stop_token stop)
{
    using Stored = AccountSecrets::StoredValue<OAuthClientCredentials>;
    const KeychainRead id = co_await AccountSecrets::readSecret(keychain, AccountSecrets::customClientIDKey);
    if (stop.stop_requested())
        co_return Stored{std::nullopt, false};
    if (!id.found())
        co_return Stored{std::nullopt, !id.unavailable()};
    const KeychainRead secret = co_await AccountSecrets::readSecret(keychain, AccountSecrets::customClientSecretKey);
    if (!secret.found())
        co_return Stored{std::nullopt, !secret.unavailable()};
    co_return Stored{validated(id.value, secret.value), true};
}

QCoro::Task<std::optional<OAuthClientCredentials>> OAuthClientCredentials::storedCustom(KeychainStore &keychain)
{
    const AccountSecrets::StoredValue<OAuthClientCredentials> stored = co_await readStoredCustom(keychain);
    co_return stored.value;
}

QCoro::Task<bool> OAuthClientCredentials::hasStoredCustom(KeychainStore &keychain)
{
    const std::optional<OAuthClientCredentials> stored = co_await storedCustom(keychain);
    co_return stored.has_value();
}

QCoro::Task<AccountSecrets::InForce<OAuthClientCredentials>> OAuthClientCredentials::effective(KeychainStore &keychain)
{
    const AccountSecrets::StoredValue<OAuthClientCredentials> stored = co_await readStoredCustom(keychain);
    if (stored.value)
        co_return {*stored.value, true};
    co_return {OAuthClientCredentials{AppConfig::string(AppConfig::googleClientIDKey).value_or(QString()),
                                      AppConfig::string(AppConfig::googleClientSecretKey).value_or(QString())},
               stored.keyringAnswered};
}

QCoro::Task<bool> OAuthClientCredentials::clearStoredCustom(KeychainStore &keychain)
{
    const std::optional<OAuthClientCredentials> previous = co_await storedCustom(keychain);
    // Both deletions are queued before either is awaited, so the second runs
    // whatever the first gives.
    QFuture<bool> idGone = keychain.deletePersisted(AccountSecrets::customClientIDKey);
    QFuture<bool> secretGone = keychain.deletePersisted(AccountSecrets::customClientSecretKey);
    const bool idDeleted = co_await idGone;
    const bool secretDeleted = co_await secretGone;
    if (idDeleted && secretDeleted)
        co_return true;
    if (previous) {
        QFuture<bool> idBack = keychain.savePersisted(previous->clientID, AccountSecrets::customClientIDKey);
        QFuture<bool> secretBack = keychain.savePersisted(previous->clientSecret, AccountSecrets::customClientSecretKey);
        co_await idBack;
        co_await secretBack;
    }
    co_return false;
}
