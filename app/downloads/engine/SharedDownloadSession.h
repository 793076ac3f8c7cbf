#pragma once

#include "downloads/engine/DownloadResult.h"
#include "downloads/engine/FilePlacement.h"
#include "platform/http/HttpSession.h"
#include "platform/transferio/QueuedFileSink.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <stop_token>

class UserDefaults;

// The range a 206 answer must name exactly.
using ExpectedHTTPRange = ContentRange;

// What a one-byte range probe learnt about a server.
struct RangeDownloadInfo {
    bool isSupported = false;
    std::optional<qint64> totalBytes;
    std::optional<QString> entityTag;    // "ETag" exactly as sent
    std::optional<QString> lastModified; // "Last-Modified" as sent
    bool operator==(const RangeDownloadInfo &) const = default;
};

// Where a paused or broken whole-file download stopped: enough to ask for the
// rest with "Range: bytes=N-" and "If-Range". It never holds a credential; the
// resumed request carries fresh ones. Kept in memory only.
struct DownloadResumeRecord {
    QUrl url;
    QString partialPath; // the hidden incoming file beside the destination
    qint64 bytes = 0;    // of the body, in that file
    std::optional<QByteArray> entityTag;
    std::optional<QByteArray> lastModified;
};

// Every whole-file download and every range probe of the process runs on one
// session: one pool of connections (24 per host), one network thread. A download
// streams straight into ".kovi-incoming-<UUID>" beside its destination (never
// into a folder other users share), through a queued sink so a slow disk slows
// only its own stream, and is installed from there with one rename.
//
// Blocking calls for worker threads; a stop ends the request in flight.
class SharedDownloadSession
{
public:
    struct Options {
        // The positional write of downloaded files (tests make a disk fail).
        QueuedFileSink::PositionalWrite diskWrite;
    };

    explicit SharedDownloadSession(HttpSessionConfig config, Options options = {});
    static SharedDownloadSession &shared();
    HttpSession &http() { return *m_http; }

    struct DownloadRequest {
        // The request (headers with fresh credentials). With a resume record its
        // address is the record's and "Range"/"If-Range" are added here.
        std::optional<HttpRequest> request;
        std::optional<DownloadResumeRecord> resume;
        QString destination;
        qint64 expectedTotalBytes = 0; // 0 or less: unknown
        // When set, the answer must be 206 with exactly this range.
        std::optional<ExpectedHTTPRange> expectedRange;
        // A file already at the destination is replaced only when granted.
        ExistingDestination existing = ExistingDestination::refuse;
        // Whether the file and its name are synced before the call returns, or
        // left to a caller that syncs a whole tree once (see FileDurability).
        FileDurability durability = FileDurability::syncEach;
        // A file known to be no larger than this (and not resumed) is received in
        // memory and written with one call when it is whole: no writer thread and
        // no file is opened on the network thread for it. 0: always streamed to
        // disk. A stop then keeps nothing to resume from.
        qint64 inMemoryUpTo = 0;
        ProgressCallback onProgress; // (bytes received, total); on the network thread
    };

    struct DownloadOutcome {
        std::optional<QString> installedPath;
        std::optional<PlatformError> error;
        // Set when the download stopped (paused, cancelled, connection lost) after
        // some bytes and the server named a validator: the rest can be asked for.
        std::optional<DownloadResumeRecord> resume;
        bool ok() const { return installedPath.has_value(); }
    };

    DownloadOutcome download(DownloadRequest request, std::stop_token stop);

    // Sends `request` and answers from its response head; the body of a success is
    // never read, an error's beginning only for its text.
    DownloadResult<RangeDownloadInfo> rangeInfo(HttpRequest request, std::stop_token stop);

private:
    DownloadOutcome downloadInMemory(DownloadRequest request, std::stop_token stop);

    std::unique_ptr<HttpSession> m_http;
    Options m_options;
};

// The probe as callers use it: "Range: bytes=0-0", identity encoding, a 60 s idle
// time-out, under a permit of the global download semaphore (see TransferPresets.h).
DownloadResult<RangeDownloadInfo> probeRangeSupport(HttpRequest request, std::stop_token stop,
                                                    SharedDownloadSession &session, const UserDefaults &defaults);

// The failure of a head refused for a range ("esperado"/"recebido" texts), shared
// by both download sessions.
PlatformError rangeRejectionError(const HttpHeadRejection &rejection, const ExpectedHTTPRange &expected);
QString expectedRangeText(const ExpectedHTTPRange &range);
