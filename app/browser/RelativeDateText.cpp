/*
 * Words the distance between two moments in Portuguese, working in whole seconds from the sign and
 * size of their difference.
 */
#include "browser/RelativeDateText.h"

QString relativeDateText(const QDateTime &date, const QDateTime &reference)
{
    if (!date.isValid() || !reference.isValid())
        return QStringLiteral("—");
    // Positive when the date lies before the reference; equal moments count as past and read
    // "agora".
    const qint64 seconds = date.secsTo(reference);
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
    // Ordered from largest to smallest, because the loop returns at the first unit that fits.
    // Months count as 30 days and years as 365, so 364 days reads "há 12 meses" and 13 days "há 1
    // sem.".
    static constexpr Unit units[] = {
        {365LL * 86400, "ano", "anos"}, {30LL * 86400, "mês", "meses"}, {7LL * 86400, "sem.", "sem."},
        {86400, "dia", "dias"},         {3600, "h", "h"},               {60, "min", "min"},
    };
    for (const Unit &unit : units) {
        if (span < unit.seconds)
            continue;
        const qint64 count = span / unit.seconds;
        const QString amount =
            QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(count == 1 ? unit.one : unit.many);
        return (past ? QStringLiteral("há ") : QStringLiteral("em ")) + amount;
    }
    return QStringLiteral("—");
}
