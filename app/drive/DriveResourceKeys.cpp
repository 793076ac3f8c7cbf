#include "drive/DriveResourceKeys.h"

#include <QStringList>

std::optional<QString> resourceKeysHeaderValue(const DriveResourceKeys &keys)
{
    if (keys.isEmpty())
        return std::nullopt;
    // QMap iterates in ascending key order.
    QStringList items;
    items.reserve(keys.size());
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        items.append(it.key() + QLatin1Char('/') + it.value());
    return items.join(QLatin1Char(','));
}
