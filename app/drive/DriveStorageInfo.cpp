#include "drive/DriveStorageInfo.h"

#include <algorithm>

QString DriveStorageInfo::percentText() const
{
    if (!hasLimit())
        return QStringLiteral("0%");
    const double percent = std::min(fill(), 1.0) * 100.0;
    return QString::number(static_cast<qint64>(percent)) + QLatin1Char('%');
}

QColor DriveStorageInfo::barColor() const
{
    if (!hasLimit())
        return accent;
    if (fill() > 0.9)
        return critical;
    if (fill() > 0.7)
        return warning;
    return accent;
}

DriveStorageInfo::Gradient DriveStorageInfo::barGradient() const
{
    const auto fading = [](QColor color) {
        QColor faded = color;
        faded.setAlphaF(0.7f);
        return Gradient{color, faded, false};
    };
    if (!hasLimit())
        return {accentDark, accent, true};
    if (fill() > 0.9)
        return fading(critical);
    if (fill() > 0.7)
        return fading(warning);
    return {accentDark, accent, true};
}
