// The user's own OAuth client: validation, the stored pair, the client in force
// and its removal when the keyring misbehaves.
#include "AccountsFixture.h"

#include "accounts/AccountSecrets.h"
#include "accounts/OAuthClientCredentials.h"

#include <atomic>

using namespace kovi::test;

TEST(OAuthClientValidation, TrimsAndChecksTheSuffixAndSecret)
{
    const struct {
        QString id;
        QString secret;
        bool accepted;
    } cases[] = {
        {QStringLiteral(" \t1.apps.googleusercontent.com\n"), QStringLiteral("\r\nsegredo \t"), true},
        {QStringLiteral("x.apps.googleusercontent.com"), QStringLiteral("s"), true},
        {QStringLiteral(".apps.googleusercontent.com"), QStringLiteral("s"), false},
        {QStringLiteral("1.APPS.googleusercontent.com"), QStringLiteral("s"), false},
        {QStringLiteral("1.apps.googleusercontent.com/"), QStringLiteral("s"), false},
        {QStringLiteral("1.apps.googleusercontent.com."), QStringLiteral("s"), false},
        {QStringLiteral("1.apps.googleusercontent.com\""), QStringLiteral("s"), false},
        {QStringLiteral("1.apps.googleusercontent.com"), QStringLiteral(" \t\n "), false},
        {QStringLiteral("1.apps.googleusercontent.com"), QString(), false},
        {QStringLiteral("a b.apps.googleusercontent.com"), QStringLiteral("a b"), true}, // inner characters stay
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const auto pair = OAuthClientCredentials::validated(c.id, c.secret);
        ASSERT_EQ(pair.has_value(), c.accepted);
        if (pair) {
            EXPECT_EQ(pair->clientID, c.id.trimmed());
            EXPECT_EQ(pair->clientSecret, c.secret.trimmed());
        }
    }
}

class OwnClient : public AccountsFixture
{
protected:
    void storeItems(std::optional<QString> id, std::optional<QString> secret)
    {
        std::lock_guard lock(secrets->mutex);
        secrets->items.remove(AccountSecrets::customClientIDKey);
        secrets->items.remove(AccountSecrets::customClientSecretKey);
        if (id)
            secrets->items.insert(AccountSecrets::customClientIDKey, *id);
        if (secret)
            secrets->items.insert(AccountSecrets::customClientSecretKey, *secret);
    }

    OAuthClientCredentials effective()
    {
        const auto inForce = awaitTask(OAuthClientCredentials::effective(store()));
        return inForce ? inForce->value : OAuthClientCredentials{};
    }
    bool hasStored() { return awaitTask(OAuthClientCredentials::hasStoredCustom(store())).value_or(false); }
    bool clear() { return awaitTask(OAuthClientCredentials::clearStoredCustom(store())).value_or(false); }

    int removes()
    {
        std::lock_guard lock(secrets->mutex);
        return secrets->removes;
    }

    void setDuringWrite(std::function<void()> hook)
    {
        std::lock_guard lock(secrets->mutex);
        secrets->duringWrite = std::move(hook);
        secrets->writeFailureCode = 0;
    }

    const QString ownID = QStringLiteral("77-meu.apps.googleusercontent.com");
};

