#pragma once

#include "downloads/engine/DownloadHolders.h"
#include "downloads/engine/DownloadResult.h"
#include "downloads/engine/FilePlacement.h"
#include "downloads/engine/SegmentedByteRange.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "platform/http/HttpRequest.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class AccessTokenProvider;
class AsyncSemaphore;
class AssemblySources;
class DirectRangeStreamSession;
class UserDefaults;
class WorkerPool;

// A fresh access token for the download's account; `forceRefresh` asks for a new
// one even when the stored one has not expired (the server refused it). Nothing
// when there is none.
using SegmentTokenProvider = std::function<QCoro::Task<std::optional<QString>>(bool forceRefresh, std::stop_token)>;

// The provider of one account of `provider` (which shares one refresh per
// account among every caller). The provider must outlive the download.
SegmentTokenProvider segmentTokenProvider(AccessTokenProvider &provider, QString email);

// What every range of one file shares. Fixed before the first range starts.
struct SegmentFetchContext {
    HttpRequest request; // the whole file's request with the caller's headers
    qint64 totalBytes = 0;
    RangeDownloadInfo rangeInfo; // the validated probe: its validators make the ranges conditional
    std::shared_ptr<SegmentedProgressTracker> tracker;
    SegmentTokenProvider accessTokenProvider;
    ProgressCallback onProgress; // (bytes of the file, total); any thread
    // The join that follows the file's front while parts still arrive, when there
    // is one: every stream's staging file joins its sources, so the bytes are
    // hashed and joined while they are still cached. A staging file it cannot
    // follow ends that join (the engine then joins the finished parts).
    std::shared_ptr<AssemblySources> assembly;
    // The download's connections: a range holds one while its bytes flow, and
    // gives it back the moment its last byte is in, before its part is synced,
    // so the next range starts at once. None: no cap of its own.
    std::shared_ptr<AsyncSemaphore> connections;
    DirectRangeStreamSession *session = nullptr; // the shared one when null
    const UserDefaults *defaults = nullptr;      // the shared one when null
};

// Fetches one range into `partPath`, taking over the bytes earlier attempts kept
// (".head", ".interrupted"), and gives `partPath` once it holds exactly the
// range. A permit of the process-wide download semaphore is held only while
// bytes flow. Retries: a 401 asks for a forced token refresh (6 at most); 403,
// 408 and 429 wait 1, 2, 4, 8, 16 then 30 s (6 at most); 5xx and every other
// failure get 3 attempts, 1 s then 2 s apart; 404, 412, 416 and the protocol
// failures stop at once; a full disk stops with its own text. Runs on the thread
// that awaits it (an event loop); the bytes move on the stream pool's threads.
QCoro::Task<DownloadResult<QString>> fetchSegment(std::shared_ptr<const SegmentFetchContext> context,
                                                  SegmentedByteRange range, QString partPath,
                                                  std::stop_token stop);

// The threads that carry the blocking range streams (one per connection, up to
// the highest connection cap).
WorkerPool &segmentStreamPool();
// The threads that sync finished ranges and give them their part's name, off
// the connections' path.
WorkerPool &segmentSettlePool();
