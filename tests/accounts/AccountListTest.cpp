// The account record, its stored list and what a launch makes of it.
#include "AccountsFixture.h"

#include "foundation/SettingKeys.h"

using namespace kovi::test;

namespace {

Account account(const QString &email, const QString &name = QStringLiteral("Nome"),
                std::optional<QUrl> photo = std::nullopt)
{
    return {email, email, name, std::move(photo)};
}

}

TEST(AccountRecord, EqualityIsTheExactId)
{
    EXPECT_EQ(account(QStringLiteral("ana@example.com"), QStringLiteral("Ana")),
              account(QStringLiteral("ana@example.com"), QStringLiteral("Outra")));
    Account sameEmailOtherId = account(QStringLiteral("ana@example.com"));
    sameEmailOtherId.id = QStringLiteral("Ana@example.com");
    EXPECT_FALSE(sameEmailOtherId == account(QStringLiteral("ana@example.com")));
}

TEST(AccountListJson, WritesPhotoOnlyWhenPresentAndReadsItBack)
{
    const QList<Account> list = {account(QStringLiteral("a@example.com"), QStringLiteral("A"),
                                         QUrl(QStringLiteral("https://example.com/a.png"))),
                                 account(QStringLiteral("b@example.com"), QString())};
    const QByteArray json = AccountListJson::encode(list);
    const auto parsed = nlohmann::json::parse(json.toStdString());
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0]["photoURL"], "https://example.com/a.png");
    EXPECT_FALSE(parsed[1].contains("photoURL"));
    EXPECT_EQ(parsed[1]["name"], "");

    const auto decoded = AccountListJson::decode(json);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2);
    EXPECT_EQ(decoded->at(0).photoURL, QUrl(QStringLiteral("https://example.com/a.png")));
    EXPECT_FALSE(decoded->at(1).photoURL);
    EXPECT_EQ(AccountListJson::encode(*decoded), json);
    EXPECT_EQ(AccountListJson::encode({}), QByteArray("[]"));
}

TEST(AccountListJson, OneBadRecordMakesTheWholeListUnreadable)
{
    const struct {
        const char *json;
        bool readable;
    } cases[] = {
        {R"([{"id":"a","email":"a","name":"A"}])", true},
        {R"([{"id":"a","email":"a","name":"A","photoURL":null,"extra":1}])", true},
        {R"([{"id":"a","email":"a","name":"A"},{"id":"b","email":"b","name":"B","photoURL":""}])", false},
        {R"([{"id":"a","email":"a","name":"A","photoURL":"http://exa mple.com/%zz"}])", false},
        {R"([{"id":"a","email":"a","name":"A","photoURL":7}])", false},
        {R"([{"id":"a","email":"a"}])", false},
        {R"([{"id":"a","email":null,"name":"A"}])", false},
        {R"({"id":"a","email":"a","name":"A"})", false},
        {R"(not json)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(AccountListJson::decode(QByteArray(c.json)).has_value(), c.readable);
    }
}

class AccountLoading : public AccountsFixture
{
};

TEST_F(AccountLoading, RestoresTheListAndTheCurrentAccountByExactEmail)
{
    const QList<Account> stored = {account(QStringLiteral("a@example.com")), account(QStringLiteral("b@example.com"))};
    settings().setData(SettingKeys::accounts, AccountListJson::encode(stored));

    const struct {
        std::optional<QString> currentEmail;
        QString expectedCurrent;
    } cases[] = {
        {QStringLiteral("b@example.com"), QStringLiteral("b@example.com")},
        {QStringLiteral("B@example.com"), QStringLiteral("a@example.com")}, // letter case: no exact match
        {QStringLiteral("c@example.com"), QStringLiteral("a@example.com")},
        {std::nullopt, QStringLiteral("a@example.com")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.currentEmail.value_or(QStringLiteral("(none)")).toStdString());
        if (c.currentEmail)
            settings().setString(SettingKeys::currentEmail, *c.currentEmail);
        else
            settings().remove(SettingKeys::currentEmail);
        AuthManager &manager = restart();
        ASSERT_EQ(manager.accounts().size(), 2);
        EXPECT_EQ(manager.accounts().at(0).id, QStringLiteral("a@example.com"));
        ASSERT_TRUE(manager.currentAccount());
        EXPECT_EQ(manager.currentAccount()->id, c.expectedCurrent);
        EXPECT_TRUE(manager.isSignedIn());
    }
    // Loading tells nobody about the current account.
    EXPECT_TRUE(drive.calls.empty());
    EXPECT_FALSE(reporter.userId());
}

TEST_F(AccountLoading, AnUnreadableListStartsSignedOutAndStaysStored)
{
    const QByteArray bad = R"([{"id":"a","email":"a","name":"A","photoURL":""}])";
    const struct {
        const char *what;
        std::function<void()> store;
    } cases[] = {
        {"no list", [&] { settings().remove(SettingKeys::accounts); }},
        {"text instead of data", [&] { settings().setString(SettingKeys::accounts, QString::fromUtf8(bad)); }},
        {"a bad photo address", [&] { settings().setData(SettingKeys::accounts, bad); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.store();
        const UserDefaults::Json before = settings().value(SettingKeys::accounts);
        AuthManager &manager = restart();
        EXPECT_TRUE(manager.accounts().isEmpty());
        EXPECT_FALSE(manager.currentAccount());
        EXPECT_FALSE(manager.isSignedIn());
        EXPECT_EQ(settings().value(SettingKeys::accounts), before);
    }
}
