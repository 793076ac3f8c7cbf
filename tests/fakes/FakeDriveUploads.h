#pragma once

#include "fakes/FakeDrive.h"
#include "fakes/FakeHttpServer.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

// The Drive v3 upload endpoint on the server of a FakeDrive, as Google documents it,
// creating its files in the FakeDrive's store:
//   POST upload/drive/v3/files?uploadType=resumable  opens a session (metadata in a
//     JSON body, X-Upload-Content-Type/-Length) and answers its address in Location;
//   PUT <session>  with "Content-Range: bytes A-B/T" stores a chunk and answers 308
//     with "Range: bytes=0-N" (none while nothing is held), or 200 with the file
//     resource once the last byte is in; with "bytes */T" and no body it reports
//     what it holds; without Content-Range it takes the whole file at once (curl -T);
//   POST upload/drive/v3/files?uploadType=multipart  creates a file from a
//     multipart/related body (metadata JSON, then the bytes), under an id that
//     files/generateIds handed out, 409 when that id is taken.
// Three behaviours of Drive that the upload side depends on are encoded here from
// Google's documentation and have not yet been checked against a real account: a
// create under an id that is already taken answers 409; a session's 308 names what
// it holds as "Range: bytes=0-N"; the status query of a completed session answers
// 2xx with the file resource. drive_upload against a test account checks all three.
// Upload requests are answered after their bodies were read, so the fault switches
// below act on whole exchanges; generic FakeHttpServer rules still apply to the
// JSON routes of FakeDrive.
class FakeDriveUploads
{
public:
    // What the fake keeps of uploaded bytes: all of them (in unlinked spool files),
    // only their MD5 (benchmarks of gigabytes), or only their count.
    enum class Content { keep, digest, count };
    struct Options {
        Content content = Content::keep;
        std::string spoolFolder; // empty: $TMPDIR, else /tmp
    };

    enum class Target {
        sessionStart, // the POST that opens a session
        chunk,        // any PUT with bytes (the last one too)
        lastChunk,    // the PUT whose bytes reach the total
        statusQuery,  // "Content-Range: bytes */T"
        multipart,    // the POST of a multipart upload
    };
    enum class Action {
        status,               // store nothing, answer `status` (with Retry-After, reason)
        statusAfterStoring,   // store (make the file), then answer `status`
        cut,                  // keep `bytes` of the body (down to 256 KiB units), drop the connection
        dropReplyAfterStoring, // store (make the file), then drop the connection unanswered
        shortRange,           // keep only `bytes` of the chunk, answer 308 with what is held
        omitRange,            // store, answer 308 without Range (a last chunk makes no file)
        rangeBeyondTotal,     // store, answer 308 with a Range one byte past the total
        lastChunkAs308,       // store the last chunk, answer 308 at the total; makes the file only with `finalize`
        expireSession,        // the session is gone: `status` (404 or 410) now and later
        hold,                 // answer as usual, after waiting at `gate`
        readSlowly,           // take the chunk's body at `bytes` per second, then as usual
    };
    struct Fault {
        Target target = Target::chunk;
        Action action = Action::status;
        int status = 503;
        std::string retryAfter;
        std::string reason; // Drive error reason of a status answer
        std::int64_t bytes = 0;
        bool finalize = false;
        std::string body;    // of a status answer instead of a Drive error (a 200 that is no JSON)
        std::string gate;    // after storing, wait at this gate of the server before answering
        int skip = 0;  // matching requests let through first
        int times = 1; // -1: every later match
    };

    FakeDriveUploads(FakeHttpServer &server, FakeDrive &drive);
    FakeDriveUploads(FakeHttpServer &server, FakeDrive &drive, Options options);
    ~FakeDriveUploads();
    FakeDriveUploads(const FakeDriveUploads &) = delete;
    FakeDriveUploads &operator=(const FakeDriveUploads &) = delete;

    int addFault(Fault fault);
    int faultHits(int id) const;
    void clearFaults();

    // Session addresses start with this base instead of the server's own (tests of
    // a client that must refuse a foreign address).
    void setSessionLocationBase(std::string base);
    void expireAllSessions(int status = 404);

    // Files, not trashed, of this name in this folder ("root" for My Drive's top):
    // "exactly one copy in Drive".
    std::vector<FakeDriveItem> files(const std::string &name, const std::string &parent) const;
    int countFiles(const std::string &name, const std::string &parent) const;

    int sessionsOpened() const;
    int chunkRequests() const;
    int statusQueries() const;
    int multipartRequests() const;
    std::int64_t bytesReceived() const; // chunk body bytes as they arrived
    std::int64_t largestChunk() const;

    struct Session;

private:
    struct ActiveFault {
        Fault fault;
        int seen = 0;
        int hits = 0;
    };

    void post(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader);
    void put(const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader);
    void openSession(const httplib::Request &request, httplib::Response &response, const std::string &body);
    void multipart(const httplib::Request &request, httplib::Response &response, const std::string &body);
    std::optional<Fault> takeFault(Target target, bool lastChunk = false);
    void holdAtGate(const std::optional<Fault> &fault);
    std::string newFileId();
    std::shared_ptr<Session> session(const std::string &id) const;
    void finalize(Session &session);

    FakeHttpServer &m_server;
    FakeDrive &m_drive;
    const Options m_options;

    mutable std::mutex m_mutex;
    std::vector<ActiveFault> m_faults;
    std::map<std::string, std::shared_ptr<Session>> m_sessions;
    std::string m_locationBase;
    std::uint64_t m_nextSession = 0;

    std::atomic<int> m_sessionsOpened{0};
    std::atomic<int> m_chunkRequests{0};
    std::atomic<int> m_statusQueries{0};
    std::atomic<int> m_multipartRequests{0};
    std::atomic<std::int64_t> m_bytesReceived{0};
    std::atomic<std::int64_t> m_largestChunk{0};
};

}
