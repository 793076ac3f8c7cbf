#pragma once

#include "fakes/FakeHttpServer.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

struct FakeGoogleUser
{
    std::string id = "1000000001";
    std::string email = "pessoa@example.com";
    std::string name = "Pessoa de Teste";
    std::string picture = "https://example.com/foto.png";
};

// Google's OAuth 2.0 endpoints for installed apps, installed on a FakeHttpServer:
//   GET  /o/oauth2/auth (the application's) and /o/oauth2/v2/auth: the browser's
//        authorisation step. It checks client_id, a loopback redirect_uri
//        (http://127.0.0.1:<port>[/path] or http://[::1]:<port>[/path]),
//        response_type=code, scope, state and an S256 code_challenge; a bad request
//        gets an error page (no redirect), as Google shows one to the user. Otherwise
//        302 to the redirect URI with code and state, or with error=access_denied
//        when the user refuses.
//   POST /token: authorization_code (the code's PKCE verifier, client and
//        redirect_uri must match its authorisation) and refresh_token grants.
//   GET  /oauth2/v2/userinfo: the user an access token belongs to.
// Several users keep their own codes and tokens. Token requests pass tokenGate(),
// open unless a test closes it to hold concurrent refreshes.
class FakeGoogleAuth
{
public:
    explicit FakeGoogleAuth(FakeHttpServer &server);

    // The first user is the default of every call without an e-mail; setUser
    // replaces it, addUser adds another.
    void setUser(FakeGoogleUser user);
    void addUser(FakeGoogleUser user);
    // The account the browser picks at the next authorisations (default: the first).
    void chooseUser(const std::string &email);
    // How the browser step ends: an `error` on the redirect (for example
    // "access_denied" when the user refuses), or a code when empty.
    void setAuthorizationError(const std::string &error);

    // The client the endpoints accept (empty id: any client).
    void setClient(const std::string &clientId, const std::string &clientSecret);
    // The scope text granted by code exchanges and refreshes.
    void setGrantedScope(const std::string &scope);
    void setExpiresIn(int seconds);
    // Whether a code exchange returns a refresh token (Google omits it on re-consent).
    void setIssuesRefreshToken(bool issues);

    // An authorisation code the browser step would have produced, valid once, with
    // the PKCE verifier that must come with it.
    void addAuthorizationCode(const std::string &code, const std::string &codeVerifier,
                              const std::string &email = {});
    void addRefreshToken(const std::string &refreshToken, const std::string &email = {});
    void revokeRefreshToken(const std::string &refreshToken);
    // A valid access token without going through the token endpoint.
    std::string issueAccessToken(const std::string &email = {});
    void expireAccessTokens();
    bool isValidAccessToken(const std::string &token) const;
    // The e-mail of the user an access token belongs to; empty when it is not valid.
    std::string userOfAccessToken(const std::string &token) const;
    int tokenRequests() const;
    // Token requests wait here while it is closed (it starts open).
    RequestGate &tokenGate() { return m_tokenGate; }

private:
    struct Grant
    {
        std::string email;
        std::string codeChallenge; // S256 of the verifier
        std::string redirectUri;   // empty: not checked
        std::string clientId;      // empty: not checked
    };
    void handleAuthorization(const httplib::Request &request, httplib::Response &response);
    void handleToken(const httplib::Request &request, httplib::Response &response);
    void handleUserInfo(const httplib::Request &request, httplib::Response &response);
    std::string newToken(const std::string &prefix);
    std::string emailOrDefault(const std::string &email) const;
    const FakeGoogleUser *user(const std::string &email) const;

    RequestGate &m_tokenGate;
    mutable std::mutex m_mutex;
    std::vector<FakeGoogleUser> m_users{FakeGoogleUser()};
    std::string m_chosenEmail;
    std::string m_authorizationError;
    std::string m_clientId;
    std::string m_clientSecret;
    std::string m_scope = "openid https://www.googleapis.com/auth/userinfo.email "
                          "https://www.googleapis.com/auth/userinfo.profile https://www.googleapis.com/auth/drive";
    int m_expiresIn = 3599;
    bool m_issuesRefreshToken = true;
    std::map<std::string, Grant> m_codes;
    std::map<std::string, std::string> m_refreshTokens; // token -> e-mail
    std::map<std::string, std::string> m_accessTokens;  // token -> e-mail
    int m_counter = 0;
    int m_tokenRequests = 0;
};

// The PKCE S256 challenge of a verifier: unpadded base64url of its SHA-256.
std::string pkceChallenge(const std::string &codeVerifier);

}
