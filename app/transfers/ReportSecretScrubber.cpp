#include "transfers/ReportSecretScrubber.h"

#include <QRegularExpression>

QString scrubReportSecrets(const QString &text)
{
    static const QRegularExpression webAddress(QStringLiteral(R"((https?)://([^/\s?#"'<>]+)[^\s"'<>]*)"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bearer(QStringLiteral(R"(\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression googleToken(QStringLiteral(R"(\bya29\.[A-Za-z0-9._-]+|\b1//[A-Za-z0-9._-]{10,})"));
    static const QRegularExpression secretParameter(
        QStringLiteral(R"(\b(access_token|refresh_token|id_token|upload_id|client_secret|code|key|sig|signature|token)=[^&\s"']+)"),
        QRegularExpression::CaseInsensitiveOption);

    QString scrubbed = text;
    scrubbed.replace(webAddress, QStringLiteral("\\1://\\2/…"));
    scrubbed.replace(bearer, QStringLiteral("\\1 [removido]"));
    scrubbed.replace(googleToken, QStringLiteral("[removido]"));
    scrubbed.replace(secretParameter, QStringLiteral("\\1=[removido]"));
    return scrubbed;
}
