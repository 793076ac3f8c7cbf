/*
 * Turns byte counts into Brazilian Portuguese text with integer arithmetic. inUnits() picks a unit
 * within the caller's bounds and scaledCount() rounds to that unit's decimals; the public
 * functions differ in those bounds and in how they treat zero, negative counts and grouping.
 */
#include "foundation/ByteCountText.h"

#include <QLocale>

#include <array>

namespace ByteCountText {

namespace {

// 128 bits: the largest count times 100 does not fit in 64.
__extension__ typedef unsigned __int128 Wide;

// The values are powers of 1000 and indexes into kUnitNames, so both lists must keep the same
// order.
enum Unit : std::size_t { Bytes, Kilobytes, Megabytes, Gigabytes, Terabytes, Petabytes, Exabytes };

constexpr std::array<const char *, 7> kUnitNames = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};

constexpr int decimalsFor(std::size_t unit)
{
    return unit <= Kilobytes ? 0 : unit == Megabytes ? 1 : 2;
}

Wide power(Wide base, std::size_t exponent)
{
    Wide result = 1;
    while (exponent-- > 0)
        result *= base;
    return result;
}

// The count in `unit`, scaled by 10^decimals and rounded half up.
Wide scaledCount(Wide magnitude, std::size_t unit)
{
    // For 1,050,000 bytes in megabytes: scaled is 10,500,000, half the divisor brings it to
    // 11,000,000, and the division gives 11, meaning 1,1 MB.
    const Wide divisor = power(1000, unit);
    const Wide scaled = magnitude * power(10, std::size_t(decimalsFor(unit)));
    return (scaled + divisor / 2) / divisor;
}

QString grouped(quint64 whole)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(whole);
}

// `bytes` in the largest unit of [smallest, largest] it reaches.
QString inUnits(qint64 bytes, std::size_t smallest, std::size_t largest, bool groupThousands = false)
{
    const bool negative = bytes < 0;
    // The magnitude of INT64_MIN does not fit in 64 signed bits; it does in 128.
    const Wide magnitude = negative ? Wide(-(bytes + 1)) + 1 : Wide(bytes);
    std::size_t unit = smallest;
    // Stops at `largest` however big the count is: 1,500,000,000,000 bytes capped at gigabytes
    // stay 1500 GB.
    while (unit < largest && magnitude >= power(1000, unit + 1))
        ++unit;
    Wide rounded = scaledCount(magnitude, unit);
    // 999,95 MB rounds to 1000,0 MB: say 1 GB instead.
    if (unit < largest && rounded >= 1000 * power(10, std::size_t(decimalsFor(unit)))) {
        ++unit;
        rounded = scaledCount(magnitude, unit);
    }
    const Wide fractionScale = power(10, std::size_t(decimalsFor(unit)));
    const auto whole = quint64(rounded / fractionScale);
    QString text = groupThousands ? grouped(whole) : QString::number(whole);
    // Padding restores the zeros that number() drops: 4,050,000,000 bytes give 405 hundredths,
    // whose remainder 5 must read "05". Without decimals the text is "0", which the loop below
    // removes.
    QString fraction =
        QString::number(quint64(rounded % fractionScale)).rightJustified(decimalsFor(unit), QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += QLatin1Char(',') + fraction;
    // A count that rounds to nothing loses its sign: -300 bytes in kilobytes is "0 KB".
    const QString sign = negative && rounded > 0 ? QStringLiteral("-") : QString();
    return sign + text + QLatin1Char(' ') + QLatin1String(kUnitNames[unit]);
}

QString withBytes(qint64 bytes, std::size_t largest)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    // Counts below one kilobyte are written exactly, so inUnits() gets none that would round to 0
    // KB.
    if (bytes > -1000 && bytes < 1000)
        return bytes == 1 || bytes == -1 ? QStringLiteral("%1 byte").arg(bytes) : QStringLiteral("%1 bytes").arg(bytes);
    return inUnits(bytes, Kilobytes, largest);
}

}

QString fileStyle(qint64 bytes)
{
    return withBytes(bytes, Terabytes);
}

QString everyUnit(qint64 bytes)
{
    return withBytes(bytes, Exabytes);
}

QString kilobytesToGigabytes(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    return inUnits(bytes, Kilobytes, Gigabytes);
}

QString megabytesToTerabytes(qint64 bytes)
{
    return inUnits(bytes < 0 ? 0 : bytes, Megabytes, Terabytes, true);
}

}
