#pragma once

#include "downloads/engine/DownloadResult.h"
#include "downloads/engine/FilePlacement.h"
#include "downloads/engine/SegmentFetch.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "drive/DriveFile.h"
#include "platform/http/HttpRequest.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

class DirectRangeStreamSession;
class UserDefaults;

// One large file fetched as parallel ranges into a hidden working folder beside
// its destination, resumed from what earlier runs left there (while the remote
// file is the same version), joined and hashed while later parts still arrive
// (the join follows the file's front into a hidden merge file in the working
// folder, on the destination's volume), and put at the destination only when
// that digest matches the listing's: the file installed is the file that was
// hashed. Nothing but the finished file ever appears beside the destination.
//
// What callers may rely on:
//   - parts of about 64 MiB (2 to 4096); at most max(1, maxConcurrentSegments)
//     streaming at once, a new one starting as soon as one has all its bytes
//     (while that part is synced); each holds a permit of the process-wide
//     download semaphore while its bytes flow; a part counts as done, for this
//     run and the next, only once its bytes are on the disk;
//   - a stop (pause, cancel, quit) ends every stream at once and keeps what they
//     received for the next run; so does any failure that another run can mend;
//   - a failure that says the segmented method cannot work for this file (a wrong
//     range, no range support, a changed file, a wrong digest) empties the folder;
//   - on success the parts are gone and the verified file is at the destination.
// Awaited on a thread with an event loop (the main thread in the application);
// bytes, joins and hashing run on other threads.
struct SegmentedDownloadRequest {
    DriveFile file;
    HttpRequest request;
    QString destination;
    qint64 totalBytes = 0;
    qint64 maxConcurrentSegments = 1;
    std::optional<RangeDownloadInfo> rangeInfo; // the caller's own probe; probed here when absent
    SegmentTokenProvider accessTokenProvider;
    std::function<void(const QString &)> onPhase;
    ProgressCallback onProgress; // any thread

    // Replacing a file already at the destination only when the user granted it.
    ExistingDestination existing = ExistingDestination::refuse;
    // Injected parts (the shared ones when null or empty).
    DirectRangeStreamSession *rangeSession = nullptr;
    SharedDownloadSession *probeSession = nullptr;
    const UserDefaults *defaults = nullptr;
    MergeOptions merge;
};

QCoro::Task<DownloadResult<QString>> downloadSegmented(SegmentedDownloadRequest request, std::stop_token stop);

// The identity the working folder's manifest records for this file and probe.
struct SegmentedRemoteIdentity;
SegmentedRemoteIdentity segmentedRemoteIdentity(const DriveFile &file, qint64 totalBytes,
                                                const RangeDownloadInfo &probe);

// totalBytes + missing + 4 MiB, leaving out terms of 0 or less, held at the
// largest 64-bit value.
qint64 segmentedRequiredFreeSpace(qint64 totalBytes, qint64 bytesMissing);
