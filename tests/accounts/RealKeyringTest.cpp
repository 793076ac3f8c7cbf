// Accounts over the real libsecret client when no keyring answers on the session
// bus (a desktop whose keyring has not started): nobody is signed out and nothing
// is deleted.
#include "AccountsFixture.h"

#include "accounts/AccountSecrets.h"
#include "foundation/SettingKeys.h"
#include "platform/LibsecretBackend.h"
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
