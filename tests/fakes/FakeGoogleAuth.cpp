/*
 * Plays Google's OAuth server for an installed app: the browser's authorisation request, the token
 * exchange and the user info lookup. An accepted authorisation request stores a one-time code with
 * the PKCE challenge, redirect URI and client it came with; the token request must match these to
 * get an access token and perhaps a refresh token. Codes and tokens map to an email, and the user
 * record is looked up by that email only when user info is asked for. Tests change users, tokens
 * and settings through the setters while handlers run, so both sides take m_mutex.
 */
#include "fakes/FakeGoogleAuth.h"

#include "fakes/GoogleErrors.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <charconv>

namespace fakes {

namespace {

// True for an empty string as well, so the caller checks the length itself.
bool isBase64Url(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Percent-encodes everything but the unreserved characters, as a query value.
std::string encodeQueryValue(const std::string &value)
{
    static const char *kHex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes from 0x80 up positive, so both nibbles index kHex correctly.
    // "4/fake-code-1" becomes "4%2Ffake-code-1": '/' is 0x2F, giving kHex[2] and kHex[15].
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

// A loopback redirect URI of an installed app: http, the IPv4 or IPv6 loopback
// literal, an explicit port, and an optional path; no query fragment or user info.
bool isLoopbackRedirect(const std::string &uri)
{
    const std::string scheme = "http://";
    if (uri.rfind(scheme, 0) != 0 || uri.find('#') != std::string::npos)
        return false;
    const std::string rest = uri.substr(scheme.size());
    const std::size_t slash = rest.find_first_of("/?");
    const std::string authority = rest.substr(0, slash);
    // A query may follow a path but not the port directly: ":8080/cb?x=1" passes, ":8080?x=1" does
    // not.
    if (slash != std::string::npos && rest[slash] != '/')
        return false;
    std::string port;
    if (authority.rfind("127.0.0.1:", 0) == 0)
        port = authority.substr(10);
    else if (authority.rfind("[::1]:", 0) == 0)
        port = authority.substr(6);
    else
        return false;
    // from_chars stops at the first character that is no digit, so the end pointer is compared
    // too: "8080x" is refused, as are an empty port, "0" and "65536".
    int number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    return !port.empty() && error == std::errc() && end == port.data() + port.size() && number >= 1
           && number <= 65535;
}

// Google shows a bad authorisation request to the user instead of redirecting.
void sendAuthorizationErrorPage(httplib::Response &response, int status, const std::string &error,
                                const std::string &detail)
{
    response.status = status;
    response.set_content("<!doctype html><html><head><title>Erro " + std::to_string(status) + "</title></head><body>"
                             + "<h1>Erro " + std::to_string(status) + ": " + error + "</h1><p>" + detail
                             + "</p></body></html>",
                         "text/html; charset=utf-8");
}

}

// Gives the S256 challenge of a verifier: its SHA-256 digest in base64url without padding. The 32
// digest bytes encode to 44 characters, the last one '=', which leaves 43.
std::string pkceChallenge(const std::string &codeVerifier)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(codeVerifier.data(), codeVerifier.size(), digest, &length, EVP_sha256(), nullptr);
    // The extra byte is for the terminating NUL that EVP_EncodeBlock writes: 4 * ((32 + 2) / 3) +
    // 1 = 45. The returned length, 44, leaves it out, and the resize below drops it.
    std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(encoded.data()), digest, static_cast<int>(length));
    encoded.resize(static_cast<std::size_t>(written));
    while (!encoded.empty() && encoded.back() == '=')
        encoded.pop_back();
    std::replace(encoded.begin(), encoded.end(), '+', '-');
    std::replace(encoded.begin(), encoded.end(), '/', '_');
    return encoded;
}

// The routes capture this object by pointer, so it must outlive the server's use of them.
FakeGoogleAuth::FakeGoogleAuth(FakeHttpServer &server)
    : m_tokenGate(server.gate("oauth-token"))
{
    // The gate starts open, so token requests are not held up by default.
    m_tokenGate.open();
    const auto authorize = [this](const httplib::Request &request, httplib::Response &response) {
        handleAuthorization(request, response);
    };
    // Google answers both addresses; the application uses the first.
    server.server().Get("/o/oauth2/auth", authorize);
    server.server().Get("/o/oauth2/v2/auth", authorize);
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
    // Replaces the first user, who stands in wherever an email is left empty. Codes and tokens
    // issued earlier keep the old email; if no user has it any more, their user info request
    // answers 401.
    m_users.front() = std::move(user);
}

void FakeGoogleAuth::addUser(FakeGoogleUser user)
{
    std::lock_guard lock(m_mutex);
    m_users.push_back(std::move(user));
}

void FakeGoogleAuth::chooseUser(const std::string &email)
{
    std::lock_guard lock(m_mutex);
    // An empty email goes back to the first user. The email is not checked against the users: an
    // unknown one still gets a code and tokens, but user info then answers 401.
    m_chosenEmail = email;
}

void FakeGoogleAuth::setAuthorizationError(const std::string &error)
{
    std::lock_guard lock(m_mutex);
    // While set, a well-formed authorisation request is redirected with this error instead of a
    // code; an empty string ends that. Malformed requests still get the error page.
    m_authorizationError = error;
}

void FakeGoogleAuth::setClient(const std::string &clientId, const std::string &clientSecret)
{
    std::lock_guard lock(m_mutex);
    // An empty client id switches off the comparison in both handlers, though the authorisation
    // request must still name some client.
    m_clientId = clientId;
    m_clientSecret = clientSecret;
}

void FakeGoogleAuth::setGrantedScope(const std::string &scope)
{
    std::lock_guard lock(m_mutex);
    // Read when an answer is built, so a change between the redirect and the token request shows
    // up in the token reply only.
    m_scope = scope;
}

void FakeGoogleAuth::setExpiresIn(int seconds)
{
    std::lock_guard lock(m_mutex);
    // This is only the lifetime reported to the client. No clock runs here: access tokens stay
    // valid until expireAccessTokens.
    m_expiresIn = seconds;
}

void FakeGoogleAuth::setIssuesRefreshToken(bool issues)
{
    std::lock_guard lock(m_mutex);
    m_issuesRefreshToken = issues;
}

// The caller must hold m_mutex, and m_users must never be empty.
std::string FakeGoogleAuth::emailOrDefault(const std::string &email) const
{
    return email.empty() ? m_users.front().email : email;
}

// The caller must hold m_mutex for as long as it uses the pointer, since setUser and addUser can
// overwrite or move the records. With duplicate emails the first user is found.
const FakeGoogleUser *FakeGoogleAuth::user(const std::string &email) const
{
    const auto it = std::find_if(m_users.begin(), m_users.end(), [&](const FakeGoogleUser &candidate) {
        return candidate.email == email;
    });
    return it == m_users.end() ? nullptr : &*it;
}

void FakeGoogleAuth::addAuthorizationCode(const std::string &code, const std::string &codeVerifier,
                                          const std::string &email)
{
    std::lock_guard lock(m_mutex);
    // The empty redirect URI and client id make handleToken skip those two comparisons, as no
    // authorisation request came before this code. The verifier is still checked, through its
    // challenge.
    m_codes[code] = {emailOrDefault(email), pkceChallenge(codeVerifier), {}, {}};
}

void FakeGoogleAuth::addRefreshToken(const std::string &refreshToken, const std::string &email)
{
    std::lock_guard lock(m_mutex);
    m_refreshTokens[refreshToken] = emailOrDefault(email);
}

void FakeGoogleAuth::revokeRefreshToken(const std::string &refreshToken)
{
    std::lock_guard lock(m_mutex);
    // Access tokens already obtained with it stay valid; only the next refresh fails, with
    // "invalid_grant".
    m_refreshTokens.erase(refreshToken);
}

std::string FakeGoogleAuth::newToken(const std::string &prefix)
{
    // The caller must hold m_mutex. One counter serves codes, refresh tokens and access tokens, so
    // the numbers run across all three: after code 1, an exchange gives refresh token 2 and access
    // token 3.
    return prefix + std::to_string(++m_counter);
}

std::string FakeGoogleAuth::issueAccessToken(const std::string &email)
{
    // Takes the lock itself, unlike newToken and emailOrDefault, which rely on the caller's.
    std::lock_guard lock(m_mutex);
    const std::string token = newToken("ya29.fake-");
    m_accessTokens[token] = emailOrDefault(email);
    return token;
}

void FakeGoogleAuth::expireAccessTokens()
{
    std::lock_guard lock(m_mutex);
    // Refresh tokens stay, so a client can recover from the 401 that follows by refreshing.
    m_accessTokens.clear();
}

bool FakeGoogleAuth::isValidAccessToken(const std::string &token) const
{
    std::lock_guard lock(m_mutex);
    return m_accessTokens.count(token) > 0;
}

std::string FakeGoogleAuth::userOfAccessToken(const std::string &token) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_accessTokens.find(token);
    return it == m_accessTokens.end() ? std::string() : it->second;
}

