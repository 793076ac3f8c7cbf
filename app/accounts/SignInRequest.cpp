#include "accounts/SignInRequest.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUuid>

namespace SignInRequest {

namespace {

const char kVerifierAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
constexpr int kVerifierAlphabetSize = sizeof kVerifierAlphabet - 1; // 66
constexpr int kVerifierLength = 64;

QByteArray encodeQueryValue(const QString &value)
{
    // What a query value may keep besides the unreserved characters; "+" "&" "="
    // "#" "%" are left out on purpose.
    return QUrl::toPercentEncoding(value, QByteArrayLiteral("!$'()*,;:@/?"));
}

}

Secrets makeSecrets()
{
    Secrets secrets;
    secrets.state = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QRandomGenerator *random = QRandomGenerator::system();
    secrets.codeVerifier.reserve(kVerifierLength);
    for (int i = 0; i < kVerifierLength; ++i)
        secrets.codeVerifier.append(QLatin1Char(kVerifierAlphabet[random->bounded(kVerifierAlphabetSize)]));
    secrets.codeChallenge = codeChallenge(secrets.codeVerifier);
    return secrets;
}

QString codeChallenge(const QString &codeVerifier)
{
    const QByteArray digest = QCryptographicHash::hash(codeVerifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString redirectURI(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port);
}

QString promptValue(bool requiresDriveAuthorizationUpgrade, bool hasAccounts)
{
    if (requiresDriveAuthorizationUpgrade || !hasAccounts)
        return QStringLiteral("consent select_account");
    return QStringLiteral("select_account");
}

QUrl authorizationURL(const QUrl &endpoint, const Query &query)
{
    if (!endpoint.isValid() || endpoint.isRelative())
        return {};
    const QList<QPair<QString, QString>> items = {
        {QStringLiteral("client_id"), query.clientID},
        {QStringLiteral("redirect_uri"), query.redirectURI},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), scopes},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), query.prompt},
        {QStringLiteral("state"), query.state},
        {QStringLiteral("code_challenge"), query.codeChallenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    QByteArray encoded = endpoint.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded();
    char separator = '?';
    for (const auto &[name, value] : items) {
        encoded.append(separator);
        encoded.append(encodeQueryValue(name));
        encoded.append('=');
        encoded.append(encodeQueryValue(value));
        separator = '&';
    }
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

}
