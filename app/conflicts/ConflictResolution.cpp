#include "conflicts/ConflictResolution.h"

namespace ConflictResolutions {

QString rawValue(ConflictResolution resolution)
{
    switch (resolution) {
    case ConflictResolution::ask:
        return QStringLiteral("ask");
    case ConflictResolution::replace:
        return QStringLiteral("replace");
    case ConflictResolution::ignore:
        return QStringLiteral("ignore");
    case ConflictResolution::rename:
        return QStringLiteral("rename");
    }
    return QStringLiteral("ask");
}

std::optional<ConflictResolution> fromRawValue(const QString &text)
{
    for (ConflictResolution resolution : all) {
        if (rawValue(resolution) == text)
            return resolution;
    }
    return std::nullopt;
}

}
