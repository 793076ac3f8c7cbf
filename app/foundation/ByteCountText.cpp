#include "foundation/ByteCountText.h"

#include <cmath>
#include <span>

namespace ByteCountText {

namespace {

QString decimalText(qint64 bytes, std::size_t largestUnit)
{
    const double magnitude = std::fabs(static_cast<double>(bytes));
    struct Unit {
        const char *name;
        double size;
        int decimals;
    };
    static constexpr Unit allUnits[] = {{"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}};
    const std::span<const Unit> units(allUnits, largestUnit + 1);
    std::size_t index = 0;
    while (index + 1 < std::size(units) && magnitude >= units[index + 1].size)
        ++index;
    const auto rounded = [bytes](const Unit &unit) {
        const double scale = std::pow(10.0, unit.decimals);
        return std::round(static_cast<double>(bytes) / unit.size * scale) / scale;
    };
    double value = rounded(units[index]);
    // 999,95 MB rounds to 1000,0 MB: say 1 GB instead.
    if (index + 1 < std::size(units) && std::fabs(value) >= 1000)
        value = rounded(units[++index]);
    QString number = QString::number(value, 'f', units[index].decimals);
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    number.replace(QLatin1Char('.'), QLatin1Char(','));
    return number + QLatin1Char(' ') + QLatin1String(units[index].name);
}

}

QString fileStyle(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (std::fabs(static_cast<double>(bytes)) < 1000)
        return std::llabs(bytes) == 1 ? QStringLiteral("%1 byte").arg(bytes) : QStringLiteral("%1 bytes").arg(bytes);
    return decimalText(bytes, 3);
}

QString kilobytesToGigabytes(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    return decimalText(bytes, 2);
}

}
