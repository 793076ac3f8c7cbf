// Access tokens: reuse while fresh, one shared refresh, Google's refusals, and
// what a removal, a sign-out or an unreadable keyring does to a refresh.
#include "AccountsFixture.h"

#include "accounts/AccountSecrets.h"
#include "accounts/OAuthWire.h"
#include "foundation/SettingKeys.h"
#include "support/ManualSleeper.h"

using namespace kovi::test;
using namespace std::chrono_literals;

namespace {

class AccessTokens : public AccountsFixture
{
protected:
    void SetUp() override
    {
        AccountsFixture::SetUp();
        auth().setWallClock([this] { return wallClock; });
        google.setUser({"1", email.toStdString(), "Pessoa", "https://example.com/p.png"});
        google.addUser({"2", other.toStdString(), "Outra", ""});
        google.addRefreshToken(refreshToken.toStdString(), email.toStdString());
        google.addRefreshToken("1//outra", other.toStdString());
        storeAccount(email, refreshToken);
        storeAccount(other, QStringLiteral("1//outra"));
        restart();
        auth().setWallClock([this] { return wallClock; });
    }

    // A refresh reaches Google only after its keyring reads, which come back
    // through the main thread's event loop: the wait runs that loop.
    bool heldAtTheTokenGate()
    {
        return waitUntil([this] { return google.tokenGate().waiting() >= 1; });
    }

    void storeAccount(const QString &address, const QString &refresh)
    {
        QList<Account> list = AccountListJson::decode(settings().data(SettingKeys::accounts).value_or("[]")).value();
        list.append({address, address, QStringLiteral("Nome"), std::nullopt});
        settings().setData(SettingKeys::accounts, AccountListJson::encode(list));
        std::lock_guard lock(secrets->mutex);
        secrets->items.insert(AccountSecrets::refreshTokenKey(address), refresh);
    }

    void storeAccessToken(const QString &token, std::optional<QString> expiry)
    {
        std::lock_guard lock(secrets->mutex);
        secrets->items.insert(AccountSecrets::accessTokenKey(email), token);
        if (expiry)
            secrets->items.insert(AccountSecrets::expiryKey(email), *expiry);
        else
            secrets->items.remove(AccountSecrets::expiryKey(email));
    }

    std::optional<QString> token(bool force = false, const QString &address = {})
    {
        return awaitTask(auth().validAccessToken(address.isEmpty() ? email : address, force)).value_or(std::nullopt);
    }

    // A third account whose e-mail differs from `email` only in letter case.
    void addLetterCaseTwin()
    {
        google.addUser({"3", capital.toStdString(), "Pessoa Maiúscula", ""});
        google.addRefreshToken("1//maiuscula", capital.toStdString());
        storeAccount(capital, QStringLiteral("1//maiuscula"));
        restart().setWallClock([this] { return wallClock; });
    }

    // A forced refresh for `address`, started and left running; the result is
    // filled in when it ends.
    using Outcome = std::shared_ptr<std::optional<std::optional<QString>>>;
    Outcome startForcedRefresh(const QString &address)
    {
        auto result = std::make_shared<std::optional<std::optional<QString>>>();
        [](AuthManager &manager, QString wanted, Outcome out) -> QCoro::Task<void> {
            std::optional<QString> value = co_await manager.validAccessToken(wanted, true);
            *out = value;
        }(auth(), address, result);
        return result;
    }

    // Token requests that reached the server, answered by the fake or by a fault.
    int tokenRequestsSeen()
    {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.path == "/token" ? 1 : 0;
        return count;
    }

    bool listed(const QString &address)
    {
        return indexOfAccountByEmail(auth().accounts(), address) >= 0;
    }

    double wallClock = 1'750'000'000.0;
    const QString email = QStringLiteral("pessoa@example.com");
    const QString other = QStringLiteral("outra@example.com");
    const QString capital = QStringLiteral("Pessoa@example.com");
    const QString refreshToken = QStringLiteral("1//refresh+token/with=odd&chars");
};

}

