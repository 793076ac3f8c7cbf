#include "downloads/engine/DownloadFormatters.h"

#include "foundation/ByteCountText.h"

#include <QStringList>

#include <cmath>

namespace DownloadFormatters {

QString byteCount(std::int64_t bytes)
{
    return ByteCountText::everyUnit(bytes);
}

QString sizeText(std::int64_t bytes)
{
    return ByteCountText::fileStyle(bytes);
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