TEST_F(OwnClient, TheStoredPairWinsOnlyWhenComplete)
{
    const OAuthClientCredentials defaults{QString::fromLatin1(kClientID), QString::fromLatin1(kClientSecret)};
    const struct {
        const char *what;
        std::optional<QString> id;
        std::optional<QString> secret;
        bool own;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, false},
        {"only the id", ownID, std::nullopt, false},
        {"only the secret", std::nullopt, QStringLiteral("s"), false},
        {"a pair that fails validation", QStringLiteral("sem-sufixo"), QStringLiteral("s"), false},
        {"a valid pair", ownID, QStringLiteral("meu-segredo"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        storeItems(c.id, c.secret);
        coldRestart();
        EXPECT_EQ(hasStored(), c.own);
        const OAuthClientCredentials expected =
            c.own ? OAuthClientCredentials{ownID, QStringLiteral("meu-segredo")} : defaults;
        EXPECT_EQ(effective(), expected);
    }

    // A stored pair never mixes with a missing default, and nothing at all gives two empty texts.
    setDefaultClient(kClientID, "");
    EXPECT_EQ(effective(), (OAuthClientCredentials{ownID, QStringLiteral("meu-segredo")}));
    storeItems(std::nullopt, std::nullopt);
    coldRestart();
    EXPECT_EQ(effective(), (OAuthClientCredentials{QString::fromLatin1(kClientID), QString()}));
    setDefaultClient("", "");
    EXPECT_EQ(effective(), OAuthClientCredentials{});
}

TEST_F(OwnClient, ClearingRemovesLeftoversAndPutsThePairBackWhenADeletionFails)
{
    storeItems(ownID, std::nullopt);
    coldRestart();
    EXPECT_TRUE(clear());
    settleKeyring();
    EXPECT_FALSE(item(AccountSecrets::customClientIDKey));

    storeItems(ownID, QStringLiteral("meu-segredo"));
    coldRestart();
    {
        std::lock_guard lock(secrets->mutex);
        secrets->removeFailureCode = 4;
    }
    const int removesBefore = removes();
    EXPECT_FALSE(clear());
    EXPECT_EQ(removes() - removesBefore, 2); // the second deletion is still tried
    EXPECT_TRUE(hasStored());
    settleKeyring();
    EXPECT_EQ(item(AccountSecrets::customClientIDKey), ownID);
    EXPECT_EQ(item(AccountSecrets::customClientSecretKey), QStringLiteral("meu-segredo"));
}

TEST_F(OwnClient, ApplyingAPairWhoseSecretCannotBeSavedRestoresThePreviousState)
{
    ASSERT_TRUE(signInAs("pessoa@example.com"));
    storeItems(ownID, QStringLiteral("antigo"));
    coldRestart();
    ASSERT_TRUE(auth().isSignedIn());

    // The secret's write fails: the previous pair comes back, nobody is signed out.
    std::atomic<int> writes = 0;
    const auto failSecondWrite = [&] {
        std::lock_guard lock(secrets->mutex);
        secrets->writeFailureCode = ++writes == 2 ? 3 : 0;
    };
    setDuringWrite(failSecondWrite);
    const bool applied = awaitTask(auth().applyCustomCredentials(QStringLiteral("88-novo.apps.googleusercontent.com"),
                                                                 QStringLiteral("novo")))
                             .value_or(true);
    setDuringWrite(nullptr);
    EXPECT_FALSE(applied);
    EXPECT_TRUE(auth().isSignedIn());
    settleKeyring();
    EXPECT_EQ(item(AccountSecrets::customClientIDKey), ownID);
    EXPECT_EQ(item(AccountSecrets::customClientSecretKey), QStringLiteral("antigo"));

    // Without a previous pair, the half-written one is removed.
    storeItems(std::nullopt, std::nullopt);
    coldRestart();
    writes = 0;
    setDuringWrite(failSecondWrite);
    EXPECT_FALSE(awaitTask(auth().applyCustomCredentials(QStringLiteral("88-novo.apps.googleusercontent.com"),
                                                         QStringLiteral("novo")))
                     .value_or(true));
    setDuringWrite(nullptr);
    settleKeyring();
    EXPECT_FALSE(item(AccountSecrets::customClientIDKey));
    EXPECT_FALSE(item(AccountSecrets::customClientSecretKey));
    EXPECT_TRUE(auth().isSignedIn());

    // A pair equal to the stored one still signs everybody out.
    storeItems(ownID, QStringLiteral("antigo"));
    coldRestart();
    EXPECT_TRUE(awaitTask(auth().applyCustomCredentials(ownID, QStringLiteral("antigo"))).value_or(false));
    EXPECT_FALSE(auth().isSignedIn());
}
