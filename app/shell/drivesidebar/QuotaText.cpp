#include "shell/drivesidebar/QuotaText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace QuotaText {

QString bytes(qint64 count)
{
    struct Unit {
        const char *name;
        double size;
        int decimals;
    };
    static const Unit units[] = {{"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}};
    const double value = static_cast<double>(std::max<qint64>(count, 0));
    const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    for (size_t i = 0; i < std::size(units); ++i) {
        const Unit &unit = units[i];
        const double scale = std::pow(10.0, unit.decimals);
        const double shown = std::round(value / unit.size * scale) / scale;
        // A value that would read 1000 of a unit is written in the next one.
        if (shown >= 1000 && i + 1 < std::size(units))
            continue;
        QString number = locale.toString(shown, 'f', unit.decimals);
        if (number.contains(locale.decimalPoint())) {
            while (number.endsWith(QLatin1Char('0')))
                number.chop(1);
            if (number.endsWith(locale.decimalPoint()))
                number.chop(locale.decimalPoint().size());
        }
        return number + QLatin1Char(' ') + QLatin1String(unit.name);
    }
    return {};
}

QString limit(qint64 limitBytes) { return limitBytes < 1 ? QStringLiteral("Ilimitado") : bytes(limitBytes); }

double fraction(qint64 usedBytes, qint64 limitBytes)
{
    if (limitBytes < 1 || usedBytes < 1)
        return 0;
    return std::clamp(static_cast<double>(usedBytes) / static_cast<double>(limitBytes), 0.0, 1.0);
}

}
