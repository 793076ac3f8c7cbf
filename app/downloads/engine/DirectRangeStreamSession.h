#pragma once

#include "downloads/engine/DownloadResult.h"
#include "downloads/engine/FilePlacement.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "platform/http/HttpSession.h"
#include "platform/transferio/QueuedFileSink.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// The session of the ranges of segmented downloads: a pool of its own (24
// connections per host), so parts never wait behind whole-file downloads. One
// stream fetches one byte range into the hidden staging file
// ".<destination name>.<UUID>.partial" beside its destination, checks the answer
// at its head (206 with exactly the range asked for) and its length at the end,
// and renames the staging file to the destination.
//
// A stream broken by the connection or a stop keeps what it received as the
// interrupted prefix (when one is named and the staging file holds exactly the
// bytes counted), so the next attempt asks only for the rest. A wrong answer, a
// failed disk or a wrong length keeps nothing.
//
// Blocking calls for worker threads; a stop ends the stream in flight.
class StreamFileSink;

class DirectRangeStreamSession
{
public:
    struct Options {
        QueuedFileSink::PositionalWrite diskWrite; // tests make a disk fail
    };

    explicit DirectRangeStreamSession(HttpSessionConfig config, Options options = {});
    static DirectRangeStreamSession &shared();
    HttpSession &http() { return *m_http; }

    struct StreamRequest {
        // Address, credentials and validators; "Range" is added from the range
        // unless present.
        HttpRequest request;
        QString destination;
        ExpectedHTTPRange expectedRange;
        std::optional<QString> interruptedPrefix;
        // (bytes of this stream, length of the range).
        ProgressCallback onProgress;
        // Told the staging file once it exists; what it answers (when set) hears
        // every range of that file written, so a follower (the MD5 of the
        // assembly) can read the bytes while they are still cached.
        std::function<std::function<void(std::int64_t, std::int64_t)>(const QString &stagingPath)> followStaging;
    };

    // The destination, or the failure: receive() then settle().
    DownloadResult<QString> download(StreamRequest stream, std::stop_token stop);

    // A range whose bytes all arrived and are in its staging file, which is still
    // open and not yet synced: the connection is free for the next range while
    // settle() makes these bytes durable.
    struct ReceivedRange {
        QString staging;
        QString destination;
        std::shared_ptr<StreamFileSink> sink;
        qint64 length = 0;
    };
    // The first half of download(): the request, its checks and the bytes in the
    // staging file. A stop that comes before the range is complete keeps the
    // interrupted prefix as download() does; a complete range is not handed over
    // after a stop.
    DownloadResult<ReceivedRange> receive(StreamRequest stream, std::stop_token stop);
    // The second half: syncs the staging file, then renames it to the destination,
    // so a file under the destination's name always holds its whole range on the
    // disk. Runs to its end whatever stops meanwhile (it is short and bounded); on
    // a failure the staging file goes.
    DownloadResult<QString> settle(ReceivedRange received);

    // ".<name>.<UUID>.partial" in the destination's folder.
    static QString stagingPathFor(const QString &destination);

private:
    std::unique_ptr<HttpSession> m_http;
    Options m_options;
};

// The files of one part: the part itself, its head (leading bytes kept by
// earlier attempts), the interrupted prefix of a broken stream (waiting to join
// the head), the tail (the rest after a head), and the fold record.
//
// Appending the prefix to the head is the one step that changes bytes a later
// run takes over, so it must survive a kill at any instant: the record
// "<part>.fold" holds the head's length before the append, and is removed only
// once the head is synced and the prefix gone. A record found beside a prefix
// means the append was cut short: the head is cut back to that length and the
// prefix appended again, so its bytes never land twice.
//
// What is found at these names is taken over only as a regular file of this
// user (PartFolderFiles): anything else is a lost part. A head or fold record
// lost that way takes the prefix with it, whose place it named.
struct SegmentPartFiles {
    QString part;
    QString head;
    QString interrupted;
    QString tail;
    QString foldRecord;

    static SegmentPartFiles forPart(const QString &partPath);

    // Settles a fold cut short, then appends the interrupted prefix to the head
    // (or makes it the head when there is none). On a failure the files stay
    // for the next fold to settle.
    std::optional<PlatformError> appendInterruptedToHead() const;
    // appendInterruptedToHead, then the head's length when it is shorter than
    // the part; a head as long as the part or longer is removed and gives 0.
    DownloadResult<qint64> foldInterruptedIntoHead(qint64 partLength) const;
    // Removes the head, the interrupted prefix and the fold record: what earlier
    // attempts kept, when it can no longer be trusted.
    void removeSavedPrefix() const;
    // Removes every file of the part, ignoring every failure.
    void removeAll() const;
};

// Appends `source` to `target` in 4 MiB pieces and removes `source`; moves it when
// there is no target, and does nothing without a source. On a failure the source
// stays.
std::optional<PlatformError> appendFileContents(const QString &source, const QString &target);
