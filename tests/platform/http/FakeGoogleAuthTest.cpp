#include "fakes/FakeBrowser.h"
#include "fakes/FakeGoogleAuth.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <vector>

// The OAuth fake plays Google's side of an installed app's sign-in: the browser's
// authorisation step with its checks, the code exchange bound to that step, refreshes
// of several users, and a gate that holds token requests.
class FakeGoogleAuthTest : public ::testing::Test
{
protected:
    static constexpr const char *kVerifier = "verificador-com-64-caracteres-0123456789-abcdefghijklmnopqrstuvw";
    static constexpr const char *kRedirect = "http://127.0.0.1:51234";

    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(QString::fromStdString(server.baseUrl()))));
        auth.setClient("cliente.apps", "segredo");
        auth.addUser({"2000000002", "outra@example.com", "Outra Pessoa", "https://example.com/outra.png"});
    }
    void TearDown() override
    {
        server.stop();
        GoogleEndpoints::clearOverride();
        UrlPolicy::setLoopbackHttpAllowed(false);
    }

    // The authorisation request the application builds, with changes.
    static QList<std::pair<QString, QString>> authorizationQuery()
    {
        return {
            {QStringLiteral("client_id"), QStringLiteral("cliente.apps")},
            {QStringLiteral("redirect_uri"), QString::fromLatin1(kRedirect)},
            {QStringLiteral("response_type"), QStringLiteral("code")},
            {QStringLiteral("scope"), QStringLiteral("https://www.googleapis.com/auth/drive https://www.googleapis.com/auth/userinfo.email")},
            {QStringLiteral("access_type"), QStringLiteral("offline")},
            {QStringLiteral("prompt"), QStringLiteral("consent select_account")},
            {QStringLiteral("state"), QStringLiteral("5D3A2C1B-0000-4000-8000-00000000ABCD")},
            {QStringLiteral("code_challenge"), QString::fromStdString(fakes::pkceChallenge(kVerifier))},
            {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        };
    }
    static QUrl authorizationUrl(const QList<std::pair<QString, QString>> &items)
    {
        QUrlQuery query;
        for (const auto &[name, value] : items)
            query.addQueryItem(name, QString::fromUtf8(QUrl::toPercentEncoding(value)));
        QUrl url = GoogleEndpoints::current().authorization;
        url.setQuery(query);
        return url;
    }
    HttpResult authorize(const QList<std::pair<QString, QString>> &items)
    {
        HttpRequest request;
        request.url = authorizationUrl(items);
        return session.perform(request);
    }
    static QList<std::pair<QString, QString>> with(QList<std::pair<QString, QString>> items, const QString &name,
                                                   const std::optional<QString> &value)
    {
        items.erase(std::remove_if(items.begin(), items.end(), [&](const auto &item) { return item.first == name; }),
                    items.end());
        if (value)
            items.append({name, *value});
        return items;
    }
    // The form the token requests of the application send.
    HttpResult token(const QList<std::pair<QString, QString>> &pairs)
    {
        QByteArray form;
        for (const auto &[name, value] : pairs)
            form += (form.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(name) + "=" + QUrl::toPercentEncoding(value);
        HttpRequest request;
        request.method = "POST";
        request.url = GoogleEndpoints::current().token;
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        request.body = form;
        return session.perform(request);
    }
    HttpResult exchange(const QString &code, const QString &verifier = QString::fromLatin1(kVerifier),
                        const QString &redirect = QString::fromLatin1(kRedirect))
    {
        return token({{QStringLiteral("code"), code},
                      {QStringLiteral("client_id"), QStringLiteral("cliente.apps")},
                      {QStringLiteral("client_secret"), QStringLiteral("segredo")},
                      {QStringLiteral("redirect_uri"), redirect},
                      {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                      {QStringLiteral("code_verifier"), verifier}});
    }
    HttpResult refresh(const std::string &refreshToken)
    {
        return token({{QStringLiteral("refresh_token"), QString::fromStdString(refreshToken)},
                      {QStringLiteral("client_id"), QStringLiteral("cliente.apps")},
                      {QStringLiteral("client_secret"), QStringLiteral("segredo")},
                      {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
    }
    std::string emailOf(const std::string &accessToken)
    {
        HttpRequest request;
        request.url = GoogleEndpoints::current().userInfo;
        request.headers.set("Authorization", "Bearer " + QByteArray::fromStdString(accessToken));
        const HttpResult result = session.perform(request);
        const auto body = nlohmann::json::parse(result.response.body.toStdString(), nullptr, false);
        return result.response.status == 200 ? body.value("email", std::string()) : std::string();
    }
    static nlohmann::json json(const HttpResult &result)
    {
        return nlohmann::json::parse(result.response.body.toStdString(), nullptr, false);
    }
    static QUrlQuery redirectQuery(const HttpResult &result)
    {
        return QUrlQuery(QUrl::fromEncoded(result.response.headers.valueOr("Location")));
    }

    fakes::FakeHttpServer server;
    fakes::FakeGoogleAuth auth{server};
    HttpSession session;
};

TEST_F(FakeGoogleAuthTest, AuthorizationStepRefusesBadRequestsWithAPageInsteadOfARedirect)
{
    struct Case
    {
        const char *name;
        QString parameter;
        std::optional<QString> value;
        int status;
    };
    const std::vector<Case> cases = {
        {"unknown client", QStringLiteral("client_id"), QStringLiteral("outro.apps"), 401},
        {"no client", QStringLiteral("client_id"), std::nullopt, 401},
        {"https redirect", QStringLiteral("redirect_uri"), QStringLiteral("https://example.com/retorno"), 400},
        {"redirect to the network", QStringLiteral("redirect_uri"), QStringLiteral("http://192.168.0.10:51234"), 400},
        {"redirect to a look-alike host", QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1.example.com:51234"), 400},
        {"redirect without a port", QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1/"), 400},
        {"redirect with user info", QStringLiteral("redirect_uri"), QStringLiteral("http://a@127.0.0.1:51234"), 400},
        {"no challenge", QStringLiteral("code_challenge"), std::nullopt, 400},
        {"short challenge", QStringLiteral("code_challenge"), QStringLiteral("abc"), 400},
        {"plain method", QStringLiteral("code_challenge_method"), QStringLiteral("plain"), 400},
        {"no method", QStringLiteral("code_challenge_method"), std::nullopt, 400},
        {"no state", QStringLiteral("state"), std::nullopt, 400},
        {"token response", QStringLiteral("response_type"), QStringLiteral("token"), 400},
        {"no scope", QStringLiteral("scope"), std::nullopt, 400},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const HttpResult result = authorize(with(authorizationQuery(), testCase.parameter, testCase.value));
        EXPECT_EQ(result.response.status, testCase.status);
        EXPECT_FALSE(result.response.headers.contains("Location"));
    }
}

TEST_F(FakeGoogleAuthTest, AuthorizationRedirectsWithACodeThatOnlyItsVerifierAndRedirectExchange)
{
    // Both addresses Google answers at; the loopback redirect may carry a path.
    for (const char *path : {"/o/oauth2/v2/auth", "/o/oauth2/auth"}) {
        SCOPED_TRACE(path);
        const QString redirect = QStringLiteral("http://127.0.0.1:51234/retorno");
        QUrlQuery query;
        for (const auto &[name, value] : with(authorizationQuery(), QStringLiteral("redirect_uri"), redirect))
            query.addQueryItem(name, QString::fromUtf8(QUrl::toPercentEncoding(value)));
        HttpRequest request;
        request.url = QUrl(QString::fromStdString(server.baseUrl() + path));
        request.url.setQuery(query);
        const HttpResult result = session.perform(request);
        ASSERT_EQ(result.response.status, 302);
        const QUrl location = QUrl::fromEncoded(result.response.headers.valueOr("Location"));
        EXPECT_EQ(location.adjusted(QUrl::RemoveQuery).toString(), redirect);
        const QUrlQuery back(location);
        EXPECT_EQ(back.queryItemValue(QStringLiteral("state")), QStringLiteral("5D3A2C1B-0000-4000-8000-00000000ABCD"));
        const QString code = back.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        ASSERT_TRUE(code.startsWith(QStringLiteral("4/")));

        // The code is bound to its verifier and to the redirect URI it was sent to.
        HttpResult exchanged = exchange(code, QStringLiteral("outro-verificador-0123456789-0123456789-0123456789"), redirect);
        EXPECT_EQ(exchanged.response.status, 400);
        EXPECT_EQ(json(exchanged).at("error"), "invalid_grant");
        exchanged = exchange(code, QString::fromLatin1(kVerifier), QString::fromLatin1(kRedirect));
        EXPECT_EQ(exchanged.response.status, 400);
        EXPECT_EQ(json(exchanged).at("error"), "redirect_uri_mismatch");
        exchanged = exchange(code, QString::fromLatin1(kVerifier), redirect);
        ASSERT_EQ(exchanged.response.status, 200);
        const auto tokens = json(exchanged);
        EXPECT_TRUE(tokens.contains("refresh_token"));
        EXPECT_EQ(tokens.at("token_type"), "Bearer");
        EXPECT_EQ(emailOf(tokens.at("access_token")), "pessoa@example.com");
        // Once only.
        EXPECT_EQ(json(exchange(code, QString::fromLatin1(kVerifier), redirect)).at("error"), "invalid_grant");
    }
}

TEST_F(FakeGoogleAuthTest, RefusalsComeBackOnTheRedirectWithTheState)
{
    for (const char *error : {"access_denied", "admin_policy_enforced"}) {
        SCOPED_TRACE(error);
        auth.setAuthorizationError(error);
        const HttpResult result = authorize(authorizationQuery());
        ASSERT_EQ(result.response.status, 302);
        const QUrlQuery back = redirectQuery(result);
        EXPECT_EQ(back.queryItemValue(QStringLiteral("error")), QString::fromLatin1(error));
        EXPECT_EQ(back.queryItemValue(QStringLiteral("state")), QStringLiteral("5D3A2C1B-0000-4000-8000-00000000ABCD"));
        EXPECT_FALSE(back.hasQueryItem(QStringLiteral("code")));
    }
}

TEST_F(FakeGoogleAuthTest, TwoUsersKeepTheirOwnCodesRefreshTokensAndProfiles)
{
    auth.chooseUser("outra@example.com");
    const HttpResult granted = authorize(authorizationQuery());
    ASSERT_EQ(granted.response.status, 302);
    const auto second = json(exchange(redirectQuery(granted).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)));
    ASSERT_TRUE(second.contains("refresh_token"));
    auth.addRefreshToken("1//da-primeira");

    const auto firstRefreshed = json(refresh("1//da-primeira"));
    const auto secondRefreshed = json(refresh(second.at("refresh_token")));
    EXPECT_EQ(emailOf(firstRefreshed.at("access_token")), "pessoa@example.com");
    EXPECT_EQ(emailOf(secondRefreshed.at("access_token")), "outra@example.com");
    EXPECT_EQ(auth.userOfAccessToken(second.at("access_token")), "outra@example.com");

    // Revoking one user's grant leaves the other's working.
    auth.revokeRefreshToken("1//da-primeira");
    EXPECT_EQ(json(refresh("1//da-primeira")).at("error"), "invalid_grant");
    EXPECT_EQ(refresh(second.at("refresh_token")).response.status, 200);
}

TEST_F(FakeGoogleAuthTest, GateHoldsConcurrentTokenRequestsUntilReleased)
{
    auth.addRefreshToken("1//compartilhado");
    auth.tokenGate().close();
    constexpr int kCallers = 5;
    std::atomic<int> finished{0};
    std::vector<std::future<HttpResult>> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.push_back(std::async(std::launch::async, [this, &finished] {
            HttpResult result = refresh("1//compartilhado");
            ++finished;
            return result;
        }));
    }
    ASSERT_TRUE(auth.tokenGate().waitForWaiting(kCallers, std::chrono::seconds(20)));
    EXPECT_EQ(auth.tokenRequests(), kCallers);
    EXPECT_EQ(finished.load(), 0);

    auth.tokenGate().open();
    std::set<std::string> accessTokens;
    for (auto &caller : callers) {
        const HttpResult result = caller.get();
        ASSERT_EQ(result.response.status, 200);
        accessTokens.insert(json(result).at("access_token").get<std::string>());
    }
    EXPECT_EQ(accessTokens.size(), static_cast<std::size_t>(kCallers));
    EXPECT_EQ(auth.tokenGate().mostWaiting(), kCallers);
}

TEST_F(FakeGoogleAuthTest, BrowserStandInCarriesTheRedirectToTheApplicationsListener)
{
    // A stand-in for the application's loopback listener.
    fakes::FakeHttpServer listener;
    listener.server().Get("/", [](const httplib::Request &, httplib::Response &response) {
        response.set_content("<!doctype html><title>ok</title>", "text/html");
    });
    ASSERT_TRUE(listener.start());
    const QString redirect = QString::fromStdString(listener.baseUrl());

    const QUrl url = authorizationUrl(with(authorizationQuery(), QStringLiteral("redirect_uri"), redirect));
    fakes::BrowserVisit visit = fakes::visitAuthorizationUrl(url.toEncoded().toStdString());
    EXPECT_EQ(visit.authorizationStatus, 302);
    EXPECT_EQ(visit.callbackStatus, 200);
    EXPECT_EQ(visit.callbackContentType, "text/html");
    EXPECT_EQ(visit.callbackBody, "<!doctype html><title>ok</title>");
    EXPECT_NE(visit.redirectedTo.find("code=4%2Ffake-code-"), std::string::npos) << visit.redirectedTo;
    ASSERT_EQ(listener.requestCount(), 1);
    const fakes::RecordedRequest arrived = listener.requests().front();
    EXPECT_EQ(arrived.path, "/");
    EXPECT_EQ(arrived.params.find("state")->second, "5D3A2C1B-0000-4000-8000-00000000ABCD");
    const std::string code = arrived.params.find("code")->second;
    EXPECT_EQ(exchange(QString::fromStdString(code), QString::fromLatin1(kVerifier), redirect).response.status, 200);
    // The raw target keeps the encoding the listener must undo.
    EXPECT_NE(arrived.target.find("code=4%2Ffake-code-"), std::string::npos) << arrived.target;

    // A refused request never reaches the listener.
    visit = fakes::visitAuthorizationUrl(
        authorizationUrl(with(authorizationQuery(), QStringLiteral("code_challenge"), std::nullopt)).toEncoded().toStdString());
    EXPECT_EQ(visit.authorizationStatus, 400);
    EXPECT_EQ(visit.callbackStatus, 0);
    EXPECT_EQ(listener.requestCount(), 1);
    listener.stop();
}
