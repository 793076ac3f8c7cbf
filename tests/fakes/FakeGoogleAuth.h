#pragma once

#include "fakes/FakeHttpServer.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace fakes {

struct FakeGoogleUser
{
    std::string id = "1000000001";
    std::string email = "pessoa@example.com";
    std::string name = "Pessoa de Teste";
    std::string picture = "https://example.com/foto.png";
};

// Google's OAuth 2.0 token endpoint (POST /token, form-encoded: authorization_code
// with PKCE verifier, refresh_token) and the user-info endpoint
// (GET /oauth2/v2/userinfo), installed on a FakeHttpServer.
class FakeGoogleAuth
{
public:
    explicit FakeGoogleAuth(FakeHttpServer &server);

    void setUser(FakeGoogleUser user);
    // The client the token endpoint accepts (empty id: any client).
    void setClient(const std::string &clientId, const std::string &clientSecret);
    // The scope text granted by code exchanges and refreshes.
    void setGrantedScope(const std::string &scope);
    void setExpiresIn(int seconds);
    // Whether a code exchange returns a refresh token (Google omits it on re-consent).
    void setIssuesRefreshToken(bool issues);

    // An authorisation code the browser step would have produced, valid once, with
    // the PKCE verifier that must come with it.
    void addAuthorizationCode(const std::string &code, const std::string &codeVerifier);
    void addRefreshToken(const std::string &refreshToken);
    void revokeRefreshToken(const std::string &refreshToken);
    // A valid access token without going through the token endpoint.
    std::string issueAccessToken();
    void expireAccessTokens();
    bool isValidAccessToken(const std::string &token) const;
    int tokenRequests() const;

private:
    void handleToken(const httplib::Request &request, httplib::Response &response);
    void handleUserInfo(const httplib::Request &request, httplib::Response &response);
    std::string newToken(const std::string &prefix);

    mutable std::mutex m_mutex;
    FakeGoogleUser m_user;
    std::string m_clientId;
    std::string m_clientSecret;
    std::string m_scope = "openid https://www.googleapis.com/auth/userinfo.email "
                          "https://www.googleapis.com/auth/userinfo.profile https://www.googleapis.com/auth/drive";
    int m_expiresIn = 3599;
    bool m_issuesRefreshToken = true;
    std::map<std::string, std::string> m_codes; // code -> verifier
    std::set<std::string> m_refreshTokens;
    std::set<std::string> m_accessTokens;
    int m_counter = 0;
    int m_tokenRequests = 0;
};

}
