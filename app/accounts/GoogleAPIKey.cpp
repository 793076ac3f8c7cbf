#include "accounts/GoogleAPIKey.h"

#include "accounts/AccountSecrets.h"
#include "foundation/AppConfig.h"
#include "foundation/KeychainStore.h"

#include <QCoro/QCoroFuture>

namespace GoogleAPIKey {

namespace {

constexpr qsizetype longestKey = 200;

bool isKeyCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
}

}

std::optional<QString> validated(const QString &text)
{
    const QString key = text.trimmed();
    if (key.isEmpty() || key.size() > longestKey)
        return std::nullopt;
    for (const QChar c : key) {
        if (!isKeyCharacter(c))
            return std::nullopt;
    }
    return key;
}

QCoro::Task<AccountSecrets::StoredValue<QString>> readStoredCustom(KeychainStore &keychain)
{
    using Stored = AccountSecrets::StoredValue<QString>;
    const KeychainRead stored = co_await AccountSecrets::readSecret(keychain, AccountSecrets::customAPIKeyKey);
    if (!stored.found())
        co_return Stored{std::nullopt, !stored.unavailable()};
    co_return Stored{validated(stored.value), true};
}

QCoro::Task<InForce> effective(KeychainStore &keychain)
{
    const AccountSecrets::StoredValue<QString> own = co_await readStoredCustom(keychain);
    if (own.value)
        co_return InForce{own.value, true};
    co_return InForce{AppConfig::string(AppConfig::googleAPIKeyKey), own.keyringAnswered};
}

QCoro::Task<bool> storeCustom(KeychainStore &keychain, std::optional<QString> key)
{
    if (!key)
        co_return co_await keychain.deletePersisted(AccountSecrets::customAPIKeyKey);
    const std::optional<QString> valid = validated(*key);
    if (!valid)
        co_return false;
    co_return co_await keychain.savePersisted(*valid, AccountSecrets::customAPIKeyKey);
}

}
