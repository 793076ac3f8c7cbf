/*
 * Combines the configured Google credentials with the user's own from the keyring into one set of
 * answers, and signals when that set changes. It starts from the configuration alone; a refresh
 * then awaits the client and the key in turn while a timer races them. Both sides hand their
 * result to publish, and a generation number drops what an older refresh brings.
 */
#include "accounts/GoogleCredentialsState.h"

#include "accounts/GoogleAPIKey.h"
#include "accounts/OAuthClientCredentials.h"
#include "foundation/AppConfig.h"
#include "foundation/concurrency/Sleeper.h"

namespace {

bool configuredDefaultClient()
{
    // An id configured without its secret, or the reverse, counts as no client.
    return AppConfig::string(AppConfig::googleClientIDKey) && AppConfig::string(AppConfig::googleClientSecretKey);
}

bool configuredAPIKey()
{
    return AppConfig::string(AppConfig::googleAPIKeyKey).has_value();
}

}

GoogleCredentialsState::GoogleCredentialsState(KeychainStore &keychain, QObject *parent)
    : QObject(parent)
    , m_keychain(keychain)
    , m_answers(configurationOnly(Reading::reading))
{
}

GoogleCredentialsState::~GoogleCredentialsState()
{
    // A coroutine that resumes after this finds its QPointer null and leaves without touching a
    // member.
    m_lifetime.request_stop();
    m_bound.request_stop();
}

GoogleCredentialsState::Answers GoogleCredentialsState::configurationOnly(Reading reading)
{
    Answers answers;
    answers.reading = reading;
    answers.defaultClient = configuredDefaultClient();
    answers.signInClient = answers.defaultClient;
    answers.publicLinkKey = configuredAPIKey();
    return answers;
}

QString GoogleCredentialsState::unknownNote() const
{
    switch (m_answers.reading) {
    case Reading::reading:
        return readingNote;
    case Reading::keyringUnreadable:
        return keyringUnreadableNote;
    case Reading::known:
        break;
    }
    return {};
}

QCoro::Task<void> GoogleCredentialsState::refresh()
{
    QPointer<GoogleCredentialsState> self(this);
    const quint64 generation = ++m_generation;
    m_bound.request_stop();
    // A stopped source stays stopped, so the new wait needs a fresh one. The previous answers stay
    // published meanwhile.
    m_bound = std::stop_source();
    publishUnreadableAfterBound(self, generation, m_bound.get_token());

    // The keyring outlives this state, not its reads: nothing here touches it
    // again once the state has gone.
    KeychainStore &keychain = m_keychain;
    const AccountSecrets::StoredValue<OAuthClientCredentials> client =
        co_await OAuthClientCredentials::readStoredCustom(keychain, m_lifetime.get_token());
    if (!self || self->m_generation != generation)
        co_return; // gone, or a newer refresh reads the key
    const AccountSecrets::StoredValue<QString> key = co_await GoogleAPIKey::readStoredCustom(keychain);
    if (!self || self->m_generation != generation)
        co_return;
    self->m_bound.request_stop();

    const bool answered = client.keyringAnswered && key.keyringAnswered;
    // One unanswered read marks the whole set unreadable, yet a value the other read found still
    // counts: client found, key unanswered, gives signInClient true with keyringUnreadable.
    Answers answers = configurationOnly(answered ? Reading::known : Reading::keyringUnreadable);
    if (client.value) {
        answers.signInClient = true;
        answers.ownClientID = client.value->clientID;
    }
    if (key.value) {
        answers.publicLinkKey = true;
        answers.ownAPIKey = true;
    }
    self->publish(answers);
}

QCoro::Task<void> GoogleCredentialsState::publishUnreadableAfterBound(QPointer<GoogleCredentialsState> self,
                                                                      quint64 generation, std::stop_token stop)
{
    const bool elapsed = co_await Async::sleepFor(keyringAnswerBound, stop);
    // The generation check covers a wait that had already run out when a newer refresh began.
    if (!elapsed || !self || self->m_generation != generation)
        co_return;
    self->publish(configurationOnly(Reading::keyringUnreadable));
}

void GoogleCredentialsState::reload()
{
    refresh();
}

QCoro::Task<bool> GoogleCredentialsState::applyOwnAPIKey(std::optional<QString> key)
{
    QPointer<GoogleCredentialsState> self(this);
    const bool applied = co_await GoogleAPIKey::storeCustom(m_keychain, std::move(key));
    // Read again even after a failed store, so the answers follow what the keyring holds.
    if (self)
        co_await self->refresh();
    co_return applied;
}

void GoogleCredentialsState::publish(const Answers &answers)
{
    // The comparison includes the reading, so moving from reading to known signals even when no
    // credential was found.
    if (m_answers == answers)
        return;
    m_answers = answers;
    Q_EMIT changed();
}

#include "moc_GoogleCredentialsState.cpp"
