#include "browser/BrowserTexts.h"

#include <QRegularExpression>

#include <cmath>

namespace BrowserTexts {

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}

QString downloadsHandedOver(qsizetype count)
{
    if (count == 1)
        return QStringLiteral("1 item enviado para transferências");
    return QString::number(count) + QStringLiteral(" itens enviados para transferências");
}

QString renamed(const QString &newName)
{
    return QStringLiteral("Renomeado para ") + quoted(newName);
}

QString folderCreated(const QString &name)
{
    return QStringLiteral("Pasta ") + quoted(name) + QStringLiteral(" criada");
}

QString moveOutcome(qsizetype requested, qsizetype moved, const QString &folderName)
{
    if (moved >= requested) {
        if (requested == 1)
            return QStringLiteral("Movido para ") + quoted(folderName);
        return QString::number(requested) + QStringLiteral(" itens movidos para ") + quoted(folderName);
    }
    if (moved <= 0) {
        if (requested == 1)
            return QStringLiteral("Não foi possível mover para ") + quoted(folderName);
        return QStringLiteral("Não foi possível mover os ") + QString::number(requested) + QStringLiteral(" itens para ")
            + quoted(folderName);
    }
    const qsizetype failed = requested - moved;
    return QString::number(moved) + QStringLiteral(" de ") + QString::number(requested)
        + QStringLiteral(" itens movidos para ") + quoted(folderName) + QStringLiteral("; ") + QString::number(failed)
        + (failed == 1 ? QStringLiteral(" falhou") : QStringLiteral(" falharam"));
}

QString relativeModified(const std::optional<QString> &modifiedTime, const QDateTime &now)
{
    static const QString dash = QStringLiteral("—");
    static const QRegularExpression driveForm(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{1,9}(Z|[+-]\d{2}:\d{2})$)"));
    if (!modifiedTime || !driveForm.match(*modifiedTime).hasMatch())
        return dash;
    const QDateTime when = QDateTime::fromString(*modifiedTime, Qt::ISODateWithMs);
    if (!when.isValid() || !now.isValid())
        return dash;
    const qint64 seconds = when.secsTo(now);
    const bool past = seconds >= 0;
    const qint64 span = past ? seconds : -seconds;
    if (span < 60)
        return past ? QStringLiteral("agora") : QStringLiteral("em instantes");
    // The largest unit that fits, counted whole, as the platform's short style does.
    struct Unit {
        qint64 seconds;
        const char *one;
        const char *many;
    };
    static constexpr Unit units[] = {
        {365LL * 86400, "ano", "anos"}, {30LL * 86400, "mês", "meses"}, {7LL * 86400, "sem.", "sem."},
        {86400, "dia", "dias"},         {3600, "h", "h"},               {60, "min", "min"},
    };
    for (const Unit &unit : units) {
        if (span < unit.seconds)
            continue;
        const qint64 count = span / unit.seconds;
        const QString amount = QString::number(count) + QLatin1Char(' ')
                               + QString::fromUtf8(count == 1 ? unit.one : unit.many);
        return past ? QStringLiteral("há ") + amount : QStringLiteral("em ") + amount;
    }
    return dash;
}

}
