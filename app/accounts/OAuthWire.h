#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The wire forms of Google's OAuth 2.0 token and user-info endpoints, shared by
// the code exchange and the token refresh. Decoders follow the system's strict
// rules: a required key that is missing, null or of another type fails the whole
// reply; unknown keys are ignored.
namespace OAuthWire {

// The body of a token request: each name and value percent-encoded (everything
// except A-Z a-z 0-9 and "-._~" becomes %XX of its UTF-8 bytes, so "/" and "+"
// travel as %2F and %2B), joined with "=" and "&" in the given order.
QByteArray formURLEncoded(const QList<QPair<QString, QString>> &pairs);

// A successful token reply.
struct TokenResponse
{
    QString access_token;
    qint64 expires_in = 0;                // seconds
    std::optional<QString> refresh_token; // absent on most refreshes
    QString token_type;
    std::optional<QString> scope;
};
std::optional<TokenResponse> decodeTokenResponse(const QByteArray &body);

// A token endpoint's refusal: {"error": ..., "error_description": ...}.
struct OAuthErrorResponse
{
    QString error;
    std::optional<QString> error_description;
};
std::optional<OAuthErrorResponse> decodeOAuthError(const QByteArray &body);

// The "error_description" text of a JSON object body, whatever else it holds.
std::optional<QString> errorDescription(const QByteArray &body);

// Who the user is, from the user-info endpoint.
struct UserInfo
{
    QString email;
    std::optional<QString> name;
    std::optional<QString> picture;
};
std::optional<UserInfo> decodeUserInfo(const QByteArray &body);

// Whether a granted scope list (scopes separated by white space) holds `scope`
// exactly as one of its items.
bool scopeListContains(const QString &scopeList, const QString &scope);

// The stored form of a token's expiry: seconds since 1970 as the shortest decimal
// text that reads back to the same double, such as "1734260000.5".
QString expiryText(double secondsSince1970);
// The whole text must be a decimal number (no spaces around it); else nothing.
std::optional<double> parseExpiryText(const QString &text);

}
