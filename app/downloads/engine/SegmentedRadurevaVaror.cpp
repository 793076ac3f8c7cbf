#include "downloads/engine/SegmentedRadurevaVaror.h"

#include <cerrno>

namespace SegmentedRadurevaVaror {

QString caseName(Case kind)
{
    switch (kind) {
    case Case::invalidContentRange:
        return QStringLiteral("invalidContentRange");
    case Case::checksumMismatch:
        return QStringLiteral("checksumMismatch");
    case Case::mergedSizeMismatch:
        return QStringLiteral("mergedSizeMismatch");
    case Case::insufficientDiskSpace:
        return QStringLiteral("insufficientDiskSpace");
    case Case::destinationWriteFailed:
        return QStringLiteral("destinationWriteFailed");
    case Case::rangeUnsupported:
        return QStringLiteral("rangeUnsupported");
    case Case::invalidPartSize:
        return QStringLiteral("invalidPartSize");
    case Case::remoteIdentityChanged:
        return QStringLiteral("remoteIdentityChanged");
    }
    return {};
}

PlatformError make(Case kind, const QString &description)
{
    PlatformError error;
    error.domain = typeName;
    error.typeName = typeName;
    error.code = static_cast<qint64>(kind);
    error.caseName = caseName(kind);
    error.description = description;
    return error;
}

bool is(const PlatformError &error, Case kind)
{
    return error.typeName == typeName && error.caseName == caseName(kind);
}

}

bool isDiskFullError(const PlatformError &error)
{
    // Iterative, so that a long chain of wrapped errors cannot exhaust the stack.
    for (const PlatformError *current = &error; current; current = current->underlying.get()) {
        if (current->domain == ErrorDomain::posix && current->code == ENOSPC)
            return true;
        if (current->domain == ErrorDomain::cocoa && current->code == CocoaErrorCode::fileWriteOutOfSpace)
            return true;
    }
    return false;
}
