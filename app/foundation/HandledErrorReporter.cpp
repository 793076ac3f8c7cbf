#include "foundation/HandledErrorReporter.h"

// Placeholder until the reporter lands: nothing is sent.
namespace HandledErrorReporter {

void report(const PlatformError &, const QVariantMap &, ReportLevel, const std::optional<QString> &, double) {}
QVariantMap sanitizedExtras(const QVariantMap &) { return {}; }
bool isConnectivityError(const PlatformError &) { return false; }
QString dedupeKey(const QString &prefix, const PlatformError &error)
{
    return prefix + QLatin1Char('|') + error.typeName + QLatin1Char('|') + error.domain + QLatin1Char('|')
        + QString::number(error.code);
}
void rememberLastEvent(const QString &, const std::optional<QString> &) {}
std::optional<QString> lastEventID() { return std::nullopt; }
QString redact(const QString &text) { return text.left(1000); }

}
