#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class KeychainStore;

// Which Google credentials this copy has in force, for every text that would
// otherwise promise what cannot work: an OAuth client for signing in (the
// user's own, else the configured default) and an API key for public Drive
// links read without an account (likewise). The answers start from the
// configuration alone and are read again with the keyring at once, after every
// change made through the account manager or the credentials card, and whenever
// a view asks (reload). Main thread only.
class GoogleCredentialsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The account manager holds the one credentials state.")
    Q_PROPERTY(bool hasSignInClient READ hasSignInClient NOTIFY changed)
    Q_PROPERTY(bool hasPublicLinkKey READ hasPublicLinkKey NOTIFY changed)
    Q_PROPERTY(bool hasDefaultClient READ hasDefaultClient NOTIFY changed)
    Q_PROPERTY(bool usesOwnAPIKey READ usesOwnAPIKey NOTIFY changed)

public:
    explicit GoogleCredentialsState(KeychainStore &keychain, QObject *parent = nullptr);

    bool hasSignInClient() const { return m_hasSignInClient; }
    bool hasPublicLinkKey() const { return m_hasPublicLinkKey; }
    // The configuration names a complete client of the application's own.
    bool hasDefaultClient() const { return m_hasDefaultClient; }
    // The key in force is the user's own, from the keyring.
    bool usesOwnAPIKey() const { return m_usesOwnAPIKey; }

    // Reads the configuration and the keyring again; `changed` when any answer moved.
    QCoro::Task<void> refresh();
    Q_INVOKABLE void reload();

    // Stores the user's own API key (validated), or removes it with nothing, then
    // reads everything again. True when the keyring did as asked. No account is
    // signed out: a key reads only what anyone with the link may read.
    QCoro::Task<bool> applyOwnAPIKey(std::optional<QString> key);

Q_SIGNALS:
    void changed();

private:
    void readConfiguration();
    void set(bool signInClient, bool publicLinkKey, bool defaultClient, bool ownAPIKey);

    KeychainStore &m_keychain;
    bool m_hasSignInClient = false;
    bool m_hasPublicLinkKey = false;
    bool m_hasDefaultClient = false;
    bool m_usesOwnAPIKey = false;
};
