#pragma once

#include "platform/PlatformError.h"

// The failure kinds of the segmented download engine. As a PlatformError the
// type name is "KoviRadurevava.SegmentedRadurevaVaror", the domain the same, the
// code the case's position below and caseName the case's name, so that
// messages, fingerprints and de-duplication keys group like failures.
namespace SegmentedRadurevaVaror {

enum class Case {
    invalidContentRange,
    checksumMismatch,
    mergedSizeMismatch,
    insufficientDiskSpace,
    destinationWriteFailed,
    rangeUnsupported,
    invalidPartSize,
    remoteIdentityChanged,
};

inline const QString typeName = QStringLiteral("KoviRadurevava.SegmentedRadurevaVaror");

QString caseName(Case kind);

// The error of `kind` with the user's text `description`.
PlatformError make(Case kind, const QString &description);

// True when `error` is this type's case `kind`.
bool is(const PlatformError &error, Case kind);

// Each case with its user text. Sizes in the texts are written as byte counts
// ("1,5 MB"); ranges in decimal without grouping.
PlatformError invalidContentRange(const QString &expected, const QString &received);
PlatformError checksumMismatch(const QString &expected, const QString &computed);
PlatformError mergedSizeMismatch(qint64 expectedBytes, qint64 actualBytes);
PlatformError insufficientDiskSpace(qint64 requiredBytes, qint64 availableBytes);
PlatformError destinationWriteFailed(const QString &message);
PlatformError rangeUnsupported();
PlatformError invalidPartSize();
PlatformError remoteIdentityChanged();

}