int FakeGoogleAuth::tokenRequests() const
{
    std::lock_guard lock(m_mutex);
    // Counts requests on arrival, including refused ones and those still waiting at the gate.
    return m_tokenRequests;
}

// Checks the client, then the redirect URI, then the remaining parameters, and answers a failure
// with a page. Only a request that passes them all is redirected, with either the configured error
// or a new code.
void FakeGoogleAuth::handleAuthorization(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    const std::string clientId = request.get_param_value("client_id");
    if (clientId.empty() || (!m_clientId.empty() && clientId != m_clientId)) {
        sendAuthorizationErrorPage(response, 401, "invalid_client", "The OAuth client was not found.");
        return;
    }
    const std::string redirectUri = request.get_param_value("redirect_uri");
    if (!isLoopbackRedirect(redirectUri)) {
        sendAuthorizationErrorPage(response, 400, "redirect_uri_mismatch",
                                   "The redirect URI is not a loopback address with a port.");
        return;
    }
    const std::string challenge = request.get_param_value("code_challenge");
    // The first failing check names the problem. The challenge must have 43 characters, the length
    // pkceChallenge produces, or no verifier could ever match it.
    const char *problem = nullptr;
    if (request.get_param_value("response_type") != "code")
        problem = "response_type must be code.";
    else if (request.get_param_value("scope").empty())
        problem = "Missing required parameter: scope";
    else if (request.get_param_value("state").empty())
        problem = "Missing required parameter: state";
    else if (request.get_param_value("code_challenge_method") != "S256")
        problem = "code_challenge_method must be S256.";
    else if (challenge.size() != 43 || !isBase64Url(challenge))
        problem = "Invalid code_challenge.";
    if (problem) {
        sendAuthorizationErrorPage(response, 400, "invalid_request", problem);
        return;
    }

    // A redirect URI that already has a query is extended: "/cb?x=1" gets "&state=...", "/cb" gets
    // "?state=...".
    const std::string separator = redirectUri.find('?') == std::string::npos ? "?" : "&";
    const std::string state = "state=" + encodeQueryValue(request.get_param_value("state"));
    response.status = 302;
    if (!m_authorizationError.empty()) {
        response.set_header("Location", redirectUri + separator + "error=" + encodeQueryValue(m_authorizationError)
                                            + "&" + state);
        return;
    }
    const std::string email = m_chosenEmail.empty() ? m_users.front().email : m_chosenEmail;
    // Google's codes begin with "4/": the slash shows whether the client decodes the
    // redirect and encodes the token request.
    const std::string code = newToken("4/fake-code-");
    // The code remembers what this request sent, so that handleToken can demand the same redirect
    // URI and client and a verifier that hashes to this challenge.
    m_codes[code] = {email, challenge, redirectUri, clientId};
    response.set_header("Location", redirectUri + separator + state + "&code=" + encodeQueryValue(code)
                                        + "&scope=" + encodeQueryValue(m_scope));
}

