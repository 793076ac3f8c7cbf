#pragma once

#include "foundation/KeychainStore.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The keyring items of this subsystem and the one place that reads them.
//
// Every read of an account's tokens, of the own OAuth client and of the own API
// key goes through readSecret(), which the main thread awaits: a cache hit
// answers at once, a miss is read on the store's own thread, so a keyring that
// is slow or has hung never holds the main thread (nor the first frame) back.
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

// A stored value as far as the keyring could tell. When it could not be read
// (locked, absent, failing) `keyringAnswered` is false and the empty `value`
// does not mean that nothing is stored.
template <typename T>
struct StoredValue {
    std::optional<T> value;
    bool keyringAnswered = true;
};

// The credential a request must use: the user's own from the keyring, else the
// configured one. When the keyring could not be read, `keyringAnswered` is false
// and a missing or incomplete `value` does not mean that the user has none: a
// text must then say that the keyring could not be read, not that it is missing.
template <typename T>
struct InForce {
    T value;
    bool keyringAnswered = true;
};

}
