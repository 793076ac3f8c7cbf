#pragma once

#include <QString>

// The store of secrets behind KeychainStore: one secret text per key. Reads tell
// three outcomes apart, because a locked or unreachable keyring must never pass
// for "no such secret" (that would sign people out and delete their tokens).
// Calls may block; KeychainStore makes them on its own queue only.
enum class SecretStatus {
    success,
    notFound,
    unavailable, // no keyring service, or the keyring is locked
    failed,      // the keyring answered with an error
};

struct SecretResult {
    SecretStatus status = SecretStatus::success;
    int code = 0;    // the keyring's own error code, for reports
    QString value;   // reads only
};

class SecretBackend {
public:
    virtual ~SecretBackend() = default;

    virtual SecretResult read(const QString &key) = 0;
    // Adds the secret or replaces the one stored under `key`.
    virtual SecretResult write(const QString &key, const QString &value) = 0;
    // Removes the secret; a key that does not exist is notFound, not a failure.
    virtual SecretResult remove(const QString &key) = 0;
};
