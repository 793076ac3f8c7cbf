/*
 * Builds error values and searches their chains of causes. Each factory starts from a default
 * PlatformError and fills in the fields its kind of error has; withUnderlying() then hangs a cause
 * beneath a copy. The disk-space tests at the end only read those fields.
 */
#include "platform/PlatformError.h"

#include "platform/PosixErrorText.h"

#include <cerrno>

QString PlatformError::shortTypeName() const
{
    // "KoviRadurevava.CancellationError" gives "CancellationError"; a name without a dot comes
    // back whole.
    const qsizetype dot = typeName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? typeName : typeName.mid(dot + 1);
}

PlatformError PlatformError::withUnderlying(PlatformError inner) const
{
    // This error stays as it was, and a cause the copy already had is replaced. The new cause is
    // const, so copies of the result can share it.
    PlatformError copy = *this;
    copy.underlying = std::make_shared<const PlatformError>(std::move(inner));
    return copy;
}

PlatformError PlatformError::posix(int errnoValue, const QString &description)
{
    PlatformError error;
    error.domain = ErrorDomain::posix;
    error.code = errnoValue;
    error.typeName = QStringLiteral("POSIXError");
    // Without a text of the caller's, ENOSPC becomes "Não há espaço livre no disco."
    error.description = description.isEmpty() ? posixErrorSentence(errnoValue) : description;
    return error;
}

PlatformError PlatformError::url(qint64 code, const QString &description)
{
    PlatformError error;
    error.domain = ErrorDomain::url;
    error.code = code;
    error.typeName = QStringLiteral("URLError");
    error.description = description;
    return error;
}

PlatformError PlatformError::typed(const QString &typeName, const QString &caseName, qint64 code,
                                   const QString &description)
{
    PlatformError error;
    error.domain = typeName;
    error.typeName = typeName;
    error.caseName = caseName;
    error.code = code;
    error.description = description;
    return error;
}

PlatformError PlatformError::cancellation()
{
    PlatformError error;
    error.domain = QStringLiteral("KoviRadurevava.CancellationError");
    error.code = 1;
    error.typeName = QStringLiteral("CancellationError");
    error.description = QStringLiteral("A operação foi cancelada.");
    error.isTaskCancellation = true;
    return error;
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

bool needsMoreDiskSpace(const PlatformError &error)
{
    // The case name is read on the outermost error alone, while the disk-full test follows the
    // whole chain.
    return isDiskFullError(error)
        || (!error.typeName.isEmpty() && error.caseName == ErrorCaseName::insufficientDiskSpace);
}
