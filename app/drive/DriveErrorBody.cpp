#include "drive/DriveErrorBody.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <nlohmann/json.hpp>

namespace DriveErrorBody {

namespace {

// Error pages of some servers repeat the request's address, and the address of a
// resumable session is its only credential.
QString withoutAddresses(QString text)
{
    static const QRegularExpression url(QStringLiteral("(?i)\\b[a-z][a-z0-9+.-]*://[^\\s\"'<>]+"));
    static const QRegularExpression uploadID(QStringLiteral("(?i)(upload_id)=[^\\s&\"'<>]+"));
    text.replace(url, QStringLiteral("<url>"));
    text.replace(uploadID, QStringLiteral("\\1=<redacted>"));
    return text;
}

// The `error` object of a Drive error body, or null.
nlohmann::json errorObjectOf(const QByteArray &body)
{
    if (body.isEmpty())
        return nullptr;
    const nlohmann::json parsed = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!parsed.is_object())
        return nullptr;
    const auto error = parsed.find("error");
    if (error == parsed.end() || !error->is_object())
        return nullptr;
    return *error;
}

std::optional<QString> textMember(const nlohmann::json &object, const char *name)
{
    const auto member = object.find(name);
    if (member == object.end() || !member->is_string())
        return std::nullopt;
    return withoutAddresses(QString::fromStdString(member->get<std::string>()));
}

}

std::optional<QString> uploadErrorBodySnippet(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(body);
    if (decoder.hasError())
        return std::nullopt;
    const QString text = withoutAddresses(decoded.trimmed());
    if (text.isEmpty())
        return std::nullopt;
    // Cut at a grapheme boundary, so that no accent or emoji is split.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = text.size();
    for (qsizetype position = graphemes.toNextBoundary(); position >= 0; position = graphemes.toNextBoundary()) {
        if (++count == snippetLength) {
            end = position;
            break;
        }
    }
    return text.left(end);
}

std::optional<QString> driveErrorReason(const QByteArray &body)
{
    const nlohmann::json error = errorObjectOf(body);
    if (error.is_null())
        return std::nullopt;
    const auto errors = error.find("errors");
    if (errors != error.end() && errors->is_array()) {
        for (const nlohmann::json &entry : *errors) {
            if (!entry.is_object())
                continue;
            if (auto reason = textMember(entry, "reason"))
                return reason;
        }
    }
    return textMember(error, "status");
}

std::optional<QString> driveErrorMessage(const QByteArray &body)
{
    const nlohmann::json error = errorObjectOf(body);
    if (error.is_null())
        return std::nullopt;
    auto message = textMember(error, "message");
    if (!message || message->isEmpty())
        return std::nullopt;
    return message;
}

bool rejectsAPIKey(const QByteArray &body)
{
    const nlohmann::json error = errorObjectOf(body);
    if (error.is_null())
        return false;
    // The older list of reasons, and the ErrorInfo details of newer answers.
    const auto anyReason = [&error](const char *list, std::initializer_list<const char *> reasons) {
        const auto entries = error.find(list);
        if (entries == error.end() || !entries->is_array())
            return false;
        for (const nlohmann::json &entry : *entries) {
            if (!entry.is_object())
                continue;
            const auto reason = entry.find("reason");
            if (reason == entry.end() || !reason->is_string())
                continue;
            const std::string given = reason->get<std::string>();
            for (const char *wanted : reasons) {
                if (given == wanted)
                    return true;
            }
        }
        return false;
    };
    return anyReason("errors", {"keyInvalid", "keyExpired"}) || anyReason("details", {"API_KEY_INVALID", "API_KEY_EXPIRED"});
}

const QSet<QString> &storageFullReasons()
{
    static const QSet<QString> reasons = {QStringLiteral("storageQuotaExceeded"),
                                          QStringLiteral("teamDriveFileLimitExceeded")};
    return reasons;
}

bool isStorageFullReason(const QString &reason)
{
    return storageFullReasons().contains(reason);
}

bool isPermissionReason(const QString &reason)
{
    static const QSet<QString> reasons = {QStringLiteral("insufficientFilePermissions"),
                                          QStringLiteral("insufficientPermissions"), QStringLiteral("forbidden"),
                                          QStringLiteral("cannotAddParent")};
    return reasons.contains(reason);
}

bool isRateLimitReason(const QString &reason)
{
    return reason == QLatin1String("userRateLimitExceeded") || reason == QLatin1String("rateLimitExceeded");
}

}
