#include "downloads/engine/DownloadFormatters.h"

#include <QLocale>

#include <array>
#include <cmath>
#include <limits>

namespace {

QString formatted(std::int64_t bytes, int largestUnit)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    // The magnitude as unsigned, so that the most negative count cannot overflow.
    const bool negative = bytes < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (magnitude == 1)
        return sign + QStringLiteral("1 byte");
    if (magnitude < 1000)
        return sign + QStringLiteral("%1 bytes").arg(magnitude);

    static const std::array<const char *, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};
    static const std::array<int, 6> decimals{0, 1, 2, 2, 2, 2};
    int unit = 0;
    double value = static_cast<double>(magnitude) / 1000.0;
    while (unit < largestUnit) {
        // Moves up a unit once rounding at this one would show 1000 or more.
        const double scale = std::pow(10.0, decimals[static_cast<std::size_t>(unit)]);
        if (std::round(value * scale) / scale < 1000.0)
            break;
        value /= 1000.0;
        ++unit;
    }
    const int places = decimals[static_cast<std::size_t>(unit)];
    QString number = QLocale(QLocale::Portuguese, QLocale::Brazil).toString(value, 'f', places);
    number.remove(QLocale(QLocale::Portuguese, QLocale::Brazil).groupSeparator());
    if (places > 0) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char(',')))
            number.chop(1);
    }
    return sign + number + QLatin1Char(' ') + QLatin1String(units[static_cast<std::size_t>(unit)]);
}

}

namespace DownloadFormatters {

QString byteCount(std::int64_t bytes)
{
    return formatted(bytes, 5);
}

QString sizeText(std::int64_t bytes)
{
    return formatted(bytes, 3);
}

QString speedText(std::int64_t bytesPerSecond)
{
    return byteCount(bytesPerSecond) + QStringLiteral("/s");
}

QString etaText(double seconds)
{
    if (!(seconds > 0) || seconds >= 86400)
        return {};
    const auto total = static_cast<std::int64_t>(std::llround(seconds));
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = (total % 3600) / 60;
    const std::int64_t secs = total % 60;
    QStringList parts;
    if (hours > 0)
        parts << QStringLiteral("%1h").arg(hours);
    if (minutes > 0)
        parts << QStringLiteral("%1min").arg(minutes);
    if (secs > 0 && parts.size() < 2 && hours == 0)
        parts << QStringLiteral("%1s").arg(secs);
    if (parts.isEmpty())
        parts << QStringLiteral("1s");
    return parts.join(QLatin1Char(' '));
}

}
