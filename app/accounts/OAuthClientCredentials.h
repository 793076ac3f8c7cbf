#pragma once

#include "accounts/AccountSecrets.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

// The Google OAuth client that every OAuth request names: the user's own client
// when one is stored in the keyring, else the default client of the application's
// configuration (AppConfig "GoogleClientID" / "GoogleClientSecret"), which a build
// may lack entirely. The two keyring items mean something only together and only
// when they pass validated(); anything else reads as "no own client".
//
// Nothing is cached here: each lookup reads the keyring (through the store's
// memory cache), so a change takes effect at the next OAuth request. Writing a new
// pair, and signing everybody out after any change of client, is AuthManager's
// applyCustomCredentials().
struct OAuthClientCredentials
{
    QString clientID;
    QString clientSecret;

    bool operator==(const OAuthClientCredentials &) const = default;

    // Both texts trimmed of white space and line breaks at both ends; the id must
    // end with ".apps.googleusercontent.com" (case-sensitive) with at least one
    // character before it, and the secret must not be empty. Nothing when not.
    static std::optional<OAuthClientCredentials> validated(const QString &clientID, const QString &clientSecret);

    // The stored own client, when both items exist and pass validated(), with
    // whether the keyring answered the reads. A stop (its caller went away) ends
    // it before a further read, answered as not read.
    static QCoro::Task<AccountSecrets::StoredValue<OAuthClientCredentials>>
    readStoredCustom(KeychainStore &keychain, std::stop_token stop = {});
    // The same where a keyring that cannot be read counts as nothing stored.
    static QCoro::Task<std::optional<OAuthClientCredentials>> storedCustom(KeychainStore &keychain);
    static QCoro::Task<bool> hasStoredCustom(KeychainStore &keychain);

    // The client a request must use: the stored own pair unchanged, else the
    // configured default, each missing value as the empty text. Never mixes a
    // stored value with a default one. Says whether the keyring could be read,
    // for the text of a sign-in that has no complete client.
    static QCoro::Task<AccountSecrets::InForce<OAuthClientCredentials>> effective(KeychainStore &keychain);

    // Deletes both items (the second also when the first fails). True when both
    // are gone; on a failure the previous valid pair, if any, is written back and
    // the answer is false. Signs nobody out.
    static QCoro::Task<bool> clearStoredCustom(KeychainStore &keychain);

    // The suffix every Google OAuth client id ends with.
    static inline const QString clientIDSuffix = QStringLiteral(".apps.googleusercontent.com");

    // Whether a usable client is in force: both values non-empty.
    bool isComplete() const { return !clientID.isEmpty() && !clientSecret.isEmpty(); }
};
