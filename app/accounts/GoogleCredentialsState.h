#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <stop_token>

class KeychainStore;

// Which Google credentials this copy has in force, for every text that would
// otherwise promise what cannot work: an OAuth client for signing in (the
// user's own, else the configured default) and an API key for public Drive
// links read without an account (likewise). Main thread only.
//
// The answers start from the configuration alone; the keyring part is read off
// the main thread at once, again after every change made through the account
// manager or the credentials card, and whenever a view asks (reload). Until the
// keyring has answered, what is missing is not known (the user's own credential
// may be stored there): a "yes" from the configuration stands, a "no" does not,
// and screens say `unknownNote()` where they would name a missing credential.
// A keyring that gives no answer within `keyringAnswerBound`, or answers that
// it cannot be read (locked, absent), leaves the state `keyringUnreadable`; the
// reads still under way are published when they end.
class GoogleCredentialsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The account manager holds the one credentials state.")
    Q_PROPERTY(bool hasSignInClient READ hasSignInClient NOTIFY changed)
    Q_PROPERTY(bool hasPublicLinkKey READ hasPublicLinkKey NOTIFY changed)
    Q_PROPERTY(bool hasDefaultClient READ hasDefaultClient NOTIFY changed)
    Q_PROPERTY(bool usesOwnAPIKey READ usesOwnAPIKey NOTIFY changed)
    Q_PROPERTY(QString ownClientID READ ownClientID NOTIFY changed)
    Q_PROPERTY(bool isKnown READ isKnown NOTIFY changed)
    Q_PROPERTY(QString unknownNote READ unknownNote NOTIFY changed)

public:
    enum class Reading {
        reading,           // the keyring was asked and has not answered yet
        known,             // it answered every read
        keyringUnreadable, // it did not answer in time, or cannot be read
    };

    // Keyring reads take milliseconds; a keyring that takes this long has hung or
    // waits for something the user does not see.
    static constexpr std::chrono::seconds keyringAnswerBound{5};

    static inline const QString readingNote =
        QStringLiteral("Verificando as credenciais do Google guardadas no chaveiro do sistema…");
    static inline const QString keyringUnreadableNote = QStringLiteral(
        "O chaveiro do sistema não respondeu ou está bloqueado, então não foi possível ver se há credenciais do "
        "Google guardadas nele.");

    explicit GoogleCredentialsState(KeychainStore &keychain, QObject *parent = nullptr);
    ~GoogleCredentialsState() override;

    bool hasSignInClient() const { return m_answers.signInClient; }
    bool hasPublicLinkKey() const { return m_answers.publicLinkKey; }
    // The configuration names a complete client of the application's own.
    bool hasDefaultClient() const { return m_answers.defaultClient; }
    // The key in force is the user's own, from the keyring.
    bool usesOwnAPIKey() const { return m_answers.ownAPIKey; }
    // The id of the user's own client stored in the keyring; empty without one
    // (or while that is not known). The secret is never published.
    QString ownClientID() const { return m_answers.ownClientID; }

    Reading reading() const { return m_answers.reading; }
    bool isKnown() const { return m_answers.reading == Reading::known; }
    // What a screen says in place of "missing" while that is not known; empty
    // once it is.
    QString unknownNote() const;

    // Reads the configuration and the keyring again; `changed` when any answer
    // moved. Ends when the keyring has answered (the bound only decides what is
    // published meanwhile).
    QCoro::Task<void> refresh();
    Q_INVOKABLE void reload();

    // Stores the user's own API key (validated), or removes it with nothing, then
    // reads everything again. True when the keyring did as asked. No account is
    // signed out: a key reads only what anyone with the link may read.
    QCoro::Task<bool> applyOwnAPIKey(std::optional<QString> key);

Q_SIGNALS:
    void changed();

private:
    struct Answers {
        Reading reading = Reading::reading;
        bool signInClient = false;
        bool publicLinkKey = false;
        bool defaultClient = false;
        bool ownAPIKey = false;
        QString ownClientID;
        bool operator==(const Answers &) const = default;
    };

    // What the configuration alone tells, with the keyring's part not known.
    static Answers configurationOnly(Reading reading);
    static QCoro::Task<void> publishUnreadableAfterBound(QPointer<GoogleCredentialsState> self, quint64 generation,
                                                         std::stop_token stop);
    void publish(const Answers &answers);

    KeychainStore &m_keychain;
    Answers m_answers;
    // Moved on by every refresh: only the latest one publishes.
    quint64 m_generation = 0;
    // Ends the bound's wait of the latest refresh once its reads are answered.
    std::stop_source m_bound;
    // Stopped when the state goes, so that a read under way asks nothing more.
    std::stop_source m_lifetime;
};
