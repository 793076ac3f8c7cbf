#include "conflicts/ConflictInfo.h"

bool hashesMatch(const QString &existingHash, const QString &incomingHash)
{
    if (existingHash.isEmpty() || incomingHash.isEmpty())
        return false;
    return existingHash.toLower() == incomingHash.toLower();
}
