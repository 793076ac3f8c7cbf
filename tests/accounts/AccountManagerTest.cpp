// Switching, removing and signing out of accounts, the Drive reset that follows,
// the reporter's user and the Drive re-authorisation flag.
#include "AccountsFixture.h"

#include "accounts/AccountSecrets.h"
#include "foundation/SettingKeys.h"

#include <QCryptographicHash>
#include <QRegularExpression>

using namespace kovi::test;

namespace {

class AccountManager : public AccountsFixture
{
protected:
    // Three signed-in accounts as a launch finds them, each with its three items.
    void storeAccounts(const QStringList &emails, const QString &current)
    {
        QList<Account> list;
        for (const QString &email : emails) {
            list.append({email, email, QStringLiteral("Nome"), std::nullopt});
            std::lock_guard lock(secrets->mutex);
            secrets->items.insert(AccountSecrets::accessTokenKey(email), QStringLiteral("ya29.a"));
            secrets->items.insert(AccountSecrets::refreshTokenKey(email), QStringLiteral("1//r"));
            secrets->items.insert(AccountSecrets::expiryKey(email), QStringLiteral("4102444800"));
        }
        settings().setData(SettingKeys::accounts, AccountListJson::encode(list));
        settings().setString(SettingKeys::currentEmail, current);
        settings().setString(SettingKeys::oauthScopeVersion, AuthManager::scopeVersion);
    }

    bool hasAnyItemOf(const QString &email)
    {
        return item(AccountSecrets::accessTokenKey(email)) || item(AccountSecrets::refreshTokenKey(email))
               || item(AccountSecrets::expiryKey(email));
    }

    QStringList ids()
    {
        QStringList list;
        for (const Account &account : auth().accounts())
            list.append(account.id);
        return list;
    }

    const QString a = QStringLiteral("a@example.com");
    const QString b = QStringLiteral("b@example.com");
    const QString c = QStringLiteral("c@example.com");
};

using Calls = std::vector<std::string>;

}

TEST_F(AccountManager, SwitchingStoresTheEmailSetsTheReporterUserAndReloadsDrive)
{
    storeAccounts({a, b}, a);
    auth().switchAccount(auth().accounts().at(1));
    EXPECT_EQ(auth().currentAccount()->id, b);
    EXPECT_EQ(settings().string(SettingKeys::currentEmail), b);
    EXPECT_EQ(reporter.userId(), AuthManager::reporterUserId(b));
    ASSERT_TRUE(waitUntil([&] { return drive.calls.size() == 4; }));
    EXPECT_EQ(Calls(drive.calls.begin(), drive.calls.begin() + 2), (Calls{"reset", "clearQuota"}));

    // The account that is already current: every step again.
    drive.calls.clear();
    auth().switchAccount(auth().accounts().at(1));
    ASSERT_TRUE(waitUntil([&] { return drive.calls.size() == 4; }));
}

TEST_F(AccountManager, RemovingAnotherAccountLeavesTheCurrentOneAlone)
{
    storeAccounts({a, b, c}, a);
    auth().removeAccount(auth().accounts().at(1));
    EXPECT_EQ(ids(), (QStringList{a, c}));
    EXPECT_EQ(AccountListJson::decode(*settings().data(SettingKeys::accounts))->size(), 2);
    EXPECT_EQ(auth().currentAccount()->id, a);
    EXPECT_EQ(settings().string(SettingKeys::currentEmail), a);
    EXPECT_FALSE(reporter.userId());
    EXPECT_TRUE(drive.calls.empty());
    settleKeyring();
    EXPECT_FALSE(hasAnyItemOf(b));
    EXPECT_TRUE(hasAnyItemOf(a));
}

