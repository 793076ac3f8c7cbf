#include "accounts/AccountSecrets.h"

namespace AccountSecrets {

QString accessTokenKey(const QString &email)
{
    return email + QStringLiteral(".access_token");
}

QString refreshTokenKey(const QString &email)
{
    return email + QStringLiteral(".refresh_token");
}

QString expiryKey(const QString &email)
{
    return email + QStringLiteral(".token_expiry");
}

QCoro::Task<KeychainRead> readSecret(KeychainStore &keychain, QString key)
{
    KeychainRead read = co_await keychain.readAsync(std::move(key));
    co_return read;
}

}