// Serves both grants: each branch only finds the email or answers an error, and the access token
// is issued once at the end.
void FakeGoogleAuth::handleToken(const httplib::Request &request, httplib::Response &response)
{
    {
        // The lock is released before the gate. Held across the wait, it would block tokenRequests
        // and the setters for as long as a request is held there.
        std::lock_guard lock(m_mutex);
        ++m_tokenRequests;
    }
    m_tokenGate.pass();
    // From here the lock is kept to the end, so finding a code, erasing it and issuing tokens are
    // one step, and two requests with the same code cannot both succeed.
    std::lock_guard lock(m_mutex);
    // Only the start is compared, so a charset after the media type is accepted.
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
    std::string email;
    if (grant == "authorization_code") {
        const auto it = m_codes.find(request.get_param_value("code"));
        if (it == m_codes.end()) {
            sendOAuthError(response, 400, "invalid_grant", "Malformed auth code.");
            return;
        }
        const Grant &granted = it->second;
        if (!granted.clientId.empty() && request.get_param_value("client_id") != granted.clientId) {
            sendOAuthError(response, 400, "invalid_grant", "The code was issued to another client.");
            return;
        }
        if (!granted.redirectUri.empty() && request.get_param_value("redirect_uri") != granted.redirectUri) {
            sendOAuthError(response, 400, "redirect_uri_mismatch", "Bad Request");
            return;
        }
        if (pkceChallenge(request.get_param_value("code_verifier")) != granted.codeChallenge) {
            sendOAuthError(response, 400, "invalid_grant", "Invalid code verifier.");
            return;
        }
        // The email is copied before the erase, which destroys the entry that granted refers to.
        // Refused exchanges return earlier and leave the code usable; a successful one uses it up.
        email = granted.email;
        m_codes.erase(it);
        if (m_issuesRefreshToken) {
            const std::string refresh = newToken("1//fake-refresh-");
            m_refreshTokens[refresh] = email;
            reply["refresh_token"] = refresh;
        }
    } else if (grant == "refresh_token") {
        // The refresh token stays in the map and can be used again; the reply to a refresh carries
        // no new one.
        const auto it = m_refreshTokens.find(request.get_param_value("refresh_token"));
        if (it == m_refreshTokens.end()) {
            sendOAuthError(response, 400, "invalid_grant", "Token has been expired or revoked.");
            return;
        }
        email = it->second;
    } else {
        sendOAuthError(response, 400, "unsupported_grant_type", "Invalid grant_type: " + grant);
        return;
    }
    const std::string access = newToken("ya29.fake-");
    m_accessTokens[access] = email;
    reply["access_token"] = access;
    response.set_content(reply.dump(), "application/json; charset=utf-8");
}

void FakeGoogleAuth::handleUserInfo(const httplib::Request &request, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    const auto token = m_accessTokens.find(bearerToken(request));
    // The user is looked up only when the token is known. An unknown or expired token and a token
    // whose email matches no user both leave owner null and get the same 401.
    const FakeGoogleUser *owner = token == m_accessTokens.end() ? nullptr : user(token->second);
    if (!owner) {
        sendGoogleError(response, 401, "authError", "Request had invalid authentication credentials.");
        return;
    }
    const nlohmann::json reply = {{"id", owner->id},     {"email", owner->email},     {"verified_email", true},
                                  {"name", owner->name}, {"picture", owner->picture}};
    response.set_content(reply.dump(), "application/json; charset=UTF-8");
}

}
