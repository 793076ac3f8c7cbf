#include "drive/FileSizeText.h"

#include <array>

namespace FileSizeText {

namespace {

// 128 bits: the largest count times 100 does not fit in 64.
__extension__ typedef unsigned __int128 Wide;

constexpr std::array<const char *, 7> kUnits = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};

// Digits after the comma for each unit.
constexpr int decimalsFor(std::size_t unit)
{
    return unit <= 1 ? 0 : unit == 2 ? 1 : 2;
}

Wide power(Wide base, std::size_t exponent)
{
    Wide result = 1;
    while (exponent-- > 0)
        result *= base;
    return result;
}

// The count in `unit`, scaled by 10^decimals and rounded half up.
Wide scaledCount(Wide bytes, std::size_t unit)
{
    const Wide divisor = power(1000, unit);
    const Wide scaled = bytes * power(10, std::size_t(decimalsFor(unit)));
    return (scaled + divisor / 2) / divisor;
}

}

QString format(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const bool negative = bytes < 0;
    // The magnitude of INT64_MIN does not fit in 64 signed bits; it does in 128.
    const Wide magnitude = negative ? Wide(-(bytes + 1)) + 1 : Wide(bytes);
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (magnitude < 1000) {
        const QString count = QString::number(quint64(magnitude));
        return sign + count + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }

    std::size_t unit = 1;
    while (unit + 1 < kUnits.size() && magnitude >= power(1000, unit + 1))
        ++unit;
    Wide rounded = scaledCount(magnitude, unit);
    if (unit + 1 < kUnits.size() && rounded >= 1000 * power(10, std::size_t(decimalsFor(unit)))) {
        ++unit;
        rounded = scaledCount(magnitude, unit);
    }

    const Wide fractionScale = power(10, std::size_t(decimalsFor(unit)));
    QString text = QString::number(quint64(rounded / fractionScale));
    QString fraction = QString::number(quint64(rounded % fractionScale))
                           .rightJustified(decimalsFor(unit), QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += QLatin1Char(',') + fraction;
    return sign + text + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

}
