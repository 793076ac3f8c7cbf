#include "shell/drivesidebar/QuotaText.h"

#include "foundation/ByteCountText.h"

#include <algorithm>
#include <cmath>

namespace QuotaText {

QString bytes(qint64 count)
{
    return ByteCountText::megabytesToTerabytes(count);
}

QString limit(qint64 limitBytes) { return limitBytes < 1 ? QStringLiteral("Ilimitado") : bytes(limitBytes); }

double fraction(qint64 usedBytes, qint64 limitBytes)
{
    if (limitBytes < 1 || usedBytes < 1)
        return 0;
    return std::clamp(static_cast<double>(usedBytes) / static_cast<double>(limitBytes), 0.0, 1.0);
}

}

#include "moc_QuotaText.cpp"
