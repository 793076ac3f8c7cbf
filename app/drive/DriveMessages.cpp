#include "drive/DriveMessages.h"

#include "drive/DriveErrorBody.h"
#include "drive/DriveQueryText.h"
#include "foundation/RecordJson.h"

#include <QStringDecoder>

namespace DriveMessages {

namespace {

constexpr int kBodyCharacters = 160;

// The `error.message` text of a Google error object, or nothing.
std::optional<QString> googleErrorMessage(const QByteArray &body)
{
    const nlohmann::json parsed = RecordJson::parseBounded(body);
    if (!parsed.is_object())
        return std::nullopt;
    const auto error = parsed.find("error");
    if (error == parsed.end() || !error->is_object())
        return std::nullopt;
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string())
        return std::nullopt;
    return QString::fromStdString(message->get<std::string>());
}

// The body as text; a body that is not valid UTF-8 counts as empty.
QString bodyText(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    return decoder.hasError() ? QString() : text;
}

}

QString movePrefix(const QString &name)
{
    return QStringLiteral("Não foi possível mover ") + name;
}

std::optional<QString> apiKeyRejection(const QByteArray &body)
{
    if (!DriveErrorBody::rejectsAPIKey(body))
        return std::nullopt;
    return rejectedAPIKey;
}

QString apiErrorMessage(const QByteArray &body, int status, const QString &prefix)
{
    if (const auto message = googleErrorMessage(body))
        return prefix + QStringLiteral(": ") + *message;
    QString message = prefix + QStringLiteral(" (HTTP ") + QString::number(status) + QLatin1Char(')');
    const QString text = bodyText(body).trimmed();
    if (!text.isEmpty())
        message += QStringLiteral(": ") + DriveQueryText::firstCharacters(text, kBodyCharacters);
    return message;
}

}
