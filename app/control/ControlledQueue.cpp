/*
 * Formats progress and ids as the text shown in queue entries.
 */
#include "control/ControlledQueue.h"

#include <cmath>

namespace ControlledQueueText {

QString progressText(double fraction)
{
    // For example, 0.375 gives 37.5, which rounds to "38%".
    double percent = 0;
    if (fraction > 1)
        percent = 100;
    else if (fraction > 0) // false for NaN too
        percent = std::round(fraction * 100);
    return QString::number(static_cast<long long>(percent)) + QLatin1Char('%');
}

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

}
