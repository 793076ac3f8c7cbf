/*
 * Takes uploads over HTTP and turns each finished one into an item of the shared FakeDrive. A POST
 * either carries a whole small file as multipart or opens a resumable session, whose Location the
 * client then PUTs chunks and status queries to. A session counts the bytes it holds from offset
 * 0, and finalize makes the item once that count reaches the total. Injected faults are drawn once
 * per request and bend the flow at fixed points, before or after bytes are stored. One mutex
 * guards the sessions, the faults and the Location base; each session has its own for its
 * exchanges.
 */
#include "fakes/FakeDriveUploads.h"

#include "fakes/DriveFieldMask.h"
#include "fakes/GoogleErrors.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace fakes {

namespace {

constexpr std::int64_t kUnit = 256 * 1024;          // Drive keeps chunks in units of 256 KiB
constexpr std::size_t kSpoolBuffer = 1024 * 1024;   // bytes gathered before one write
constexpr std::size_t kMetadataLimit = 1024 * 1024; // session-opening bodies
constexpr std::size_t kMultipartLimit = 64 * 1024 * 1024;
const char *kDefaultFileFields = "kind,id,name,mimeType";

// Accepts the text only if all of it is a non-negative decimal number: "42" gives 42, while "",
// "-1", "4x" and a value too large for 64 bits give nothing.
std::optional<std::int64_t> decimalNumber(const std::string &text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

std::string hexOf(const unsigned char *bytes, unsigned int length)
{
    static const char *kHex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so the byte 0x0a becomes "0a" and each byte gives exactly two digits.
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text;
}

// An unlinked file that holds a session's bytes; gone when its last user lets go.
class SpoolFile
{
public:
    explicit SpoolFile(const std::string &folder)
    {
        // O_TMPFILE creates a file that never has a name. Where the folder's file system refuses
        // it, a named file is made and unlinked at once; either way the bytes live as long as the
        // descriptor and nothing is left behind after a crash.
        m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            std::string path = folder + "/kovi-upload-XXXXXX";
            m_fd = ::mkstemp(path.data());
            if (m_fd >= 0)
                ::unlink(path.c_str());
        }
        if (m_fd < 0)
            throw std::runtime_error("no spool file in " + folder);
    }
    ~SpoolFile() { ::close(m_fd); }
    SpoolFile(const SpoolFile &) = delete;
    SpoolFile &operator=(const SpoolFile &) = delete;

    // Writes at an explicit offset and leaves the descriptor's own position alone, so reads of one
    // range and writes of another do not disturb each other. The loop is needed because pwrite may
    // take fewer bytes than asked.
    void write(std::int64_t offset, const char *data, std::size_t length) const
    {
        while (length > 0) {
            const ssize_t done = ::pwrite(m_fd, data, length, offset);
            if (done < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error("spool write failed");
            }
            data += done;
            length -= static_cast<std::size_t>(done);
            offset += done;
        }
    }
    void read(std::int64_t offset, char *out, std::size_t length) const
    {
        while (length > 0) {
            const ssize_t done = ::pread(m_fd, out, length, offset);
            // Zero means the end of the file. It counts as a failure here, since the caller asked
            // for bytes that were never written and the loop would otherwise spin for ever.
            if (done <= 0) {
                if (done < 0 && errno == EINTR)
                    continue;
                throw std::runtime_error("spool read failed");
            }
            out += done;
            length -= static_cast<std::size_t>(done);
            offset += done;
        }
    }

private:
    int m_fd = -1;
};

// Presents the first `size` bytes of a spool file as an item's content. Sharing the SpoolFile
// keeps its descriptor open for as long as the item or a copy of it lives, even when the session
// is gone.
class SpoolBytes final : public ByteSource
{
public:
    SpoolBytes(std::shared_ptr<const SpoolFile> file, std::int64_t size) : m_file(std::move(file)), m_size(size) {}
    std::int64_t size() const override { return m_size; }
    void read(std::int64_t offset, char *out, std::size_t length) const override { m_file->read(offset, out, length); }

private:
    std::shared_ptr<const SpoolFile> m_file;
    std::int64_t m_size;
};

// A file whose bytes the fake did not keep: it has a size and a digest only.
class UnkeptBytes final : public ByteSource
{
public:
    explicit UnkeptBytes(std::int64_t size) : m_size(size) {}
    std::int64_t size() const override { return m_size; }
    // Throws rather than filling in zeros, so a test that downloads such a file fails loudly
    // instead of comparing made-up bytes.
    void read(std::int64_t, char *, std::size_t) const override
    {
        throw std::logic_error("the fake kept only the size and digest of this upload");
    }

private:
    std::int64_t m_size;
};

// Lets unique_ptr own an OpenSSL context, which must be released with its own function and not
// with delete.
struct DigestDeleter {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

Digest newDigest()
{
    Digest digest(EVP_MD_CTX_new());
    EVP_DigestInit_ex(digest.get(), EVP_md5(), nullptr);
    return digest;
}

// Clones the running hash state. A chunk is hashed into the clone, so the session's digest stays
// at its last committed byte until the chunk is accepted.
Digest copyOf(const Digest &digest)
{
    Digest copy(EVP_MD_CTX_new());
    EVP_MD_CTX_copy_ex(copy.get(), digest.get());
    return copy;
}

// "bytes A-B/T", "bytes A-B/*", "bytes */T"; nothing for anything else.
struct ContentRange {
    bool statusOnly = false;
    // Both ends are inclusive, as in the header: "bytes 0-99/500" gives first 0 and last 99, which
    // is 100 bytes.
    std::int64_t first = 0;
    std::int64_t last = -1;
    // Empty when the client wrote "*", that is, does not know the total yet.
    std::optional<std::int64_t> total;
};

// Refuses whatever would break the arithmetic in put: with a total of 10, "0-9" passes, while
// "5-4" (backwards) and "0-10" (past the end) do not.
std::optional<ContentRange> parseContentRange(const std::string &header)
{
    if (header.rfind("bytes ", 0) != 0)
        return std::nullopt;
    const std::string rest = header.substr(6);
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string span = rest.substr(0, slash);
    const std::string totalText = rest.substr(slash + 1);
    ContentRange range;
    if (totalText != "*") {
        range.total = decimalNumber(totalText);
        if (!range.total)
            return std::nullopt;
    }
    if (span == "*") {
        if (!range.total)
            return std::nullopt;
        range.statusOnly = true;
        return range;
    }
    const std::size_t dash = span.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    const auto first = decimalNumber(span.substr(0, dash));
    const auto last = decimalNumber(span.substr(dash + 1));
    if (!first || !last || *last < *first || (range.total && *last >= *range.total))
        return std::nullopt;
    range.first = *first;
    range.last = *last;
    return range;
}

// Gives the boundary without its quotes and without parameters that follow it: `boundary="abc";
// x=y` gives abc. Without a boundary the result is empty, which splitMultipart refuses.
std::string boundaryOf(const std::string &contentType)
{
    const std::size_t at = contentType.find("boundary=");
    if (at == std::string::npos)
        return {};
    std::string boundary = contentType.substr(at + 9);
    const std::size_t semicolon = boundary.find(';');
    if (semicolon != std::string::npos)
        boundary.resize(semicolon);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    return boundary;
}

// One part of a multipart/related body: its header lines and its bytes.
struct BodyPart {
    std::string headers;
    std::string content;
};

// Walks the body from delimiter to delimiter. The body must begin with the first delimiter (no
// preamble), every part needs a blank line after its headers, and the closing delimiter must be
// there, so a truncated body gives nothing instead of a shortened part.
std::optional<std::vector<BodyPart>> splitMultipart(const std::string &body, const std::string &boundary)
{
    const std::string opening = "--" + boundary + "\r\n";
    // The line break before a delimiter belongs to the delimiter. Searching for both together
    // keeps those two bytes out of the part's content, which must come through byte for byte.
    const std::string separator = "\r\n--" + boundary;
    if (boundary.empty() || body.rfind(opening, 0) != 0)
        return std::nullopt;
    std::vector<BodyPart> parts;
    std::size_t position = opening.size();
    for (;;) {
        const std::size_t headersEnd = body.find("\r\n\r\n", position);
        if (headersEnd == std::string::npos)
            return std::nullopt;
        const std::size_t contentStart = headersEnd + 4;
        const std::size_t next = body.find(separator, contentStart);
        if (next == std::string::npos)
            return std::nullopt;
        parts.push_back({body.substr(position, headersEnd - position), body.substr(contentStart, next - contentStart)});
        position = next + separator.size();
        // Two dashes after the delimiter close the body, and then at most one line break may
        // follow. A line break here opens another part; other bytes make the body malformed.
        if (body.compare(position, 2, "--") == 0) {
            const std::string rest = body.substr(position + 2);
            if (!rest.empty() && rest != "\r\n")
                return std::nullopt;
            return parts;
        }
        if (body.compare(position, 2, "\r\n") != 0)
            return std::nullopt;
        position += 2;
    }
}

std::string partContentType(const std::string &headers)
{
    // Header names are case-insensitive, so the search runs on a lowered copy. Lowering keeps the
    // length, so the positions found also fit the original text, from which the value is taken
    // with its case intact.
    std::string lower = headers;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t at = lower.find("content-type:");
    if (at == std::string::npos)
        return {};
    std::size_t start = at + 13;
    while (start < headers.size() && headers[start] == ' ')
        ++start;
    const std::size_t end = headers.find("\r\n", start);
    return headers.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A fault with a body of its own is answered word for word as plain text, like a reply from a
// proxy; otherwise it takes the form of a Google error, with the reason "backendError" from 500 up
// and "failure" below unless the fault names one.
void answerStatus(httplib::Response &response, const FakeDriveUploads::Fault &fault)
{
    if (!fault.body.empty()) {
        response.status = fault.status;
        response.set_content(fault.body, "text/plain");
        if (!fault.retryAfter.empty())
            response.set_header("Retry-After", fault.retryAfter);
        return;
    }
    const std::string reason = fault.reason.empty() ? (fault.status >= 500 ? "backendError" : "failure") : fault.reason;
    sendGoogleError(response, fault.status, reason, "Falha injetada.");
    if (!fault.retryAfter.empty())
        response.set_header("Retry-After", fault.retryAfter);
}

// Tells the client to go on. The Range header names the last byte held, not the count: 524288
// bytes held give "bytes=0-524287". With nothing held there is no way to write such a range, so
// the header is left out, just as it is for an empty `held`.
void answerIncomplete(httplib::Response &response, std::optional<std::int64_t> held)
{
    response.status = 308;
    if (held && *held > 0)
        response.set_header("Range", "bytes=0-" + std::to_string(*held - 1));
    response.set_content("", "text/plain");
}

}

// State of one resumable upload from the opening POST to the finished file. The map and a running
// PUT share it through shared_ptr, so it stays valid while an exchange uses it.
struct FakeDriveUploads::Session {
    std::mutex mutex; // one exchange at a time per session
    std::string id;
    std::string requestedFileId;
    std::string name;
    std::vector<std::string> parents;
    std::string mimeType;
    nlohmann::json appProperties = nlohmann::json::object();
    std::string fields;
    // Empty until the client names the size, in X-Upload-Content-Length or in a later PUT. Once
    // set, a PUT that names another total is refused.
    std::optional<std::int64_t> total;
    // Bytes held without a gap from offset 0, and so also the offset at which the next new byte
    // belongs. It never goes down.
    std::int64_t committed = 0;
    // Null unless the bytes themselves are kept. It may hold bytes past `committed` from a chunk
    // that was not accepted; these do not count and are overwritten when the client sends them
    // again.
    std::shared_ptr<const SpoolFile> spool;
    // Null when bytes are just counted. Otherwise it covers exactly the first `committed` bytes
    // until finalize closes it.
    Digest digest;
    // Set once the item is made. From then on PUTs answer with that file and store nothing, which
    // makes resending the last chunk harmless.
    bool finalized = false;
    std::string fileId;
    // Zero while the session is usable; otherwise the HTTP status with which further PUTs are
    // refused.
    int expiredStatus = 0;
};

FakeDriveUploads::FakeDriveUploads(FakeHttpServer &server, FakeDrive &drive)
    : FakeDriveUploads(server, drive, Options())
{
}

// The handlers capture `this`, so this object must outlive the server's handling of requests. They
// take a content reader so that put can process a chunk while it arrives, which cutting and
// slowing it midway depend on.
FakeDriveUploads::FakeDriveUploads(FakeHttpServer &server, FakeDrive &drive, Options options)
    : m_server(server)
    , m_drive(drive)
    , m_options(std::move(options))
{
    auto &http = server.server();
    // A chunked upload waits for one small reply per chunk: Nagle's delay on these
    // replies would cost every chunk a round of delayed acknowledgement, which the
    // real service does not charge.
    http.set_tcp_nodelay(true);
    http.Post("/upload/drive/v3/files",
              [this](const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader) {
                  post(request, response, reader);
              });
    http.Put("/upload/drive/v3/files",
             [this](const httplib::Request &request, httplib::Response &response, const httplib::ContentReader &reader) {
                 put(request, response, reader);
             });
}

FakeDriveUploads::~FakeDriveUploads() = default;

// The returned id is the fault's index in the list, so entries must never be erased or reordered
// while a test may still ask for its hits.
int FakeDriveUploads::addFault(Fault fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back({std::move(fault)});
    return static_cast<int>(m_faults.size()) - 1;
}

int FakeDriveUploads::faultHits(int id) const
{
    std::lock_guard lock(m_mutex);
    return id >= 0 && id < static_cast<int>(m_faults.size()) ? m_faults[static_cast<std::size_t>(id)].hits : 0;
}

void FakeDriveUploads::clearFaults()
{
    std::lock_guard lock(m_mutex);
    // Sets the limit to the hits already made, which marks the fault as spent and ends an
    // unlimited one (negative `times`) too. Ids and hit counts remain readable.
    for (ActiveFault &active : m_faults)
        active.fault.times = active.hits;
}

void FakeDriveUploads::setSessionLocationBase(std::string base)
{
    std::lock_guard lock(m_mutex);
    m_locationBase = std::move(base);
}

// Reaches the sessions open at this moment; one opened afterwards works normally.
void FakeDriveUploads::expireAllSessions(int status)
{
    std::lock_guard lock(m_mutex);
    for (auto &[id, session] : m_sessions)
        session->expiredStatus = status;
}

// Looks at direct parents and skips trashed files. Several results are possible, since Drive lets
// files in one folder share a name; that is how a test detects an upload made twice.
std::vector<FakeDriveItem> FakeDriveUploads::files(const std::string &name, const std::string &folder) const
{
    const std::string parent = canonicalFolderId(folder);
    std::vector<FakeDriveItem> found;
    // items() returns a fresh vector, so moving matches out of it leaves the drive's own items
    // untouched.
    for (FakeDriveItem &item : m_drive.items()) {
        if (item.name == name && !item.trashed
            && std::find(item.parents.begin(), item.parents.end(), parent) != item.parents.end())
            found.push_back(std::move(item));
    }
    return found;
}

int FakeDriveUploads::countFiles(const std::string &name, const std::string &parent) const
{
    return static_cast<int>(files(name, parent).size());
}

int FakeDriveUploads::sessionsOpened() const { return m_sessionsOpened.load(); }
int FakeDriveUploads::chunkRequests() const { return m_chunkRequests.load(); }
int FakeDriveUploads::statusQueries() const { return m_statusQueries.load(); }
int FakeDriveUploads::multipartRequests() const { return m_multipartRequests.load(); }
std::int64_t FakeDriveUploads::bytesReceived() const { return m_bytesReceived.load(); }
std::int64_t FakeDriveUploads::largestChunk() const { return m_largestChunk.load(); }

// Picks the first fault, in the order added, that fits the request and is not spent, and counts
// the hit under the lock so that parallel requests cannot share one. With skip 2 and times 1, the
// first two matching requests pass, the third is hit and the fourth passes again.
std::optional<FakeDriveUploads::Fault> FakeDriveUploads::takeFault(Target target, bool lastChunk)
{
    std::lock_guard lock(m_mutex);
    for (ActiveFault &active : m_faults) {
        const Fault &fault = active.fault;
        // put always asks for Target::chunk and says whether the chunk ends the file, so a fault
        // on lastChunk fits just that one while a fault on chunk fits them all.
        const bool matches = fault.target == target || (fault.target == Target::lastChunk && target == Target::chunk && lastChunk);
        if (!matches || (fault.times >= 0 && active.hits >= fault.times))
            continue;
        // A fault that is still skipping does not end the search: the same request may be hit by
        // one added later.
        if (++active.seen <= fault.skip)
            continue;
        ++active.hits;
        return fault;
    }
    return std::nullopt;
}

void FakeDriveUploads::holdAtGate(const std::optional<Fault> &fault)
{
    if (fault && !fault->gate.empty())
        m_server.gate(fault->gate).pass();
}

std::string FakeDriveUploads::newFileId()
{
    return m_drive.issueId();
}

// Hands out shared ownership, so the caller can use the session after the map's lock is released.
std::shared_ptr<FakeDriveUploads::Session> FakeDriveUploads::session(const std::string &id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(id);
    return it == m_sessions.end() ? nullptr : it->second;
}

void FakeDriveUploads::post(const httplib::Request &request, httplib::Response &response,
                            const httplib::ContentReader &reader)
{
    const std::string type = request.get_param_value("uploadType");
    // The whole body is gathered in memory before anything is decided, hence a limit for each
    // kind. Chunks do not pass through here.
    const std::size_t limit = type == "multipart" ? kMultipartLimit : kMetadataLimit;
    std::string body;
    bool tooLarge = false;
    reader([&](const char *data, std::size_t length) {
        if (body.size() + length > limit) {
            tooLarge = true;
            // Returning false stops the reader, so a body over the limit is not collected to its
            // end.
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (tooLarge) {
        sendGoogleError(response, 413, "uploadTooLarge", "The request is too large.");
        return;
    }
    if (type == "resumable")
        openSession(request, response, body);
    else if (type == "multipart")
        multipart(request, response, body);
    else
        sendGoogleError(response, 400, "invalid", "Invalid uploadType.");
}

// Checks everything before the session enters the map, so a refused request leaves no session
// behind and does not count as opened. Status and cut faults come before the token check and so
// strike whatever token was sent.
void FakeDriveUploads::openSession(const httplib::Request &request, httplib::Response &response, const std::string &body)
{
    const auto fault = takeFault(Target::sessionStart);
    if (fault && fault->action == Action::status) {
        answerStatus(response, *fault);
        return;
    }
    if (fault && fault->action == Action::cut) {
        FakeHttpServer::dropConnection(request);
        return;
    }
    if (!m_drive.authorized(request, response))
        return;
    nlohmann::json metadata = nlohmann::json::object();
    if (!body.empty()) {
        // Parsing without exceptions gives a discarded value for broken JSON, which is no object
        // either, so one test catches both bad syntax and a wrong top-level type. An empty body is
        // valid and leaves the defaults.
        metadata = nlohmann::json::parse(body, nullptr, false);
        if (!metadata.is_object()) {
            sendGoogleError(response, 400, "parseError", "Parse Error");
            return;
        }
    }
    auto session = std::make_shared<Session>();
    // The type is tested first because value() with a string default throws when the key holds,
    // say, a number. Such a name becomes "Untitled".
    session->name = metadata.value("name", nlohmann::json("Untitled")).is_string()
                        ? metadata.value("name", std::string("Untitled"))
                        : std::string("Untitled");
    if (metadata.contains("parents") && metadata.at("parents").is_array()) {
        for (const auto &parent : metadata.at("parents"))
            if (parent.is_string())
                session->parents.push_back(canonicalFolderId(parent.get<std::string>()));
    }
    if (session->parents.empty())
        session->parents = {kMyDriveRootId};
    for (const std::string &parent : session->parents) {
        const auto folder = m_drive.item(parent);
        if (!folder || !folder->isFolder() || folder->trashed) {
            sendGoogleError(response, 404, "notFound", "File not found: " + parent + ".");
            return;
        }
    }
    // A client may choose the id only among those handed out by generateIds. One already in use is
    // refused here, before any bytes are sent, so a client that repeats a finished upload learns
    // of it at once.
    if (metadata.contains("id") && metadata.at("id").is_string()) {
        session->requestedFileId = metadata.at("id").get<std::string>();
        if (!m_drive.wasIssued(session->requestedFileId)) {
            sendGoogleError(response, 400, "invalid", "The provided file ID is not usable.");
            return;
        }
        if (m_drive.item(session->requestedFileId)) {
            sendGoogleError(response, 409, "duplicate", "A file already exists with the provided ID.");
            return;
        }
    }
    if (metadata.contains("appProperties") && metadata.at("appProperties").is_object())
        session->appProperties = metadata.at("appProperties");
    // The type in the metadata goes before the one in the header, and a generic binary type stands
    // in when both are missing.
    session->mimeType = metadata.value("mimeType", nlohmann::json()).is_string()
                            ? metadata.at("mimeType").get<std::string>()
                            : request.get_header_value("X-Upload-Content-Type");
    if (session->mimeType.empty())
        session->mimeType = "application/octet-stream";
    if (request.has_header("X-Upload-Content-Length")) {
        session->total = decimalNumber(request.get_header_value("X-Upload-Content-Length"));
        if (!session->total) {
            sendGoogleError(response, 400, "invalid", "Invalid X-Upload-Content-Length.");
            return;
        }
    }
    // Kept for later, because the file resource is answered to a PUT and the mask is taken from
    // the opening request.
    session->fields = request.has_param("fields") ? request.get_param_value("fields") : kDefaultFileFields;
    // Counting needs neither digest nor spool, keeping needs both, and the mode between them has a
    // digest without the bytes.
    if (m_options.content != Content::count)
        session->digest = newDigest();
    if (m_options.content == Content::keep) {
        std::string folder = m_options.spoolFolder;
        if (folder.empty()) {
            const char *temporary = std::getenv("TMPDIR");
            folder = temporary && *temporary ? temporary : "/tmp";
        }
        session->spool = std::make_shared<SpoolFile>(folder);
    }
    std::string base;
    {
        // Number, map entry and Location base are taken under one lock, so parallel openings get
        // different ids and a change of the base cannot fall in between.
        std::lock_guard lock(m_mutex);
        session->id = "fake-upload-" + std::to_string(++m_nextSession) + "-" + std::to_string(::getpid());
        m_sessions[session->id] = session;
        base = m_locationBase.empty() ? m_server.baseUrl() : m_locationBase;
    }
    ++m_sessionsOpened;
    // The session exists and is counted, but the client never learns its Location and has to open
    // another.
    if (fault && fault->action == Action::dropReplyAfterStoring) {
        FakeHttpServer::dropConnection(request);
        return;
    }
    response.status = 200;
    response.set_header("Location", base + "/upload/drive/v3/files?uploadType=resumable&upload_id=" + session->id);
    response.set_content("", "text/plain");
}

// Turns the held bytes into an item of the drive. It must run once per session, with the session's
// mutex held, because closing the digest makes it unusable for further bytes; callers check
// `finalized` first.
void FakeDriveUploads::finalize(Session &session)
{
    FakeDriveItem item;
    item.id = session.requestedFileId.empty() ? newFileId() : session.requestedFileId;
    item.name = session.name;
    item.mimeType = session.mimeType;
    item.parents = session.parents;
    item.appProperties = session.appProperties;
    if (session.spool)
        item.content = std::make_shared<SpoolBytes>(session.spool, session.committed);
    else
        item.content = std::make_shared<UnkeptBytes>(session.committed);
    if (session.digest) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(session.digest.get(), digest, &length);
        item.md5Checksum = hexOf(digest, length);
    } else {
        // Without this, toJson would ask the content for an MD5, which cannot be had from bytes
        // that were not kept.
        item.reportsMd5 = false;
    }
    m_drive.insertNewItem(item);
    session.finalized = true;
    session.fileId = item.id;
}

// Handles every request to a session in a fixed order: find and lock it, refuse an expired session
// or a malformed range, answer status queries, then take bytes. A chunk is read in full, or up to
// its cut, before the code decides how much of it the session keeps.
void FakeDriveUploads::put(const httplib::Request &request, httplib::Response &response,
                           const httplib::ContentReader &reader)
{
    const std::shared_ptr<Session> found = session(request.get_param_value("upload_id"));
    const std::string rangeHeader = request.get_header_value("Content-Range");
    const bool hasRange = request.has_header("Content-Range");
    const std::optional<ContentRange> range = hasRange ? parseContentRange(rangeHeader) : std::nullopt;
    const std::optional<std::int64_t> declaredLength = decimalNumber(request.get_header_value("Content-Length"));

    // Held until the handler returns, also while waiting at a gate. A second PUT to the same
    // session therefore waits and sees the finished result of the first, while other sessions go
    // on.
    std::unique_lock<std::mutex> exchange;
    if (found)
        exchange = std::unique_lock(found->mutex);
    // Refusals read the body to its end first. Bytes left unread on a kept-alive connection would
    // be taken for the start of the next request.
    const auto discardBody = [&] { reader([](const char *, std::size_t) { return true; }); };
    if (!found) {
        discardBody();
        sendGoogleError(response, 404, "notFound", "Upload session not found.");
        return;
    }
    Session &session = *found;
    const auto fileResource = [&](httplib::Response &answer) {
        // Reads the item back from the drive, so a repeated PUT shows its present state; an item
        // that is gone gives an empty object.
        const auto item = m_drive.item(session.fileId);
        const auto mask = DriveFieldMask::parse(session.fields);
        answer.status = 200;
        const nlohmann::json json = item ? item->toJson() : nlohmann::json::object();
        answer.set_content((mask ? mask->apply(json) : json).dump(), "application/json; charset=UTF-8");
    };
    if (session.expiredStatus) {
        discardBody();
        sendGoogleError(response, session.expiredStatus, "notFound", "Upload session expired.");
        return;
    }
    if (hasRange && !range) {
        discardBody();
        sendGoogleError(response, 400, "badContent", "Invalid Content-Range header.");
        return;
    }

    if (range && range->statusOnly) {
        discardBody();
        ++m_statusQueries;
        const auto fault = takeFault(Target::statusQuery);
        holdAtGate(fault);
        if (fault && fault->action == Action::expireSession) {
            session.expiredStatus = fault->status;
            sendGoogleError(response, fault->status, "notFound", "Upload session expired.");
            return;
        }
        if (fault && fault->action == Action::status) {
            answerStatus(response, *fault);
            return;
        }
        if (fault && fault->action == Action::cut) {
            FakeHttpServer::dropConnection(request);
            return;
        }
        if (session.total && range->total != session.total) {
            sendGoogleError(response, 400, "badContent", "Total size does not match the session.");
            return;
        }
        if (fault && fault->action == Action::omitRange) {
            answerIncomplete(response, std::nullopt);
            return;
        }
        if (fault && fault->action == Action::rangeBeyondTotal) {
            // One past the total: for a file of 100 bytes the client is told "bytes=0-100",
            // although byte 99 is the last.
            answerIncomplete(response, *range->total + 1);
            return;
        }
        // An empty file is complete as soon as its total is named.
        if (!session.finalized && range->total == 0 && session.committed == 0) {
            session.total = 0;
            finalize(session);
        }
        // This is how a client that lost the final reply finds out that its file exists, instead
        // of uploading it again.
        if (session.finalized)
            fileResource(response);
        else
            answerIncomplete(response, session.committed);
        return;
    }

    // A PUT with bytes: a chunk, or without Content-Range the whole file.
    const std::int64_t length = declaredLength.value_or(0);
    // Without Content-Range the body is the whole file: it starts at 0 and its length is the
    // total.
    const std::int64_t first = range ? range->first : 0;
    const std::optional<std::int64_t> total = range ? range->total : std::optional<std::int64_t>(length);
    if (range && length != range->last - range->first + 1) {
        discardBody();
        sendGoogleError(response, 400, "badContent", "Content-Length does not match Content-Range.");
        return;
    }
    // A chunk may start below `committed`, as a client that missed a reply sends bytes again, but
    // not above it, since that would leave a gap. With 300 bytes held, a start at 200 is taken and
    // one at 301 is refused.
    if ((session.total && total && *total != *session.total) || first > session.committed) {
        discardBody();
        sendGoogleError(response, 400, "badContent", "The chunk does not continue the upload.");
        return;
    }
    if (session.finalized) {
        discardBody();
        fileResource(response);
        return;
    }
    if (total)
        session.total = total;
    ++m_chunkRequests;
    std::int64_t largest = m_largestChunk.load();
    // A failed exchange loads the current value into `largest`, so the loop ends either with this
    // length stored or with a larger one from another request in place.
    while (length > largest && !m_largestChunk.compare_exchange_weak(largest, length)) {
    }
    const bool last = session.total && first + length == *session.total;
    const auto fault = takeFault(Target::chunk, last);
    // The status action is a mere filler when there is no fault, so each test of `action` below
    // must be joined with `faulty`.
    const Action action = fault ? fault->action : Action::status;
    const bool faulty = fault.has_value();

    // Bytes arrive in order from `first`; those below `committed` are held already.
    Digest working = session.digest ? copyOf(session.digest) : nullptr;
    std::string pending;
    std::int64_t pendingAt = session.committed;
    std::int64_t position = first;
    std::int64_t received = 0;
    const std::int64_t readLimit = faulty && action == Action::cut ? fault->bytes : length;
    const auto flushPending = [&] {
        if (session.spool && !pending.empty())
            session.spool->write(pendingAt, pending.data(), pending.size());
        pendingAt += static_cast<std::int64_t>(pending.size());
        pending.clear();
    };
    // A slow reader keeps the client's bytes on their way: sent, not yet held.
    const auto readStart = std::chrono::steady_clock::now();
    const std::int64_t readRate = faulty && action == Action::readSlowly ? std::max<std::int64_t>(1, fault->bytes) : 0;
    const bool complete = reader([&](const char *data, std::size_t size) {
        if (readRate > 0) {
            // The moment by which the bytes so far should have taken their time: at 1000 bytes a
            // second, 500 received bytes are due half a second after the start. The first piece
            // never waits. An interrupted pause stops the reading and is then treated like a lost
            // connection.
            const auto due = readStart + std::chrono::microseconds(received * 1'000'000 / readRate);
            if (!m_server.pause(std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now())))
                return false;
        }
        std::size_t take = size;
        bool stop = false;
        // Takes just the bytes up to the cut: with a cut at 1000, 800 received and a piece of 400,
        // 200 are taken and the reading stops.
        if (received + static_cast<std::int64_t>(size) >= readLimit && faulty && action == Action::cut) {
            take = static_cast<std::size_t>(std::max<std::int64_t>(0, readLimit - received));
            stop = true;
        }
        // Counts what came over the wire, resent bytes included, so it can exceed the size of the
        // files.
        m_bytesReceived += static_cast<std::int64_t>(take);
        std::size_t skip = 0;
        // Passes over bytes held already, which must not enter the digest twice. With 300 held and
        // a resent piece of 500 from offset 0, the first 300 are skipped and 200 are new.
        if (position < session.committed)
            skip = static_cast<std::size_t>(std::min<std::int64_t>(session.committed - position, take));
        if (take > skip) {
            if (working)
                EVP_DigestUpdate(working.get(), data + skip, take - skip);
            if (session.spool) {
                pending.append(data + skip, take - skip);
                if (pending.size() >= kSpoolBuffer)
                    flushPending();
            } else {
                pendingAt += static_cast<std::int64_t>(take - skip);
            }
        }
        position += static_cast<std::int64_t>(take);
        received += static_cast<std::int64_t>(take);
        return !stop;
    });
    // Must come before commitTo, which may read this chunk's bytes back from the spool.
    flushPending();
    // The maximum matters for a chunk that ends below `committed`: resending old bytes must not
    // shrink what is held.
    const std::int64_t arrivedEnd = std::max(session.committed, position); // bytes held if all are kept

    // What the session keeps of this chunk.
    const auto commitTo = [&](std::int64_t end) {
        // Whatever a fault asks for, the session neither gives up bytes it holds nor claims bytes
        // that did not arrive.
        end = std::clamp(end, session.committed, arrivedEnd);
        if (end == arrivedEnd) {
            if (working)
                session.digest = std::move(working);
        } else if (session.digest && session.spool && end > session.committed) {
            // The working digest has already run past `end` and cannot be wound back, so the kept
            // part is read from the spool and hashed into the session's digest. With 0 held,
            // 524288 arrived and 262144 kept, that is the first 262144 bytes.
            std::string bytes(static_cast<std::size_t>(end - session.committed), '\0');
            session.spool->read(session.committed, bytes.data(), bytes.size());
            EVP_DigestUpdate(session.digest.get(), bytes.data(), bytes.size());
        } else if (session.digest && !session.spool) {
            end = session.committed; // without the bytes the digest cannot take part of them
        }
        session.committed = end;
    };

    // Returns without committing: the chunk was read but the session stands where it was, so the
    // client has to send it again.
    if (faulty && action == Action::status) {
        answerStatus(response, *fault);
        return;
    }
    if (faulty && action == Action::expireSession) {
        session.expiredStatus = fault->status;
        sendGoogleError(response, fault->status, "notFound", "Upload session expired.");
        return;
    }
    if (!complete || (faulty && action == Action::cut)) {
        // A broken connection keeps whole units: of 700000 bytes arrived, 524288 are held (two
        // units of 262144). If that is less than was held before, the old count stays.
        commitTo(arrivedEnd / kUnit * kUnit);
        FakeHttpServer::dropConnection(request);
        return;
    }
    if (faulty && action == Action::shortRange)
        commitTo(first + fault->bytes);
    else
        commitTo(arrivedEnd);

    // While the total is unknown the upload is never complete, however many bytes are held.
    const bool allHeld = session.total && session.committed >= *session.total;
    if (allHeld) {
        // These faults can leave all bytes held but no file. A status query then still answers
        // 308, and it takes another PUT with bytes, which may repeat old ones, to make the file.
        const bool makeFile = !(faulty && (action == Action::omitRange || (action == Action::lastChunkAs308 && !fault->finalize)));
        if (makeFile)
            finalize(session);
    }
    // Comes after storing and before every reply below, so while a request is held here a test can
    // already find the finished file in the drive.
    holdAtGate(fault);
    if (faulty && action == Action::dropReplyAfterStoring) {
        FakeHttpServer::dropConnection(request);
        return;
    }
    if (faulty && action == Action::statusAfterStoring) {
        answerStatus(response, *fault);
        return;
    }
    if (faulty && action == Action::omitRange) {
        answerIncomplete(response, std::nullopt);
        return;
    }
    if (faulty && action == Action::rangeBeyondTotal) {
        // As for status queries, one byte too many; while the total is unknown it goes by the
        // bytes held.
        answerIncomplete(response, session.total.value_or(session.committed) + 1);
        return;
    }
    if (faulty && action == Action::lastChunkAs308) {
        answerIncomplete(response, session.committed);
        return;
    }
    if (session.finalized)
        fileResource(response);
    else
        answerIncomplete(response, session.committed);
}

// Uploads a small file in one request, without a session. The item is inserted after all checks
// have passed, so a refusal stores nothing; faults that lose or spoil the reply come after the
// insertion, when the file already exists.
void FakeDriveUploads::multipart(const httplib::Request &request, httplib::Response &response, const std::string &body)
{
    ++m_multipartRequests;
    const auto fault = takeFault(Target::multipart);
    if (fault && fault->action == Action::status) {
        answerStatus(response, *fault);
        return;
    }
    if (fault && fault->action == Action::cut) {
        FakeHttpServer::dropConnection(request);
        return;
    }
    if (!m_drive.authorized(request, response))
        return;
    const std::string contentType = request.get_header_value("Content-Type");
    if (contentType.rfind("multipart/related", 0) != 0) {
        sendGoogleError(response, 400, "badContent", "Expected multipart/related.");
        return;
    }
    const auto parts = splitMultipart(body, boundaryOf(contentType));
    // Exactly two parts in a fixed order: the JSON metadata, then the file's bytes.
    if (!parts || parts->size() != 2) {
        sendGoogleError(response, 400, "badContent", "Malformed multipart body.");
        return;
    }
    const nlohmann::json metadata = nlohmann::json::parse((*parts)[0].content, nullptr, false);
    if (!metadata.is_object()) {
        sendGoogleError(response, 400, "parseError", "Parse Error");
        return;
    }
    FakeDriveItem item;
    item.name = metadata.contains("name") && metadata.at("name").is_string() ? metadata.at("name").get<std::string>()
                                                                            : "Untitled";
    if (metadata.contains("parents") && metadata.at("parents").is_array()) {
        for (const auto &parent : metadata.at("parents"))
            if (parent.is_string())
                item.parents.push_back(canonicalFolderId(parent.get<std::string>()));
    }
    if (item.parents.empty())
        item.parents = {kMyDriveRootId};
    for (const std::string &parent : item.parents) {
        const auto folder = m_drive.item(parent);
        if (!folder || !folder->isFolder() || folder->trashed) {
            sendGoogleError(response, 404, "notFound", "File not found: " + parent + ".");
            return;
        }
    }
    if (metadata.contains("id") && metadata.at("id").is_string()) {
        item.id = metadata.at("id").get<std::string>();
        // An id of the client's own must have been issued before. Whether it is taken is left to
        // the insertion below, which checks and adds in one step.
        if (!m_drive.wasIssued(item.id)) {
            sendGoogleError(response, 400, "invalid", "The provided file ID is not usable.");
            return;
        }
    } else {
        item.id = newFileId();
    }
    if (metadata.contains("appProperties") && metadata.at("appProperties").is_object())
        item.appProperties = metadata.at("appProperties");
    const std::string mediaType = partContentType((*parts)[1].headers);
    // The metadata's type goes first, then the media part's own header, then the generic binary
    // type.
    item.mimeType = metadata.contains("mimeType") && metadata.at("mimeType").is_string()
                        ? metadata.at("mimeType").get<std::string>()
                        : (mediaType.empty() ? "application/octet-stream" : mediaType);
    item.content = bytesOf((*parts)[1].content);
    // Sending the same request again with the same id ends here in a 409 and not in a second file;
    // without an id in the metadata each attempt makes a new one.
    if (!m_drive.insertNewItem(item)) {
        holdAtGate(fault);
        sendGoogleError(response, 409, "duplicate", "A file already exists with the provided ID.");
        return;
    }
    holdAtGate(fault);
    if (fault && fault->action == Action::dropReplyAfterStoring) {
        FakeHttpServer::dropConnection(request);
        return;
    }
    if (fault && fault->action == Action::statusAfterStoring) {
        answerStatus(response, *fault);
        return;
    }
    // A mask that cannot be parsed is ignored and the full resource is sent.
    const auto mask = DriveFieldMask::parse(request.has_param("fields") ? request.get_param_value("fields")
                                                                        : kDefaultFileFields);
    response.status = 200;
    const nlohmann::json json = item.toJson();
    response.set_content((mask ? mask->apply(json) : json).dump(), "application/json; charset=UTF-8");
}

}
