#include "accounts/OAuthWire.h"

#include "foundation/RecordJson.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace OAuthWire {

namespace {

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

void appendEncoded(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : text.toUtf8()) {
        if (isUnreserved(c)) {
            out.append(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.append('%');
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 0xF]);
        }
    }
}

RecordJson::Json parseObject(const QByteArray &body)
{
    RecordJson::Json parsed = RecordJson::parseBounded(body);
    if (parsed.is_discarded() || !parsed.is_object())
        return RecordJson::Json(RecordJson::Json::value_t::discarded);
    return parsed;
}

}

QByteArray formURLEncoded(const QList<QPair<QString, QString>> &pairs)
{
    QByteArray out;
    for (const auto &[name, value] : pairs) {
        if (!out.isEmpty())
            out.append('&');
        appendEncoded(out, name);
        out.append('=');
        appendEncoded(out, value);
    }
    return out;
}

std::optional<TokenResponse> decodeTokenResponse(const QByteArray &body)
{
    const RecordJson::Json object = parseObject(body);
    if (object.is_discarded())
        return std::nullopt;
    try {
        TokenResponse reply;
        reply.access_token = RecordJson::requiredString(object, "access_token");
        reply.expires_in = RecordJson::requiredInt64(object, "expires_in");
        reply.refresh_token = RecordJson::optionalString(object, "refresh_token");
        reply.token_type = RecordJson::requiredString(object, "token_type");
        reply.scope = RecordJson::optionalString(object, "scope");
        return reply;
    } catch (const RecordJson::DecodeError &) {
        return std::nullopt;
    }
}

std::optional<OAuthErrorResponse> decodeOAuthError(const QByteArray &body)
{
    const RecordJson::Json object = parseObject(body);
    if (object.is_discarded())
        return std::nullopt;
    try {
        OAuthErrorResponse reply;
        reply.error = RecordJson::requiredString(object, "error");
        reply.error_description = RecordJson::optionalString(object, "error_description");
        return reply;
    } catch (const RecordJson::DecodeError &) {
        return std::nullopt;
    }
}

std::optional<QString> errorDescription(const QByteArray &body)
{
    const RecordJson::Json object = parseObject(body);
    if (object.is_discarded())
        return std::nullopt;
    const auto found = object.find("error_description");
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return RecordJson::fromUtf8(found->get<std::string>());
}

std::optional<UserInfo> decodeUserInfo(const QByteArray &body)
{
    const RecordJson::Json object = parseObject(body);
    if (object.is_discarded())
        return std::nullopt;
    try {
        UserInfo info;
        info.email = RecordJson::requiredString(object, "email");
        info.name = RecordJson::optionalString(object, "name");
        info.picture = RecordJson::optionalString(object, "picture");
        return info;
    } catch (const RecordJson::DecodeError &) {
        return std::nullopt;
    }
}

bool scopeListContains(const QString &scopeList, const QString &scope)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return scopeList.split(whiteSpace, Qt::SkipEmptyParts).contains(scope);
}

QString expiryText(double secondsSince1970)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970);
    if (error != std::errc())
        return {};
    return QString::fromLatin1(buffer, end - buffer);
}

std::optional<double> parseExpiryText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || bytes.size() != text.size()) // empty, or not plain ASCII
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (error != std::errc() || end != bytes.constData() + bytes.size() || std::isnan(value))
        return std::nullopt;
    return value;
}

}
