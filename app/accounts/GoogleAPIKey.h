#pragma once

#include "accounts/AccountSecrets.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>


// The Google API key that public Drive links are read with while nobody is
// signed in: the user's own key when one is stored in the keyring, else the key
// of the application's configuration (AppConfig "GoogleAPIKey"), which a build
// may lack. Like the own OAuth client, nothing is cached here: each lookup reads
// the keyring (through the store's memory cache), so a change holds at the next
// request. No record and no log ever holds the key.
namespace GoogleAPIKey {

// The text trimmed of white space and line breaks at both ends, when what is left
// can be a key: 1 to 200 characters, each a letter, a digit, "-" or "_" (the
// alphabet of Google's keys, which also keeps the query it is put in intact).
std::optional<QString> validated(const QString &text);

// The stored own key, when it passes validated(), with whether the keyring
// answered the read.
QCoro::Task<AccountSecrets::StoredValue<QString>> readStoredCustom(KeychainStore &keychain);

// The key a request must use, when there is one: the stored own key, else the
// configured one; with whether the keyring could be read, for the text that
// says why there is none.
using InForce = AccountSecrets::InForce<std::optional<QString>>;
QCoro::Task<InForce> effective(KeychainStore &keychain);

// Stores the validated key (false when it is not valid or the keyring refused it;
// the previous key then stays), or, with nothing, deletes the stored one (true
// when it is gone, also when there was none).
QCoro::Task<bool> storeCustom(KeychainStore &keychain, std::optional<QString> key);

}
