/*
 * Builds the Portuguese messages from counts and names, choosing singular or plural, and puts
 * names in straight quotes through one helper. It also screens a timestamp's form before handing
 * it to relativeDateText.
 */
#include "browser/BrowserTexts.h"

#include "browser/RelativeDateText.h"

#include <QRegularExpression>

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
    // Comparing with >= and <= below leaves the last branch only real partial results, where moved
    // lies strictly between 0 and requested.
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
    // The verb agrees with the failures, not the total: 5 requested and 3 moved into Docs ends in
    // "; 2 falharam", while 4 moved ends in "; 1 falhou".
    const qsizetype failed = requested - moved;
    return QString::number(moved) + QStringLiteral(" de ") + QString::number(requested)
        + QStringLiteral(" itens movidos para ") + quoted(folderName) + QStringLiteral("; ") + QString::number(failed)
        + (failed == 1 ? QStringLiteral(" falhou") : QStringLiteral(" falharam"));
}

QString relativeModified(const std::optional<QString> &modifiedTime, const QDateTime &now)
{
    // Static, so the pattern is built once and not for each row. Fraction and zone are both
    // mandatory: 2024-05-03T14:07:55Z has no fraction and shows the dash.
    static const QRegularExpression driveForm(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{1,9}(Z|[+-]\d{2}:\d{2})$)"));
    if (!modifiedTime || !driveForm.match(*modifiedTime).hasMatch())
        return QStringLiteral("—");
    return relativeDateText(QDateTime::fromString(*modifiedTime, Qt::ISODateWithMs), now);
}

}