TEST_F(AccountManager, RemovingTheCurrentAccountMakesTheFirstRemainingOneCurrent)
{
    storeAccounts({a, b, c}, b);
    auth().removeAccount(auth().accounts().at(1));
    EXPECT_EQ(ids(), (QStringList{a, c}));
    EXPECT_EQ(auth().currentAccount()->id, a);
    EXPECT_EQ(settings().string(SettingKeys::currentEmail), a);
    EXPECT_EQ(reporter.userId(), AuthManager::reporterUserId(a));
    ASSERT_TRUE(waitUntil([&] { return drive.calls.size() == 4; }));
}

TEST_F(AccountManager, RemovingTheLastAccountSignsOutWithoutReloading)
{
    storeAccounts({a}, a);
    reporter.setUser(QStringLiteral("anterior"));
    auth().removeAccount(a.toUpper()); // by e-mail, ignoring letter case
    EXPECT_FALSE(auth().isSignedIn());
    EXPECT_FALSE(auth().currentAccount());
    EXPECT_EQ(settings().data(SettingKeys::accounts), QByteArray("[]"));
    EXPECT_FALSE(reporter.userId());
    waitUntil([] { return false; }, 20);
    EXPECT_EQ(drive.calls, (Calls{"reset", "clearQuota"}));
    auth().removeAccount(QStringLiteral("ninguem@example.com")); // no such account: nothing
    EXPECT_EQ(drive.calls.size(), 2u);
}

TEST_F(AccountManager, SigningOutOfAllForgetsAccountsAndTokensButKeepsTheScopeVersion)
{
    storeAccounts({a, b}, b);
    auth().signOutAll();
    EXPECT_TRUE(auth().accounts().isEmpty());
    EXPECT_FALSE(auth().isSignedIn());
    EXPECT_FALSE(settings().contains(SettingKeys::accounts));
    EXPECT_FALSE(settings().contains(SettingKeys::currentEmail));
    EXPECT_EQ(settings().string(SettingKeys::oauthScopeVersion), AuthManager::scopeVersion);
    EXPECT_EQ(drive.calls, (Calls{"reset", "clearQuota"}));
    settleKeyring();
    EXPECT_FALSE(hasAnyItemOf(a));
    EXPECT_FALSE(hasAnyItemOf(b));
    EXPECT_FALSE(restart().isSignedIn());
}

TEST_F(AccountManager, ReporterUserIsAHashOfTheLowerCasedEmail)
{
    const QString id = AuthManager::reporterUserId(QStringLiteral("Pessoa@Example.COM"));
    EXPECT_EQ(id, AuthManager::reporterUserId(QStringLiteral("pessoa@example.com")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{24}$")).match(id).hasMatch()) << id.toStdString();
    // SHA-256("pessoa@example.com"), first 12 bytes.
    EXPECT_EQ(id, QString::fromLatin1(QCryptographicHash::hash("pessoa@example.com", QCryptographicHash::Sha256)
                                          .left(12)
                                          .toHex()));
    EXPECT_FALSE(id.contains(QStringLiteral("pessoa")));
}

TEST_F(AccountManager, DriveUpgradeIsRequiredOnlyWhenAccountsLackTheScopeVersion)
{
    const struct {
        bool accounts;
        std::optional<QString> version;
        bool required;
    } cases[] = {
        {false, std::nullopt, false},
        {false, QStringLiteral("outra"), false},
        {true, AuthManager::scopeVersion, false},
        {true, std::nullopt, true},
        {true, QStringLiteral("drive-file-v0"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version.value_or(QStringLiteral("(none)")).toStdString() + (c.accounts ? " with" : " without"));
        if (c.accounts)
            storeAccounts({a}, a);
        else
            settings().remove(SettingKeys::accounts);
        if (c.version)
            settings().setString(SettingKeys::oauthScopeVersion, *c.version);
        else
            settings().remove(SettingKeys::oauthScopeVersion);
        AuthManager &manager = restart();
        EXPECT_EQ(manager.requiresDriveAuthorizationUpgrade(), c.required);
        EXPECT_EQ(manager.needsDriveAuthorizationUpgrade(), c.required);
    }
}
