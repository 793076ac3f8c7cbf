#pragma once

#include "foundation/PendingTransfer.h"
#include "uploads/protocol/ConfirmedSource.h"
#include "uploads/protocol/UploadError.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>
#include <vector>

// The identity of an upload's local source: size, content-modification time in
// nanoseconds and a SHA-256 over at most three 64 KiB samples (start, middle,
// end), so that its cost does not grow with the file. Uploads compare it before a
// resumption, before every chunk and after the final reply; two identities are the
// same file only when all three fields are equal.
//
// Failures: the file system's own error (POSIX domain) when the file cannot be
// examined, opened or read; localReadFailed when it has no size; localFileChanged
// when its size or time changed while the samples were read.
namespace LocalFileIdentityReader {

inline constexpr qint64 sampleLength = 65536;

struct Attributes {
    qint64 size = 0;
    std::optional<qint64> modificationTimeNanoseconds;
};

UploadOutcome<Attributes> localFileAttributes(const QString &path);

// The sample offsets for a file of `size` bytes, ascending and without repeats.
std::vector<qint64> sampleOffsets(qint64 size);

// Blocking: computes the whole identity on the calling thread. With `confirmed`
// (an upload the user confirmed from the window), the file is opened as that
// rule says and read only when it is still the item confirmed; otherwise the
// upload fails with confirmedSourceChanged.
UploadOutcome<LocalFileIdentity> computeQuickFingerprint(const QString &path,
                                                         const std::optional<ConfirmedSource> &confirmed = std::nullopt);

// localFileIdentity(for:): the same on a worker thread. A started computation runs
// to its end even when the caller no longer waits for it.
QCoro::Task<UploadOutcome<LocalFileIdentity>> localFileIdentity(QString path,
                                                                std::optional<ConfirmedSource> confirmed = std::nullopt);

// The Portuguese text of a failed look at a local file (no path in it).
QString fileErrorText(int errnoValue);

}
