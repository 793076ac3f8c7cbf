/*
 * Turns each failure kind of the segmented engine into a PlatformError and recognises it again
 * later. The named builders choose the user's text and pass it to make, which adds the type name,
 * case name and code; is compares against the same names. Nothing here keeps changing state, so
 * the functions depend on no order of calls.
 */
#include "downloads/engine/SegmentedRadurevaVaror.h"

#include "downloads/engine/DownloadFormatters.h"

namespace SegmentedRadurevaVaror {

// The switch has no default, so a compiler that checks enum switches can point out a case added
// without a name. A value outside the enum ends in an empty string.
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
        return ErrorCaseName::insufficientDiskSpace;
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

// The code is the enumerator's position: invalidContentRange gives 0 and remoteIdentityChanged 7.
// Inserting or reordering cases therefore changes the codes of existing failures.
PlatformError make(Case kind, const QString &description)
{
    return PlatformError::typed(typeName, caseName(kind), static_cast<qint64>(kind), description);
}

bool is(const PlatformError &error, Case kind)
{
    // Code and description take no part, so two errors of one case with different sizes in their
    // texts both match.
    return error.typeName == typeName && error.caseName == caseName(kind);
}

PlatformError invalidContentRange(const QString &expected, const QString &received)
{
    // Both texts go into one arg call, which fills the markers in a single pass: a "%2" inside the
    // expected text is not replaced by the received one.
    return make(Case::invalidContentRange,
                QStringLiteral("O servidor respondeu com uma faixa diferente da solicitada (esperado: %1; recebido: %2).")
                    .arg(expected, received));
}

PlatformError checksumMismatch(const QString &expected, const QString &computed)
{
    return make(Case::checksumMismatch,
                QStringLiteral("A verificação do arquivo falhou (checksum esperado: %1; recebido: %2).").arg(expected, computed));
}

PlatformError mergedSizeMismatch(qint64 expectedBytes, qint64 actualBytes)
{
    // The text names the size that arrived first.
    return make(Case::mergedSizeMismatch, QStringLiteral("Arquivo final incompleto: %1 de %2.")
                                              .arg(DownloadFormatters::byteCount(actualBytes),
                                                   DownloadFormatters::byteCount(expectedBytes)));
}

PlatformError insufficientDiskSpace(qint64 requiredBytes, qint64 availableBytes)
{
    return make(Case::insufficientDiskSpace, QStringLiteral("Espaço insuficiente no destino. Necessário: %1; disponível: %2.")
                                                 .arg(DownloadFormatters::byteCount(requiredBytes),
                                                      DownloadFormatters::byteCount(availableBytes)));
}

PlatformError destinationWriteFailed(const QString &message)
{
    return make(Case::destinationWriteFailed, message);
}

PlatformError rangeUnsupported()
{
    return make(Case::rangeUnsupported, QStringLiteral("O servidor não permite baixar este arquivo em partes."));
}

PlatformError invalidPartSize()
{
    return make(Case::invalidPartSize, QStringLiteral("Uma parte do arquivo foi baixada incompleta."));
}

PlatformError remoteIdentityChanged()
{
    return make(Case::remoteIdentityChanged,
                QStringLiteral("O arquivo remoto mudou durante o download. As partes salvas não serão misturadas."));
}

}
