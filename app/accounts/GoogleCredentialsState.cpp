#include "accounts/GoogleCredentialsState.h"

#include "accounts/GoogleAPIKey.h"
#include "accounts/OAuthClientCredentials.h"
#include "foundation/AppConfig.h"

namespace {

bool configuredDefaultClient()
{
    return AppConfig::string(AppConfig::googleClientIDKey) && AppConfig::string(AppConfig::googleClientSecretKey);
}

}

GoogleCredentialsState::GoogleCredentialsState(KeychainStore &keychain, QObject *parent)
    : QObject(parent)
    , m_keychain(keychain)
{
    readConfiguration();
}

void GoogleCredentialsState::readConfiguration()
{
    const bool defaultClient = configuredDefaultClient();
    const bool configuredKey = AppConfig::string(AppConfig::googleAPIKeyKey).has_value();
    set(defaultClient, configuredKey, defaultClient, false);
}

QCoro::Task<void> GoogleCredentialsState::refresh()
{
    QPointer<GoogleCredentialsState> self(this);
    KeychainStore &keychain = m_keychain;
    const OAuthClientCredentials client = co_await OAuthClientCredentials::effective(keychain);
    const std::optional<QString> ownKey = co_await GoogleAPIKey::storedCustom(keychain);
    const std::optional<QString> key = ownKey ? ownKey : AppConfig::string(AppConfig::googleAPIKeyKey);
    if (!self)
        co_return;
    self->set(client.isComplete(), key.has_value(), configuredDefaultClient(), ownKey.has_value());
}

void GoogleCredentialsState::reload()
{
    refresh();
}

QCoro::Task<bool> GoogleCredentialsState::applyOwnAPIKey(std::optional<QString> key)
{
    QPointer<GoogleCredentialsState> self(this);
    const bool applied = co_await GoogleAPIKey::storeCustom(m_keychain, std::move(key));
    if (self)
        co_await self->refresh();
    co_return applied;
}

void GoogleCredentialsState::set(bool signInClient, bool publicLinkKey, bool defaultClient, bool ownAPIKey)
{
    if (m_hasSignInClient == signInClient && m_hasPublicLinkKey == publicLinkKey
        && m_hasDefaultClient == defaultClient && m_usesOwnAPIKey == ownAPIKey)
        return;
    m_hasSignInClient = signInClient;
    m_hasPublicLinkKey = publicLinkKey;
    m_hasDefaultClient = defaultClient;
    m_usesOwnAPIKey = ownAPIKey;
    Q_EMIT changed();
}

#include "moc_GoogleCredentialsState.cpp"