TEST_F(AccessTokens, StoredTokenIsUsedOnlyWhileItsExpiryIsMoreThanAMinuteAhead)
{
    const struct {
        const char *what;
        std::optional<QString> expiry;
        bool force;
        bool refreshes;
    } cases[] = {
        {"61 s ahead", OAuthWire::expiryText(1'750'000'061.0), false, false},
        {"60.5 s ahead", OAuthWire::expiryText(1'750'000'060.5), false, false},
        {"exactly 60 s ahead", OAuthWire::expiryText(1'750'000'060.0), false, true},
        {"past", OAuthWire::expiryText(1'749'000'000.0), false, true},
        {"no expiry item", std::nullopt, false, true},
        {"expiry not a number", QStringLiteral("amanhã"), false, true},
        {"expiry with a leading space", QStringLiteral(" 1750009999"), false, true},
        {"forced with a fresh token", OAuthWire::expiryText(1'750'009'999.0), true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        storeAccessToken(QStringLiteral("ya29.guardado"), c.expiry);
        coldRestart().setWallClock([this] { return wallClock; }); // the items as stored
        const int before = google.tokenRequests();
        const std::optional<QString> result = token(c.force);
        ASSERT_TRUE(result);
        EXPECT_EQ(google.tokenRequests() - before, c.refreshes ? 1 : 0);
        if (!c.refreshes) {
            EXPECT_EQ(*result, QStringLiteral("ya29.guardado"));
            continue;
        }
        EXPECT_TRUE(google.isValidAccessToken(result->toStdString()));
        settleKeyring();
        EXPECT_EQ(item(AccountSecrets::accessTokenKey(email)), *result);
        EXPECT_EQ(item(AccountSecrets::expiryKey(email)), OAuthWire::expiryText(wallClock + 3599));
        EXPECT_EQ(item(AccountSecrets::refreshTokenKey(email)), refreshToken); // Google sent none
    }
}

TEST_F(AccessTokens, ConcurrentCallersShareOneRefresh)
{
    google.tokenGate().close();
    auto results = std::make_shared<std::vector<std::optional<QString>>>();
    for (int i = 0; i < 10; ++i) {
        [](AuthManager &manager, QString address, std::shared_ptr<std::vector<std::optional<QString>>> out,
           bool force) -> QCoro::Task<void> {
            std::optional<QString> value = co_await manager.validAccessToken(address, force);
            out->push_back(value);
        }(auth(), email, results, i == 9); // a forced caller joins too
    }
    ASSERT_TRUE(heldAtTheTokenGate());
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(google.tokenGate().arrived(), 1);
    google.tokenGate().open();
    ASSERT_TRUE(waitUntil([&] { return results->size() == 10; }));
    EXPECT_EQ(google.tokenRequests(), 1);
    for (const auto &result : *results)
        EXPECT_EQ(result, results->front());
    ASSERT_TRUE(results->front());

    // Afterwards the stored token serves; a new refresh only when it is unusable again.
    EXPECT_EQ(token(), results->front());
    EXPECT_EQ(google.tokenRequests(), 1);
    wallClock += 3599 - 60;
    EXPECT_NE(token(), results->front());
    EXPECT_EQ(google.tokenRequests(), 2);
}

TEST_F(AccessTokens, InvalidGrantRemovesTheAccountAfterOneRequest)
{
    google.revokeRefreshToken(refreshToken.toStdString());
    EXPECT_EQ(token(), std::nullopt);
    EXPECT_EQ(google.tokenRequests(), 1);
    EXPECT_FALSE(listed(email));
    EXPECT_EQ(auth().currentAccount()->id, other);
    settleKeyring();
    EXPECT_FALSE(item(AccountSecrets::refreshTokenKey(email)));
    EXPECT_TRUE(item(AccountSecrets::refreshTokenKey(other)));
}

TEST_F(AccessTokens, OtherFailuresAreRetriedTwiceAndChangeNothing)
{
    ManualSleeper sleeper(ManualSleeper::Mode::completeAtOnce);
    Async::ScopedSleeper installed(sleeper);
    const fakes::RequestMatch tokenRequests{"POST", "/token", {}, {}};
    const struct {
        const char *what;
        std::function<void()> arrange;
    } cases[] = {
        {"a client Google does not know (400 invalid_client)", [&] { google.setClient("outro.apps.googleusercontent.com", "x"); }},
        {"server errors", [&] { server.addStatusSequence(tokenRequests, {503, 502, 500}); }},
        {"a reply without expires_in",
         [&] {
             server.addFault({tokenRequests, 0, 3,
                              {200, {}, R"({"access_token":"ya29.x","token_type":"Bearer"})", {}, {}}});
         }},
        {"no server at the token address",
         [&] {
             GoogleEndpoints endpoints = GoogleEndpoints::current();
             endpoints.token = QUrl(QStringLiteral("http://127.0.0.1:1/token"));
             GoogleEndpoints::setOverride(endpoints);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.clearFaults();
        google.setClient(kClientID, kClientSecret);
        GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(QString::fromStdString(server.baseUrl()))));
        c.arrange();
        const int before = tokenRequestsSeen();
        const std::size_t sleepsBefore = sleeper.requests().size();
        EXPECT_EQ(token(), std::nullopt);
        if (std::string(c.what).find("no server") == std::string::npos) {
            EXPECT_EQ(tokenRequestsSeen() - before, 3);
        }
        const auto sleeps = sleeper.requests();
        ASSERT_EQ(sleeps.size() - sleepsBefore, 2u);
        EXPECT_EQ(sleeps[sleepsBefore].duration, std::chrono::nanoseconds(1s));
        EXPECT_EQ(sleeps[sleepsBefore + 1].duration, std::chrono::nanoseconds(2s));
        EXPECT_TRUE(listed(email));
        EXPECT_FALSE(auth().loginError());
    }
}

TEST_F(AccessTokens, ATokenBodyIsAcceptedWhateverTheStatus)
{
    server.addFault({{"POST", "/token", {}, {}},
                     0,
                     1,
                     {500, {}, R"({"access_token":"ya29.do-500","expires_in":120,"token_type":"Bearer"})", {}, {}}});
    EXPECT_EQ(token(), QStringLiteral("ya29.do-500"));
    settleKeyring();
    EXPECT_EQ(item(AccountSecrets::expiryKey(email)), OAuthWire::expiryText(wallClock + 120));
}

TEST_F(AccessTokens, ANewRefreshTokenFromGoogleReplacesTheStoredOne)
{
    server.addFault({{"POST", "/token", {}, {}},
                     0,
                     1,
                     {200, {}, R"({"access_token":"ya29.n","expires_in":3600,"refresh_token":"1//novo","token_type":"Bearer"})", {}, {}}});
    EXPECT_EQ(token(), QStringLiteral("ya29.n"));
    settleKeyring();
    EXPECT_EQ(item(AccountSecrets::refreshTokenKey(email)), QStringLiteral("1//novo"));
}

TEST_F(AccessTokens, AnUnknownOrSignedOutAccountGetsNothingWithoutARequest)
{
    EXPECT_EQ(token(false, QStringLiteral("ninguem@example.com")), std::nullopt);
    EXPECT_EQ(google.tokenRequests(), 0);
    auth().signOutAll();
    EXPECT_EQ(awaitTask(auth().validAccessToken(false)).value_or(QStringLiteral("?")), std::nullopt);
    EXPECT_EQ(google.tokenRequests(), 0);
}

TEST_F(AccessTokens, AnEmailInOtherLetterCaseMeansTheSameAccountAndItsItems)
{
    const std::optional<QString> result = token(false, email.toUpper());
    ASSERT_TRUE(result);
    EXPECT_EQ(google.userOfAccessToken(result->toStdString()), email.toStdString());
    EXPECT_TRUE(listed(email));
    settleKeyring();
    EXPECT_EQ(item(AccountSecrets::accessTokenKey(email)), *result);
    EXPECT_FALSE(item(AccountSecrets::accessTokenKey(email.toUpper())));
}

TEST_F(AccessTokens, AccountsWhoseEmailsDifferOnlyInLetterCaseKeepTheirOwnTokens)
{
    addLetterCaseTwin();

    const struct {
        QString asked;
        QString owner; // whose token comes back and whose items hold it
    } cases[] = {
        {capital, capital},
        {email, email},
        {QStringLiteral("PESSOA@EXAMPLE.COM"), email}, // no exact match: the first listed one
        {capital, capital},                            // served from its own stored items
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked.toStdString());
        const std::optional<QString> result = token(false, c.asked);
        ASSERT_TRUE(result);
        EXPECT_EQ(google.userOfAccessToken(result->toStdString()), c.owner.toStdString());
        settleKeyring();
        EXPECT_EQ(item(AccountSecrets::accessTokenKey(c.owner)), *result);
    }
    EXPECT_EQ(google.tokenRequests(), 2);
    EXPECT_NE(item(AccountSecrets::accessTokenKey(email)), item(AccountSecrets::accessTokenKey(capital)));
}

TEST_F(AccessTokens, RemovingAnAccountLeavesTheRefreshOfItsLetterCaseTwinRunning)
{
    addLetterCaseTwin();
    google.tokenGate().close();
    const Outcome result = startForcedRefresh(capital);
    ASSERT_TRUE(heldAtTheTokenGate());
    auth().removeAccount(email);
    google.tokenGate().open();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE(**result);
    EXPECT_EQ(google.userOfAccessToken((**result)->toStdString()), capital.toStdString());
    settleKeyring();
    EXPECT_EQ(item(AccountSecrets::accessTokenKey(capital)), **result);
    QStringList remaining;
    for (const Account &account : auth().accounts())
        remaining << account.id;
    EXPECT_EQ(remaining, (QStringList{other, capital}));
}

TEST_F(AccessTokens, ADefinitelyMissingRefreshTokenRemovesTheAccount)
{
    {
        std::lock_guard lock(secrets->mutex);
        secrets->items.remove(AccountSecrets::refreshTokenKey(email));
    }
    coldRestart();
    EXPECT_EQ(token(), std::nullopt);
    EXPECT_EQ(google.tokenRequests(), 0);
    EXPECT_FALSE(listed(email));
}

TEST_F(AccessTokens, ALockedOrMissingKeyringNeverRemovesAnAccount)
{
    const struct {
        const char *what;
        void (*arrange)(MemorySecretBackend::State &);
    } cases[] = {
        {"locked", [](MemorySecretBackend::State &state) { state.locked = true; }},
        {"no keyring service", [](MemorySecretBackend::State &state) { state.reachable = false; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(secrets->mutex);
            c.arrange(*secrets);
        }
        coldRestart(); // every read reaches the keyring
        EXPECT_EQ(token(), std::nullopt);
        EXPECT_EQ(token(true), std::nullopt);
        EXPECT_EQ(google.tokenRequests(), 0);
        EXPECT_TRUE(listed(email));
        EXPECT_TRUE(listed(other));
        {
            std::lock_guard lock(secrets->mutex);
            secrets->locked = false;
            secrets->reachable = true;
            EXPECT_TRUE(secrets->items.contains(AccountSecrets::refreshTokenKey(email)));
        }
    }
    // Once the keyring answers again the account works as before.
    restart().setWallClock([this] { return wallClock; });
    EXPECT_TRUE(token());
}

TEST_F(AccessTokens, AReplyThatArrivesAfterTheAccountWentIsDiscarded)
{
    const struct {
        const char *what;
        std::function<void()> leave;
    } cases[] = {
        {"removed", [&] { auth().removeAccount(email); }},
        {"all signed out", [&] { auth().signOutAll(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        storeAccount(email, refreshToken);
        restart().setWallClock([this] { return wallClock; });
        google.tokenGate().close();
        const Outcome result = startForcedRefresh(email);
        ASSERT_TRUE(heldAtTheTokenGate());
        c.leave();
        google.tokenGate().open();
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
        EXPECT_EQ(**result, std::nullopt);
        waitUntil([] { return false; }, 50);
        settleKeyring();
        EXPECT_FALSE(item(AccountSecrets::accessTokenKey(email)));
        EXPECT_FALSE(item(AccountSecrets::expiryKey(email)));
        EXPECT_FALSE(item(AccountSecrets::refreshTokenKey(email)));
        EXPECT_FALSE(listed(email));
    }
}

TEST_F(AccessTokens, RefreshedTokensThatCannotBeSavedGiveNothingAndTheKeyringText)
{
    {
        std::lock_guard lock(secrets->mutex);
        secrets->writeFailureCode = 5;
    }
    EXPECT_EQ(token(), std::nullopt);
    EXPECT_EQ(auth().loginError(), QStringLiteral("Não foi possível salvar suas credenciais com segurança no computador."));
    EXPECT_TRUE(listed(email));
}

TEST_F(AccessTokens, TheCurrentAccountsTokenFollowsTheCurrentAccount)
{
    ASSERT_EQ(auth().currentAccount()->email, email);
    const std::optional<QString> first = awaitTask(auth().validAccessToken(false)).value_or(std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(google.userOfAccessToken(first->toStdString()), email.toStdString());
    auth().switchAccount(auth().accounts().at(1));
    const std::optional<QString> second = awaitTask(auth().validAccessToken(false)).value_or(std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(google.userOfAccessToken(second->toStdString()), other.toStdString());
}
