#pragma once

#include "foundation/KeychainStore.h"

#include <QString>

#include <QCoro/QCoroTask>

// The keyring items of this subsystem and the one place that reads them.
//
// Every read of an account's tokens or of the own OAuth client goes through
// readSecret(), which the main thread awaits. Today it asks KeychainStore
// synchronously (a cache hit costs nothing; a miss waits for the keyring);
// when the store offers an awaitable read, only readSecret() changes.
namespace AccountSecrets {

// Per account, named by the e-mail exactly as the account stores it.
QString accessTokenKey(const QString &email);  // "<email>.access_token"
QString refreshTokenKey(const QString &email); // "<email>.refresh_token"
QString expiryKey(const QString &email);       // "<email>.token_expiry"

// The user's own OAuth client.
inline const QString customClientIDKey = QStringLiteral("kovi.google.custom.client_id");
inline const QString customClientSecretKey = QStringLiteral("kovi.google.custom.client_secret");
// The user's own Google API key, for public Drive links read without an account.
inline const QString customAPIKeyKey = QStringLiteral("kovi.google.custom.api_key");

QCoro::Task<KeychainRead> readSecret(KeychainStore &keychain, QString key);

}
