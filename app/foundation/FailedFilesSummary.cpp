/*
 * Uses the singular for exactly 1 and the plural otherwise, so 0 gives "0 arquivos não foram
 * baixados".
 */
#include "foundation/FailedFilesSummary.h"

QString failedFilesSummary(qint64 count, const QString &participle)
{
    if (count == 1)
        return QStringLiteral("1 arquivo não foi ") + participle;
    return QString::number(count) + QStringLiteral(" arquivos não foram ") + participle + QLatin1Char('s');
}
