/*
 * Picks the first candidate that has an id and differs from the confirmed file; without a
 * confirmed id no candidate qualifies.
 */
#include "uploads/protocol/OriginalReplacement.h"

namespace OriginalReplacement {

bool mayTrash(const QString &original, const std::optional<QString> &confirmedID)
{
    return !original.isEmpty() && confirmedID && !confirmedID->isEmpty() && *confirmedID != original;
}

std::optional<QString> firstToTrash(const QStringList &candidates, const std::optional<QString> &confirmedID)
{
    for (const QString &candidate : candidates) {
        if (mayTrash(candidate, confirmedID))
            return candidate;
    }
    return std::nullopt;
}

}
