#include "fakes/FakeGoogleAuth.h"

#include "fakes/GoogleErrors.h"

#include <nlohmann/json.hpp>

namespace fakes {

FakeGoogleAuth::FakeGoogleAuth(FakeHttpServer &server)
{
    server.server().Post("/token", [this](const httplib::Request &request, httplib::Response &response) {
        handleToken(request, response);
    });
    server.server().Get("/oauth2/v2/userinfo", [this](const httplib::Request &request, httplib::Response &response) {
        handleUserInfo(request, response);
    });
}

void FakeGoogleAuth::setUser(FakeGoogleUser user)
{
    std::lock_guard lock(m_mutex);
    m_user = std::move(user);
}

void FakeGoogleAuth::setClient(const std::string &clientId, const std::string &clientSecret)
{
    std::lock_guard lock(m_mutex);
    m_clientId = clientId;
    m_clientSecret = clientSecret;
}

void FakeGoogleAuth::setGrantedScope(const std::string &scope)
{
    std::lock_guard lock(m_mutex);
    m_scope = scope;
}

void FakeGoogleAuth::setExpiresIn(int seconds)
{
    std::lock_guard lock(m_mutex);
    m_expiresIn = seconds;
}

void FakeGoogleAuth::setIssuesRefreshToken(bool issues)
{
    std::lock_guard lock(m_mutex);
    m_issuesRefreshToken = issues;
}

void FakeGoogleAuth::addAuthorizationCode(const std::string &code, const std::string &codeVerifier)
{
    std::lock_guard lock(m_mutex);
    m_codes[code] = codeVerifier;
}

void FakeGoogleAuth::addRefreshToken(const std::string &refreshToken)
{
    std::lock_guard lock(m_mutex);
    m_refreshTokens.insert(refreshToken);
}

void FakeGoogleAuth::revokeRefreshToken(const std::string &refreshToken)
{
    std::lock_guard lock(m_mutex);
    m_refreshTokens.erase(refreshToken);
}

std::string FakeGoogleAuth::newToken(const std::string &prefix)
{
    return prefix + std::to_string(++m_counter);
}

std::string FakeGoogleAuth::issueAccessToken()
{
    std::lock_guard lock(m_mutex);
    const std::string token = newToken("ya29.fake-");
    m_accessTokens.insert(token);
    return token;
}

void FakeGoogleAuth::expireAccessTokens()
{
    std::lock_guard lock(m_mutex);
    m_accessTokens.clear();
}

bool FakeGoogleAuth::isValidAccessToken(const std::string &token) const
{
    std::lock_guard lock(m_mutex);
    return m_accessTokens.count(token) > 0;
}

int FakeGoogleAuth::tokenRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_tokenRequests;
}

void FakeGoogleAuth::handleToken(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    ++m_tokenRequests;
    if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
        sendOAuthError(response, 400, "invalid_request", "Invalid content type.");
        return;
    }
    if (!m_clientId.empty()
        && (request.get_param_value("client_id") != m_clientId
            || request.get_param_value("client_secret") != m_clientSecret)) {
        sendOAuthError(response, 401, "invalid_client", "The OAuth client was not found.");
        return;
    }
    nlohmann::json reply = {{"expires_in", m_expiresIn}, {"scope", m_scope}, {"token_type", "Bearer"}};
    const std::string grant = request.get_param_value("grant_type");
    if (grant == "authorization_code") {
        const auto it = m_codes.find(request.get_param_value("code"));
        if (it == m_codes.end() || it->second != request.get_param_value("code_verifier")) {
            sendOAuthError(response, 400, "invalid_grant", "Malformed auth code.");
            return;
        }
        m_codes.erase(it);
        if (m_issuesRefreshToken) {
            const std::string refresh = newToken("1//fake-refresh-");
            m_refreshTokens.insert(refresh);
            reply["refresh_token"] = refresh;
        }
    } else if (grant == "refresh_token") {
        if (!m_refreshTokens.count(request.get_param_value("refresh_token"))) {
            sendOAuthError(response, 400, "invalid_grant", "Token has been expired or revoked.");
            return;
        }
    } else {
        sendOAuthError(response, 400, "unsupported_grant_type", "Invalid grant_type: " + grant);
        return;
    }
    const std::string access = newToken("ya29.fake-");
    m_accessTokens.insert(access);
    reply["access_token"] = access;
    response.set_content(reply.dump(), "application/json; charset=utf-8");
}

void FakeGoogleAuth::handleUserInfo(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    if (!m_accessTokens.count(bearerToken(request))) {
        sendGoogleError(response, 401, "authError", "Request had invalid authentication credentials.");
        return;
    }
    const nlohmann::json reply = {{"id", m_user.id},         {"email", m_user.email}, {"verified_email", true},
                                  {"name", m_user.name},     {"picture", m_user.picture}};
    response.set_content(reply.dump(), "application/json; charset=UTF-8");
}

}
