// Accounts over the real libsecret client when no keyring answers on the session
// bus: with none running (a desktop whose keyring has not started) nobody is
// signed out and nothing is deleted; with one that has hung, nothing waits for it.
#include "AccountsFixture.h"

#include "accounts/AccountSecrets.h"
#include "accounts/LoginViewModel.h"
#include "foundation/SettingKeys.h"
#include "platform/LibsecretBackend.h"
#include "support/HeldSecretService.h"
#include "support/ManualSleeper.h"
#include "support/PrivateSessionBus.h"

using namespace kovi::test;

TEST(RealKeyring, WithoutAKeyringServiceNoAccountIsRemoved)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
    const QByteArray previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());

    QTemporaryDir home;
    fakes::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    fakes::FakeGoogleAuth google(server);
    GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(QString::fromStdString(server.baseUrl()))));
    {
        UserDefaults defaults(home.filePath(QStringLiteral("settings.json")));
        const QString email = QStringLiteral("pessoa@example.com");
        defaults.setData(SettingKeys::accounts,
                         AccountListJson::encode({Account{email, email, QStringLiteral("Pessoa"), std::nullopt}}));
        KeychainStore keychain(std::make_unique<LibsecretBackend>(), defaults);
        HttpSession http;
        CrashReporter reporter;
        AuthManager auth({keychain, defaults, http, reporter});
        ASSERT_TRUE(auth.isSignedIn());

        EXPECT_TRUE(keychain.read(AccountSecrets::refreshTokenKey(email)).unavailable());
        for (const bool force : {false, true})
            EXPECT_EQ(awaitTask(auth.validAccessToken(email, force), 30000).value_or(QStringLiteral("?")), std::nullopt);
        EXPECT_EQ(google.tokenRequests(), 0);
        EXPECT_TRUE(auth.isSignedIn());
        ASSERT_EQ(auth.accounts().size(), 1);
        EXPECT_TRUE(AccountListJson::decode(*defaults.data(SettingKeys::accounts))->size() == 1);
    }
    GoogleEndpoints::clearOverride();
    qputenv("DBUS_SESSION_BUS_ADDRESS", previousBus);
}

// A keyring daemon that takes calls and never answers (one that has hung): the
// account manager is built without waiting for it, and until it answers no
// screen says that a Google credential is missing, since the user's own may be
// stored there. Past the bound the screens say that the keyring does not
// answer; once it answers, what it holds is shown.
TEST(RealKeyring, AKeyringThatDoesNotAnswerHoldsNoScreenBack)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
    const QByteArray previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    // Nothing in the configuration: every credential would come from the keyring.
    for (const char *name : {"KOVI_GOOGLE_CLIENT_ID", "KOVI_GOOGLE_CLIENT_SECRET", "KOVI_GOOGLE_API_KEY"})
        qunsetenv(name);
    ManualSleeper clock;
    Async::ScopedSleeper useClock(clock);

    QTemporaryDir home;
    {
        UserDefaults defaults(home.filePath(QStringLiteral("settings.json")));
        KeychainStore keychain(std::make_unique<LibsecretBackend>(), defaults);
        HttpSession http;
        CrashReporter reporter;
        // Goes before the store, so that its leaving ends the calls it still holds.
        HeldSecretService secrets(bus.address());
        ASSERT_TRUE(secrets.isRegistered());

        AuthManager auth({keychain, defaults, http, reporter});
        const GoogleCredentialsState &credentials = auth.credentials();
        LoginViewModel login;
        login.setAuth(&auth);
        EXPECT_EQ(credentials.reading(), GoogleCredentialsState::Reading::reading);
        EXPECT_EQ(login.clientNote().toStdString(), GoogleCredentialsState::readingNote.toStdString());
        EXPECT_EQ(login.withoutAccountNote().toStdString(), LoginViewModel::unknownDriveKeyNote.toStdString());
        ASSERT_TRUE(waitUntil([&] { return secrets.heldCount() > 0; }));

        ASSERT_TRUE(waitUntil([&] { return clock.waitingCount() > 0; }));
        clock.advance(GoogleCredentialsState::keyringAnswerBound);
        ASSERT_TRUE(waitUntil([&] { return credentials.reading() == GoogleCredentialsState::Reading::keyringUnreadable; }));
        EXPECT_EQ(login.clientNote().toStdString(), GoogleCredentialsState::keyringUnreadableNote.toStdString());
        EXPECT_EQ(login.withoutAccountNote().toStdString(), LoginViewModel::unknownDriveKeyNote.toStdString());
        EXPECT_GT(secrets.heldCount(), 0);

        // It answers at last, as an empty keyring.
        secrets.release();
        ASSERT_TRUE(waitUntil([&] { return credentials.isKnown(); }, 20000))
            << secrets.members().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(login.clientNote().toStdString(), LoginViewModel::noClientNote.toStdString());
        EXPECT_EQ(login.withoutAccountNote().toStdString(), LoginViewModel::noDriveKeyNote.toStdString());
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", previousBus);
}
