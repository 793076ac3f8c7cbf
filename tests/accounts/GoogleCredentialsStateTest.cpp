// Which Google credentials are in force, as the account manager reads them at a
// launch from the configuration and the keyring (in memory here): nothing is
// claimed missing before the keyring has answered, and once it has, each
// combination of configured and stored credentials reads as it is, with the
// sign-in screen's notes to match. A locked keyring is not taken for an empty one.
#include "AccountsFixture.h"

#include "accounts/AccountSecrets.h"
#include "accounts/GoogleCredentialsState.h"
#include "accounts/LoginViewModel.h"

#include <QScopeGuard>

#include <future>

using namespace kovi::test;

namespace {

using Reading = GoogleCredentialsState::Reading;

struct StateCase {
    const char *name;
    bool configuredClient;
    bool configuredKey;
    bool storedClient;
    bool storedKey;
    bool locked;
    // Once read.
    Reading reading;
    bool signInClient;
    bool publicLinkKey;
    const char *clientNote;         // nullptr: none
    const char *withoutAccountNote; // the LoginViewModel note it must be
    friend void PrintTo(const StateCase &c, std::ostream *out) { *out << c.name; }
};

const QString ownID = QStringLiteral("55-meu.apps.googleusercontent.com");
const QString ownKey = QStringLiteral("AIzaMinhaChave_0123");

const char *const noClient = "noClient";
const char *const unreadable = "unreadable";
const char *const everyLink = "everyLink";
const char *const noKey = "noKey";
const char *const unknownKey = "unknownKey";

QString clientNoteText(const char *note)
{
    if (!note)
        return {};
    return note == noClient ? LoginViewModel::noClientNote : GoogleCredentialsState::keyringUnreadableNote;
}

QString withoutAccountText(const char *note)
{
    if (note == everyLink)
        return LoginViewModel::everyPublicLinkNote;
    return note == noKey ? LoginViewModel::noDriveKeyNote : LoginViewModel::unknownDriveKeyNote;
}

const StateCase stateCases[] = {
    {"ConfiguredOnly", true, true, false, false, false, Reading::known, true, true, nullptr, everyLink},
    {"NothingAnywhere", false, false, false, false, false, Reading::known, false, false, noClient, noKey},
    {"OwnClientAndKeyStored", false, false, true, true, false, Reading::known, true, true, nullptr, everyLink},
    {"OwnClientStoredOnly", false, false, true, false, false, Reading::known, true, false, nullptr, noKey},
    {"LockedWithNothingConfigured", false, false, true, true, true, Reading::keyringUnreadable, false, false,
     unreadable, unknownKey},
    {"LockedWithEverythingConfigured", true, true, true, true, true, Reading::keyringUnreadable, true, true, nullptr,
     everyLink},
};

class CredentialsStateAtLaunch : public AccountsFixture, public ::testing::WithParamInterface<StateCase>
{
};

}

TEST_P(CredentialsStateAtLaunch, ReadsAsTheKeyringAndConfigurationHoldIt)
{
    const StateCase c = GetParam();
    setDefaultClient(c.configuredClient ? kClientID : "", c.configuredClient ? kClientSecret : "");
    if (c.configuredKey)
        qputenv("KOVI_GOOGLE_API_KEY", "AIzaDaConfiguracao");
    else
        qunsetenv("KOVI_GOOGLE_API_KEY");
    {
        std::lock_guard lock(secrets->mutex);
        if (c.storedClient) {
            secrets->items.insert(AccountSecrets::customClientIDKey, ownID);
            secrets->items.insert(AccountSecrets::customClientSecretKey, QStringLiteral("meu-segredo"));
        }
        if (c.storedKey)
            secrets->items.insert(AccountSecrets::customAPIKeyKey, ownKey);
        secrets->locked = c.locked;
    }
    // The keyring answers only once the state before its answer has been seen: a
    // read the worker finishes before the coroutine awaits it would otherwise
    // settle the state before the first look.
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    {
        std::lock_guard lock(secrets->mutex);
        secrets->duringRead = [answered] { answered.wait(); };
    }
    auto letTheKeyringAnswer = qScopeGuard([&answer] { answer.set_value(); });

    const GoogleCredentialsState &credentials = auth().credentials();
    LoginViewModel login;
    login.setAuth(&auth());
    // Before the keyring answered: only what the configuration gives is claimed.
    EXPECT_EQ(credentials.reading(), Reading::reading);
    EXPECT_EQ(credentials.hasSignInClient(), c.configuredClient);
    EXPECT_EQ(credentials.hasPublicLinkKey(), c.configuredKey);
    EXPECT_EQ(login.clientNote().toStdString(),
              (c.configuredClient ? QString() : GoogleCredentialsState::readingNote).toStdString());
    EXPECT_EQ(login.withoutAccountNote().toStdString(),
              (c.configuredKey ? LoginViewModel::everyPublicLinkNote : LoginViewModel::unknownDriveKeyNote).toStdString());

    letTheKeyringAnswer.dismiss();
    answer.set_value();
    ASSERT_TRUE(waitUntil([&] { return credentials.reading() != Reading::reading; }));
    EXPECT_EQ(credentials.reading(), c.reading);
    EXPECT_EQ(credentials.hasSignInClient(), c.signInClient);
    EXPECT_EQ(credentials.hasPublicLinkKey(), c.publicLinkKey);
    EXPECT_EQ(credentials.usesOwnAPIKey(), c.storedKey && !c.locked);
    EXPECT_EQ(credentials.ownClientID(), c.storedClient && !c.locked ? ownID : QString());
    EXPECT_EQ(login.clientNote().toStdString(), clientNoteText(c.clientNote).toStdString());
    EXPECT_EQ(login.withoutAccountNote().toStdString(), withoutAccountText(c.withoutAccountNote).toStdString());
    qunsetenv("KOVI_GOOGLE_API_KEY");
}

INSTANTIATE_TEST_SUITE_P(Cases, CredentialsStateAtLaunch, ::testing::ValuesIn(stateCases),
                         [](const auto &info) { return std::string(info.param.name); });
