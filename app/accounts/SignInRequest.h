#pragma once

#include <QString>
#include <QUrl>

// What one browser sign-in attempt sends to Google's authorisation page: a fresh
// `state`, a PKCE pair (RFC 7636, S256) and the nine query items in their fixed
// order. Nothing of an attempt is kept once it ends.
namespace SignInRequest {

// The scopes asked for at sign-in, in this order: full Drive, e-mail, profile.
inline const QString requiredDriveScope = QStringLiteral("https://www.googleapis.com/auth/drive");
inline const QString scopes = QStringLiteral("https://www.googleapis.com/auth/drive "
                                             "https://www.googleapis.com/auth/userinfo.email "
                                             "https://www.googleapis.com/auth/userinfo.profile");

struct Secrets
{
    QString state;         // a random UUID, upper-case, 36 characters
    QString codeVerifier;  // 64 characters drawn uniformly from A-Z a-z 0-9 "-._~"
    QString codeChallenge; // unpadded base64url of SHA-256(verifier), 43 characters
};
// Drawn with the system's secure random generator.
Secrets makeSecrets();
QString codeChallenge(const QString &codeVerifier);

// "http://127.0.0.1:<port>": no path, no trailing slash.
QString redirectURI(quint16 port);

// Consent for the first account and for every re-authorisation of the Drive
// scope; a further account only gets Google's account chooser.
QString promptValue(bool requiresDriveAuthorizationUpgrade, bool hasAccounts);

struct Query
{
    QString clientID;
    QString redirectURI;
    QString prompt;
    QString state;
    QString codeChallenge;
};
// The endpoint with client_id, redirect_uri, response_type, scope, access_type,
// prompt, state, code_challenge and code_challenge_method, in that order. A blank
// becomes %20 and ":" "/" stay as they are; "+", "&", "=", "#" and "%" are always
// encoded, so that no value can be read as two. Invalid when no URL results.
QUrl authorizationURL(const QUrl &endpoint, const Query &query);

}
