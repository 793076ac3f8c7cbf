// Token request bodies, token and user-info replies, expiry texts, and the
// pieces of the authorisation request.
#include "accounts/AccountMessages.h"
#include "accounts/OAuthWire.h"
#include "accounts/SignInRequest.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <gtest/gtest.h>

TEST(OAuthWire, FormEncodingLeavesOnlyUnreservedCharactersAsTheyAre)
{
    const struct {
        QString value;
        const char *encoded;
    } cases[] = {
        {QStringLiteral("AZaz09-._~"), "AZaz09-._~"},
        {QStringLiteral("1//0g+a/b=c&d"), "1%2F%2F0g%2Ba%2Fb%3Dc%26d"},
        {QStringLiteral("a b"), "a%20b"},
        {QStringLiteral("ção"), "%C3%A7%C3%A3o"},
        {QString(), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(OAuthWire::formURLEncoded({{QStringLiteral("v"), c.value}}), QByteArray("v=") + c.encoded);
    }
    EXPECT_EQ(OAuthWire::formURLEncoded({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                         {QStringLiteral("client_id"), QStringLiteral("x.apps")}}),
              QByteArray("grant_type=refresh_token&client_id=x.apps"));
}

TEST(OAuthWire, TokenRepliesDecodeOnlyWithTheirRequiredKeys)
{
    const struct {
        const char *body;
        bool decodes;
    } cases[] = {
        {R"({"access_token":"a","expires_in":3599,"token_type":"Bearer"})", true},
        {R"({"access_token":"a","expires_in":3599.0,"token_type":"Bearer","refresh_token":null,"x":1})", true},
        {R"({"access_token":"a","token_type":"Bearer"})", false},
        {R"({"access_token":"a","expires_in":"3599","token_type":"Bearer"})", false},
        {R"({"access_token":"a","expires_in":35.5,"token_type":"Bearer"})", false},
        {R"({"access_token":"a","expires_in":3599})", false},
        {R"({"access_token":"a","expires_in":3599,"token_type":"Bearer","scope":5})", false},
        {R"([])", false},
        {"<html>", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(OAuthWire::decodeTokenResponse(c.body).has_value(), c.decodes);
    }
    const auto full = OAuthWire::decodeTokenResponse(
        R"({"access_token":"a","expires_in":10,"token_type":"Bearer","refresh_token":"r","scope":"s t"})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->refresh_token, QStringLiteral("r"));
    EXPECT_EQ(full->scope, QStringLiteral("s t"));
    EXPECT_EQ(full->expires_in, 10);
}

TEST(OAuthWire, ErrorAndProfileReplies)
{
    EXPECT_EQ(OAuthWire::decodeOAuthError(R"({"error":"invalid_grant"})")->error, QStringLiteral("invalid_grant"));
    EXPECT_FALSE(OAuthWire::decodeOAuthError(R"({"error":{"code":400}})"));
    EXPECT_EQ(OAuthWire::errorDescription(R"({"error_description":"Bad"})"), QStringLiteral("Bad"));
    EXPECT_FALSE(OAuthWire::errorDescription(R"({"error_description":5})"));
    EXPECT_FALSE(OAuthWire::errorDescription("Bad"));

    EXPECT_EQ(OAuthWire::decodeUserInfo(R"({"email":"a@b.c"})")->email, QStringLiteral("a@b.c"));
    EXPECT_FALSE(OAuthWire::decodeUserInfo(R"({"error":{"code":401,"message":"x"}})"));
    EXPECT_FALSE(OAuthWire::decodeUserInfo(R"({"email":7})"));
}

TEST(OAuthWire, GrantedScopesMustHoldTheFullDriveScopeAsOneItem)
{
    const QString drive = SignInRequest::requiredDriveScope;
    EXPECT_TRUE(OAuthWire::scopeListContains(QStringLiteral("openid email ") + drive, drive));
    EXPECT_TRUE(OAuthWire::scopeListContains(QStringLiteral("\n") + drive + QStringLiteral("\t x"), drive));
    EXPECT_FALSE(OAuthWire::scopeListContains(drive + QStringLiteral(".readonly"), drive));
    EXPECT_FALSE(OAuthWire::scopeListContains(drive + QStringLiteral(".file email"), drive));
    EXPECT_FALSE(OAuthWire::scopeListContains(QString(), drive));
}

TEST(OAuthWire, ExpiryTextRoundTripsAndRefusesAnythingElse)
{
    for (const double seconds : {1734260000.5, 1734260000.0, 1750000000.123456789, 0.1}) {
        const QString text = OAuthWire::expiryText(seconds);
        EXPECT_EQ(OAuthWire::parseExpiryText(text), seconds) << text.toStdString();
    }
    EXPECT_EQ(OAuthWire::expiryText(1734260000.5), QStringLiteral("1734260000.5"));
    for (const char *bad : {"", " 1734260000", "1734260000 ", "amanhã", "12abc", "nan", "١٢٣"})
        EXPECT_FALSE(OAuthWire::parseExpiryText(QString::fromUtf8(bad))) << bad;
}

TEST(SignInRequest, SecretsAreFreshAndWellFormed)
{
    const QRegularExpression verifierForm(QStringLiteral("^[A-Za-z0-9._~-]{64}$"));
    const QRegularExpression stateForm(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    QSet<QChar> characters;
    for (int i = 0; i < 200; ++i) {
        const SignInRequest::Secrets secrets = SignInRequest::makeSecrets();
        EXPECT_TRUE(verifierForm.match(secrets.codeVerifier).hasMatch()) << secrets.codeVerifier.toStdString();
        EXPECT_TRUE(stateForm.match(secrets.state).hasMatch()) << secrets.state.toStdString();
        EXPECT_EQ(secrets.codeChallenge, SignInRequest::codeChallenge(secrets.codeVerifier));
        EXPECT_EQ(secrets.codeChallenge.size(), 43);
        seen.insert(secrets.codeVerifier);
        seen.insert(secrets.state);
        for (const QChar c : secrets.codeVerifier)
            characters.insert(c);
    }
    EXPECT_EQ(seen.size(), 400);
    EXPECT_EQ(characters.size(), 66); // every character of the alphabet turns up
    // RFC 7636, appendix B.
    EXPECT_EQ(SignInRequest::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(SignInRequest, PromptAsksForConsentForTheFirstAccountAndForAnUpgrade)
{
    const struct {
        bool upgrade;
        bool accounts;
        const char *prompt;
    } cases[] = {
        {false, false, "consent select_account"},
        {false, true, "select_account"},
        {true, true, "consent select_account"},
        {true, false, "consent select_account"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SignInRequest::promptValue(c.upgrade, c.accounts), QString::fromLatin1(c.prompt));
}

TEST(SignInRequest, QueryValuesCannotSpillIntoEachOther)
{
    const QUrl url = SignInRequest::authorizationURL(
        QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/auth")),
        {QStringLiteral("a+b&c=d#e%f.apps.googleusercontent.com"), SignInRequest::redirectURI(50000),
         QStringLiteral("select_account"), QStringLiteral("S"), QStringLiteral("C")});
    ASSERT_TRUE(url.isValid());
    const QString encoded = QString::fromUtf8(url.toEncoded());
    EXPECT_TRUE(encoded.startsWith(QStringLiteral(
        "https://accounts.google.com/o/oauth2/auth?client_id=a%2Bb%26c%3Dd%23e%25f.apps.googleusercontent.com"
        "&redirect_uri=http://127.0.0.1:50000&response_type=code&scope=")))
        << encoded.toStdString();
    EXPECT_EQ(QUrlQuery(url).queryItems().size(), 9);
    EXPECT_FALSE(SignInRequest::authorizationURL(QUrl(), {}).isValid());
}

TEST(AccountMessages, DenialTextsCompareTheErrorExactly)
{
    EXPECT_EQ(AccountMessages::oauthDenialMessage(QStringLiteral("access_denied")), AccountMessages::accessDenied);
    EXPECT_EQ(AccountMessages::oauthDenialMessage(QStringLiteral("admin_policy_enforced")),
              AccountMessages::adminPolicyEnforced);
    EXPECT_EQ(AccountMessages::oauthDenialMessage(QStringLiteral("Access_Denied")),
              QStringLiteral("O Google recusou o acesso (Access_Denied). Tente entrar novamente."));
}
