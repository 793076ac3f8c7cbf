/*
 * Runs one HTTP request on a libcurl easy handle and turns what the callbacks see into a single
 * HttpResult. prepare() checks the request, opens its body and sets the options; from then on
 * libcurl drives the work through the static callbacks, which get the object back from their user
 * pointer. Header lines build up until the final head is judged, and body pieces then flow either
 * to the request's sink or into memory. A callback that wants to stop the transfer records why in
 * m_callbackError or a flag and returns a short count; finish() reads those before libcurl's own
 * code. After the end, transferEnded() must come before the wait for the sink, and bodyStored()
 * before finish(), because each can still change the outcome.
 */
#include "platform/http/CurlTransfer.h"

#include "platform/http/ContentRange.h"
#include "platform/http/HttpRouting.h"
#include "platform/http/UrlPolicy.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Large reads cut system calls on fast streams into files.
constexpr long kSinkReceiveBuffer = 256 * 1024;
constexpr long kMaxRedirects = 10;

bool isFollowableRedirect(int status)
{
    // Other 3xx answers, such as 304, are final heads and reach the request as they are.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpError invalidRequest()
{
    return HttpError::withMessage(UrlErrorCode::badURL,
                                  QStringLiteral("A solicitação tem um cabeçalho ou método inválido."));
}

// Every "Content-Length" must be the same plain decimal, no larger than any file
// can be; libcurl lets some broken values through as "length unknown".
bool hasValidFraming(const HttpHeaders &headers)
{
    // Repeated fields are compared as bytes, not as numbers: "10" twice passes, "10" and "010" do
    // not. A reply without the field passes too.
    std::optional<QByteArray> length;
    for (const auto &[name, value] : headers.fields()) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        // toLongLong accepts a leading plus sign, which a plain decimal does not have, so the test
        // below looks for it separately.
        const qlonglong number = value.toLongLong(&ok);
        if (!ok || number < 0 || number > largestPossibleFileBytes || value.isEmpty() || value.front() == '+'
            || (length && *length != value))
            return false;
        length = value;
    }
    return true;
}

int parseStatusLine(const QByteArray &line)
{
    // "HTTP/1.1 206 Partial Content", "HTTP/2 200"
    const QList<QByteArray> parts = line.split(' ');
    // Returns 0 for a line with no usable status. No real status is 0, so such a head counts
    // neither as interim nor as a success.
    if (parts.size() < 2)
        return 0;
    bool ok = false;
    const int status = parts.at(1).toInt(&ok);
    return ok && status >= 100 && status <= 999 ? status : 0;
}

}

CurlTransfer::CurlTransfer(HttpSession::RequestId id, HttpRequest request, HttpSession::Completion completion)
    : m_id(id)
    , m_request(std::move(request))
    , m_completion(std::move(completion))
{
}

CurlTransfer::~CurlTransfer()
{
    // The easy handle goes first because it still points at both lists; libcurl does not copy
    // them.
    if (m_easy)
        curl_easy_cleanup(m_easy);
    if (m_headerList)
        curl_slist_free_all(m_headerList);
    if (m_connectToList)
        curl_slist_free_all(m_connectToList);
    if (m_bodyFd >= 0)
        ::close(m_bodyFd);
}

std::optional<HttpError> CurlTransfer::prepare(const HttpSessionConfig &config)
{
    // The comparisons with "GET", "HEAD" and "POST" below rely on the upper-case form.
    const QByteArray method = m_request.method.toUpper();
    if (!HttpHeaders::isValidName(method) || m_request.headers.firstInvalidField())
        return invalidRequest();
    // The policy judges the same encoded bytes that libcurl is given, so both read one address.
    const QByteArray url = m_request.url.toEncoded(QUrl::FullyEncoded);
    if (auto refusal = UrlPolicy::check(url))
        return refusal;
    // Opened before the options are set because m_bodyLength has to be known for the size
    // announced below.
    if (auto bodyError = openBody())
        return bodyError;
    m_sessionHeadCheck = config.responseHeadCheck;

    m_easy = curl_easy_init();
    if (!m_easy)
        return HttpError::make(UrlErrorCode::unknown);
    CURL *e = m_easy;
    const char *protocols = UrlPolicy::loopbackHttpAllowed() ? "http,https" : "https";
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    // Lets code that only holds the easy handle find its way back to this object.
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
    // Without this, libcurl may use signals for time-outs, which does not work in a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects get the same limit as the first address, so an https request cannot be led to a
    // scheme that is not allowed here.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &CurlTransfer::onOpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, m_request.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    // The bearer token stays with the host it was meant for.
    curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "KoviRadurevava/" KOVI_VERSION);
    // The session's own file wins; the routing's file is only a fallback, and with neither libcurl
    // keeps its default.
    const QString caFile = config.caFile.isEmpty() ? HttpRouting::certificateAuthorityFile() : config.caFile;
    if (!caFile.isEmpty())
        curl_easy_setopt(e, CURLOPT_CAINFO, caFile.toLocal8Bit().constData());
    // The first append to a null list creates it, so the pointer has to be taken back each time.
    // The entry's text is copied, which lets the temporary go.
    for (const QString &entry : HttpRouting::connectTo())
        m_connectToList = curl_slist_append(m_connectToList, entry.toLatin1().constData());
    if (m_connectToList)
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, m_connectToList);

    // Request time-out = the longest silence; resource time-out = the whole request.
    const long idleSeconds = std::max<long>(1, static_cast<long>(m_request.idleTimeout.value_or(config.idleTimeout).count()));
    const auto total = m_request.totalTimeout.value_or(config.totalTimeout);
    // Fewer than 1 byte per second over idleSeconds counts as silence and ends the transfer. The
    // floor of 1 on idleSeconds matters: a 0 would turn this check off and give the connection
    // libcurl's default time-out.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, idleSeconds);
    // Zero would mean no limit at all to libcurl, so a total of 0 becomes 1 ms.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, total.count())));

    if (m_request.decodeContent)
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    if (m_request.sink)
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kSinkReceiveBuffer);

    // A QByteArray counts as a body even when it is empty: a GET that carries one takes the last
    // branch below, not the plain GET.
    const bool hasBody = !std::holds_alternative<std::monostate>(m_request.body);
    const bool sendsBody = hasBody || (method != "GET" && method != "HEAD");
    if (method == "GET" && !hasBody) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD" && !hasBody) {
        // Tells libcurl that no body follows the head; with only the method's name changed it
        // would wait for the announced length.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        // Every other method sends its body (possibly empty, so that a PUT carries
        // "Content-Length: 0") through the read callback.
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // No POSTFIELDS are set, so libcurl asks onRead for the bytes. The size given here becomes
        // the "Content-Length".
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_bodyLength));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &CurlTransfer::onRead);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        // libcurl has to rewind a body it already began to send, for example when a reused
        // connection turns out to be dead and the request goes out again.
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &CurlTransfer::onSeek);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, this);
        if (method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    // libcurl leaves its progress callback off by default. Because it is installed only here,
    // onTransferInfo can call onSendProgress without checking it.
    if (m_request.onSendProgress) {
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onTransferInfo);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    }

    // A "Range" header set by the caller wins, though the reply is still compared with
    // expectedRange. A range with start 0 and end 1023 gives "Range: bytes=0-1023", both ends
    // included.
    if (m_request.expectedRange && !m_request.headers.contains("Range")) {
        const ContentRange &range = *m_request.expectedRange;
        const QByteArray line = "Range: bytes=" + QByteArray::number(range.start) + '-' + QByteArray::number(range.end);
        m_headerList = curl_slist_append(m_headerList, line.constData());
    }
    for (const auto &[name, value] : m_request.headers.fields()) {
        // The length comes from the body itself; a second, different one would
        // break the framing of the request.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            continue;
        // libcurl reads "Name:" as an order to drop that header; "Name;" is its way of sending one
        // with an empty value.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        m_headerList = curl_slist_append(m_headerList, line.constData());
    }
    // libcurl would label every body as a form otherwise.
    if (sendsBody && !m_request.headers.contains("Content-Type"))
        m_headerList = curl_slist_append(m_headerList, "Content-Type:");
    // No "Expect: 100-continue" round trip before large bodies.
    m_headerList = curl_slist_append(m_headerList, "Expect:");
    // Set after the last append, and the list must outlive the transfer because libcurl keeps only
    // the pointer.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_headerList);
    return std::nullopt;
}

std::optional<HttpError> CurlTransfer::openBody()
{
    // Bytes in memory are read straight from m_request, so there is nothing to open.
    if (const auto *bytes = std::get_if<QByteArray>(&m_request.body)) {
        m_bodyLength = bytes->size();
        return std::nullopt;
    }
    const auto *range = std::get_if<HttpFileRange>(&m_request.body);
    // With no body the length stays 0, which is what a PUT or POST without one announces.
    if (!range)
        return std::nullopt;
    if (range->offset < 0 || range->length < 0)
        return HttpError::make(UrlErrorCode::requestBodyStreamExhausted);
    const QByteArray path = QFile::encodeName(range->path);
    // Not blocking: a FIFO put at the path since it was checked must not hold
    // the network thread; its reads then fail as any unreadable body does.
    m_bodyFd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_bodyFd < 0) {
        // Kept at once, since later calls may overwrite errno.
        const int err = errno;
        if (err == ENOENT)
            return HttpError::make(UrlErrorCode::fileDoesNotExist, err);
        if (err == EACCES || err == EPERM)
            return HttpError::make(UrlErrorCode::noPermissionsToReadFile, err);
        return HttpError::make(UrlErrorCode::requestBodyStreamExhausted, err);
    }
    // The range is not compared with the file's size here; a file that is too short shows up in
    // onRead.
    m_bodyOffset = range->offset;
    m_bodyLength = range->length;
    return std::nullopt;
}

// libcurl calls this once per complete header line, for every head of the transfer: interim
// answers, redirects and the final one. Only the final head reaches headEnded(). Returning
// anything but the full length makes libcurl abort the transfer.
size_t CurlTransfer::onHeader(char *buffer, size_t size, size_t count, void *self)
{
    auto *t = static_cast<CurlTransfer *>(self);
    const size_t length = size * count;
    if (t->m_headDone)
        return length; // trailers
    QByteArray line(buffer, static_cast<qsizetype>(length));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // A new status line starts a new head, so fields of an interim answer or a redirect never mix
    // with those of the final one.
    if (line.startsWith("HTTP/")) {
        t->m_headStatus = parseStatusLine(line);
        t->m_headHeaders.clear();
        return length;
    }
    if (line.isEmpty()) {
        const int status = t->m_headStatus;
        if (status >= 100 && status < 200)
            return length; // interim answer, the real head follows
        // A redirect status without "Location" gives libcurl nowhere to go, so that head is final
        // and is judged like any other.
        if (t->m_request.followRedirects && isFollowableRedirect(status) && t->m_headHeaders.contains("Location"))
            return length; // libcurl follows it; the next head counts
        t->headEnded();
        // The 0 ends the transfer with a write error; finish() then takes its outcome from the
        // flag or error set by headEnded().
        return t->m_stoppedAtHead || t->m_callbackError ? 0 : length;
    }
    if ((line.startsWith(' ') || line.startsWith('\t')) && !t->m_headHeaders.isEmpty()) {
        // An obsolete folded line continues the previous field.
        auto fields = t->m_headHeaders.fields();
        // The list is rebuilt with the last value extended, which keeps the order: "X-A: one"
        // followed by " two" becomes "one two".
        const auto last = fields.takeLast();
        t->m_headHeaders.clear();
        for (const auto &[name, value] : fields)
            t->m_headHeaders.add(name, value);
        t->m_headHeaders.add(last.first, last.second + ' ' + line.trimmed());
        return length;
    }
    // Splits at the first colon, so values may contain more of them. A line without a colon, or
    // with nothing before it, is dropped.
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        t->m_headHeaders.add(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    return length;
}

// Judges the final head in a fixed order: framing, the session's rule, the expected range, then
// the request's own callback. The first refusal ends the sequence, so onResponseHead never sees a
// head that an earlier step turned down.
void CurlTransfer::headEnded()
{
    // Set before any check, so that even a refused head counts as received and later header lines
    // are taken as trailers.
    m_headDone = true;
    if (!hasValidFraming(m_headHeaders)) {
        m_callbackError = HttpError::make(UrlErrorCode::badServerResponse);
        return;
    }
    m_response.status = m_headStatus;
    m_response.headers = m_headHeaders;
    // Needed before the checks, because both head callbacks receive the final address.
    fillResponseUrl();
    const bool success = m_headStatus >= 200 && m_headStatus < 300;
    if (m_sessionHeadCheck) {
        HttpHeadJudgement judgement =
            m_sessionHeadCheck(m_request.url, HttpResponseHead{m_response.status, m_response.headers, m_response.url});
        if (judgement.refusal) {
            refuseByCaller(std::move(*judgement.refusal));
            return;
        }
        // Only a successful body is anybody's file; error bodies stay in memory.
        if (success)
            m_bodyStartRule = std::move(judgement.judgeBodyStart);
    }
    // An error status skips this check and comes back as an ordinary response with its error page,
    // not as a range mismatch.
    if (success && m_request.expectedRange) {
        if (auto rejection = checkExpectedRange()) {
            m_callbackError = HttpError::rejectedAtHead(std::move(*rejection));
            return;
        }
    }
    // Error pages never reach the sink, so they cannot end up in the caller's file.
    m_bodyToSink = m_request.sink && success;
    if (!m_request.onResponseHead)
        return;
    const HttpResponseHead head{m_response.status, m_response.headers, m_response.url};
    HttpHeadVerdict verdict = m_request.onResponseHead(head);
    if (verdict.action == HttpHeadVerdict::Action::stop) {
        // Stopping is a success: finish() reports no error and marks the response as stopped.
        m_stoppedAtHead = true;
    } else if (verdict.action == HttpHeadVerdict::Action::reject) {
        // What the callback left out is filled in from the reply; what it did set is kept.
        HttpHeadRejection rejection = verdict.rejection.value_or(HttpHeadRejection{});
        if (rejection.status == 0)
            rejection.status = m_response.status;
        if (!rejection.contentRange)
            rejection.contentRange = m_response.headers.value("Content-Range");
        m_callbackError = HttpError::rejectedAtHead(std::move(rejection));
    }
}

// Called only for a 2xx status. Returns nothing when the reply is exactly the range asked for.
std::optional<HttpHeadRejection> CurlTransfer::checkExpectedRange() const
{
    HttpHeadRejection rejection;
    rejection.status = m_response.status;
    rejection.contentRange = m_response.headers.value("Content-Range");
    // A 200 carries the whole file from byte 0. It has its own reason so that the caller can tell
    // it from a status that makes no sense here, such as 204.
    if (m_response.status == 200) {
        rejection.reason = HttpHeadRejection::Reason::rangeIgnored;
        return rejection;
    }
    if (m_response.status != 206) {
        rejection.reason = HttpHeadRejection::Reason::unexpectedStatus;
        return rejection;
    }
    if (!rejection.contentRange) {
        rejection.reason = HttpHeadRejection::Reason::missingContentRange;
        return rejection;
    }
    const std::optional<ContentRange> received = parseContentRange(*rejection.contentRange);
    // All three numbers must match. If bytes 0-1023 of 5000 were expected, "bytes 0-1023/6000" is
    // refused: the file has another size now.
    if (!received || *received != *m_request.expectedRange) {
        rejection.reason = HttpHeadRejection::Reason::wrongContentRange;
        return rejection;
    }
    return std::nullopt;
}

// Receives body pieces of whatever size libcurl has. While a start rule is pending they are held
// back but reported as taken, so that the transfer goes on.
size_t CurlTransfer::onBody(char *data, size_t size, size_t count, void *self)
{
    auto *t = static_cast<CurlTransfer *>(self);
    const size_t length = size * count;
    if (t->m_stoppedAtHead || t->m_callbackError)
        return 0;
    if (t->m_bodyStartRule) {
        t->m_bodyStart.append(data, static_cast<qsizetype>(length));
        if (t->m_bodyStart.size() < HttpHeadJudgement::bodyStartBytes)
            return length;
        // The piece that fills the window releases everything held, itself included, so it must
        // not be delivered a second time.
        return t->releaseBodyStart() ? length : 0;
    }
    return t->deliverBody(data, length);
}

size_t CurlTransfer::deliverBody(const char *data, size_t length)
{
    const size_t taken = m_bodyToSink ? takeBody(data, length) : keepInMemory(data, length);
    if (taken == length && m_request.onReceiveProgress) {
        // Stays -1 when the reply announced no length.
        curl_off_t expected = -1;
        curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        m_request.onReceiveProgress(m_response.bodyBytes, expected);
    }
    return taken;
}

// The held first bytes go to the session's rule, then on to the request when
// they pass.
bool CurlTransfer::releaseBodyStart()
{
    // Taking the rule out first means it runs once and later pieces go straight to deliverBody().
    const HttpHeadJudgement::BodyStartRule rule = std::exchange(m_bodyStartRule, nullptr);
    const QByteArray start = std::exchange(m_bodyStart, QByteArray());
    // The last piece may run past the window. With a window of 16 bytes, 10 held and 20 more
    // arriving, the rule sees 16, yet all 30 are delivered.
    const QByteArrayView window =
        QByteArrayView(start).first(std::min(start.size(), HttpHeadJudgement::bodyStartBytes));
    if (std::optional<PlatformError> refused = rule(window)) {
        refuseByCaller(std::move(*refused));
        return false;
    }
    const auto length = static_cast<size_t>(start.size());
    // An empty body is judged too, but delivers nothing, so the sink is never bound.
    return length == 0 || deliverBody(start.constData(), length) == length;
}

void CurlTransfer::transferEnded(CURLcode code)
{
    // Set before the release below, because takeBody() must not pause a transfer that has already
    // ended.
    m_transferEnded = true;
    if (!m_bodyStartRule || m_stoppedAtHead || m_callbackError)
        return;
    // A transfer that broke off keeps nothing of the unjudged start.
    if (code != CURLE_OK) {
        m_bodyStartRule = nullptr;
        m_bodyStart.clear();
        return;
    }
    // The result can be ignored: a refusal or failed write is already in m_callbackError. This may
    // be the first write to the sink, so bodyWentToSink() has its final answer only afterwards.
    releaseBodyStart();
}

void CurlTransfer::refuseByCaller(PlatformError error)
{
    HttpHeadRejection rejection = HttpHeadRejection::byCaller(std::move(error));
    rejection.status = m_response.status;
    rejection.contentRange = m_response.headers.value("Content-Range");
    m_callbackError = HttpError::rejectedAtHead(std::move(rejection));
}

size_t CurlTransfer::takeBody(const char *data, size_t length)
{
    HttpBodySink &sink = *m_request.sink;
    if (!m_sinkBound) {
        // Bound at the first piece and before the write, so a sink that asks for a pause already
        // has the means to end it. A reply refused at its head never touches the sink.
        m_sinkBound = true;
        sink.bindResume(m_resumer);
    }
    const SinkVerdict verdict = sink.write(data, length);
    if (verdict.kind == SinkVerdict::Kind::failed) {
        m_callbackError = HttpError::make(UrlErrorCode::cannotWriteToFile, verdict.posixErrno);
        return 0;
    }
    // Counted before the pause decision, which compares this total with the announced length: with
    // 600 of 1000 bytes received, a last piece of 400 makes 1000 and does not pause.
    m_response.bodyBytes += static_cast<std::int64_t>(length);
    // The piece was taken either way; a pause only holds back the next ones. The
    // last piece of a body of known length never pauses: there is nothing left to
    // hold back, and libcurl may end a transfer that is paused at its very end
    // without ever resuming it. A start released after the transfer ended has
    // nothing behind it either.
    if (verdict.kind == SinkVerdict::Kind::pause && !m_transferEnded && !isLastPieceOfKnownLength()) {
        // Pausing by this call and returning the full length keeps the piece as taken. Returning
        // libcurl's pause code instead would deliver the same piece again later.
        curl_easy_pause(m_easy, CURLPAUSE_RECV);
        m_paused = true;
        m_pausedAt = std::chrono::steady_clock::now();
        ++m_metrics.pauses;
    }
    return length;
}

bool CurlTransfer::isLastPieceOfKnownLength() const
{
    curl_off_t expected = -1;
    curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    // An unknown length is -1, so no piece of such a body counts as the last.
    return expected >= 0 && m_response.bodyBytes >= expected;
}

size_t CurlTransfer::keepInMemory(const char *data, size_t length)
{
    const bool success = m_response.status >= 200 && m_response.status < 300;
    const auto size = static_cast<std::int64_t>(length);
    if (success) {
        // A successful body is refused as a whole once it would pass the limit, since a cut one
        // would be useless to the caller. A body of exactly the limit passes.
        if (m_response.body.size() + size > m_request.maxMemoryBodyBytes) {
            m_callbackError = HttpError::make(UrlErrorCode::dataLengthExceedsMaximum);
            return 0;
        }
    } else {
        // An error page is only read for its beginning: a server that answers a
        // range with a large page must not fill memory, once per connection.
        const std::int64_t room = std::max<std::int64_t>(0, m_request.maxErrorBodyBytes - m_response.body.size());
        // With a cap of 100, 80 bytes kept and a piece of 50, the first 20 are appended, bodyBytes
        // grows by 50 and the transfer is cut. A piece that just fits is kept, and only the next
        // one ends it.
        if (size > room) {
            m_response.body.append(data, static_cast<qsizetype>(room));
            m_response.bodyBytes += size;
            m_response.bodyTruncated = true;
            m_errorBodyFull = true;
            return 0;
        }
    }
    m_response.body.append(data, static_cast<qsizetype>(length));
    m_response.bodyBytes += size;
    return length;
}

void CurlTransfer::resume()
{
    // Does nothing unless the transfer is paused, so a repeated or late call from the sink has no
    // effect.
    if (!m_paused || !m_easy)
        return;
    // Cleared before libcurl is told to go on: that call may run onBody at once, and the sink may
    // pause again. Clearing it afterwards would lose the new pause and leave the transfer stuck.
    m_paused = false;
    m_metrics.paused += std::chrono::duration_cast<HttpMetrics::Duration>(std::chrono::steady_clock::now() - m_pausedAt);
    curl_easy_pause(m_easy, CURLPAUSE_CONT);
}

void CurlTransfer::whenBodyStored(std::function<void(int)> stored)
{
    // Start of the wait that bodyStored() measures. The sink is used unchecked, so call this only
    // when bodyWentToSink() is true.
    m_transferEndedAt = std::chrono::steady_clock::now();
    m_request.sink->whenBodyStored(std::move(stored));
}

void CurlTransfer::bodyStored(int posixErrno)
{
    m_metrics.waitForStore = std::chrono::duration_cast<HttpMetrics::Duration>(std::chrono::steady_clock::now() - m_transferEndedAt);
    // An earlier error stays, as it is the one that ended the transfer.
    if (posixErrno != 0 && !m_callbackError)
        m_callbackError = HttpError::make(UrlErrorCode::cannotWriteToFile, posixErrno);
}

size_t CurlTransfer::onRead(char *buffer, size_t size, size_t count, void *self)
{
    auto *t = static_cast<CurlTransfer *>(self);
    const std::int64_t wanted = std::min<std::int64_t>(static_cast<std::int64_t>(size * count),
                                                       t->m_bodyLength - t->m_bodyPosition);
    // A return of 0 tells libcurl that the body is complete.
    if (wanted <= 0)
        return 0;
    if (const auto *bytes = std::get_if<QByteArray>(&t->m_request.body)) {
        std::memcpy(buffer, bytes->constData() + t->m_bodyPosition, static_cast<size_t>(wanted));
        t->m_bodyPosition += wanted;
        return static_cast<size_t>(wanted);
    }
    if (!t->m_fileBodyAllowed) {
        // Asked once, just before the first byte of a file is read. A rewind does not ask again,
        // and a range of length 0 never asks.
        if (t->m_request.beforeFileBody && !t->m_request.beforeFileBody()) {
            t->m_callbackError = HttpError::make(UrlErrorCode::cancelled);
            return CURL_READFUNC_ABORT;
        }
        t->m_fileBodyAllowed = true;
    }
    ssize_t got;
    do {
        // pread names its position on each call, so a rewind only has to change m_bodyPosition.
        // For a range at offset 1000 with 200 bytes sent, it reads from 1200. A signal may
        // interrupt the read, which is then repeated.
        got = ::pread(t->m_bodyFd, buffer, static_cast<size_t>(wanted), t->m_bodyOffset + t->m_bodyPosition);
    } while (got < 0 && errno == EINTR);
    // An early end is an error as well, because the announced length can no longer be met.
    if (got <= 0) {
        // A read error, or the file ended before the range did.
        t->m_callbackError = HttpError::make(UrlErrorCode::requestBodyStreamExhausted, got < 0 ? errno : 0);
        return CURL_READFUNC_ABORT;
    }
    t->m_bodyPosition += got;
    return static_cast<size_t>(got);
}

int CurlTransfer::onSeek(void *self, curl_off_t offset, int origin)
{
    auto *t = static_cast<CurlTransfer *>(self);
    // Offsets count from the start of the body, not of the file. The position just past the last
    // byte is allowed.
    if (origin != SEEK_SET || offset < 0 || offset > t->m_bodyLength)
        return CURL_SEEKFUNC_FAIL;
    t->m_bodyPosition = offset;
    return CURL_SEEKFUNC_OK;
}

int CurlTransfer::onTransferInfo(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
{
    auto *t = static_cast<CurlTransfer *>(self);
    // libcurl calls this often, also when nothing has moved. The initial -1 lets a first report of
    // 0 bytes through.
    if (sent != t->m_lastReportedSent) {
        t->m_lastReportedSent = sent;
        t->m_request.onSendProgress(sent, t->m_bodyLength);
    }
    return 0;
}

curl_socket_t CurlTransfer::onOpenSocket(void *self, curlsocktype purpose, curl_sockaddr *address)
{
    // Runs before every new connection, for the first address and for each
    // redirect: the policy is checked against the address about to be used, so a
    // refused destination never even sees a connection attempt.
    auto *t = static_cast<CurlTransfer *>(self);
    if (purpose == CURLSOCKTYPE_IPCXN) {
        char *url = nullptr;
        curl_easy_getinfo(t->m_easy, CURLINFO_EFFECTIVE_URL, &url);
        std::optional<HttpError> refusal = UrlPolicy::check(QByteArray(url ? url : ""));
        char *scheme = nullptr;
        curl_easy_getinfo(t->m_easy, CURLINFO_SCHEME, &scheme);
        // Plain http is judged by the resolved address, not by the name, so a name that points
        // outside this machine is refused here.
        if (!refusal && scheme && qstricmp(scheme, "http") == 0 && !UrlPolicy::isLoopbackSocketAddress(&address->addr))
            refusal = HttpError::make(UrlErrorCode::appTransportSecurityRequiresSecureConnection);
        if (refusal) {
            // libcurl would report only a failed connection; this keeps the real reason for
            // finish().
            t->m_callbackError = refusal;
            return CURL_SOCKET_BAD;
        }
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Gives the address of the last hop after redirects. The requested one stands in when prepare()
// failed before there was an easy handle.
void CurlTransfer::fillResponseUrl()
{
    char *url = nullptr;
    if (m_easy && curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
        m_response.url = QUrl::fromEncoded(QByteArray(url));
    else
        m_response.url = m_request.url;
}

void CurlTransfer::fillMetrics()
{
    HttpMetrics &metrics = m_metrics;
    // A transfer that ends while paused still has an open pause, which is added here.
    if (m_paused) {
        metrics.paused += std::chrono::duration_cast<HttpMetrics::Duration>(std::chrono::steady_clock::now() - m_pausedAt);
        m_paused = false;
    }
    // Includes bytes of an error page that were dropped at its cap, so it can exceed the size of
    // the stored body.
    metrics.bytesReceived = m_response.bodyBytes;
    if (m_easy) {
        const auto duration = [this](CURLINFO info) {
            curl_off_t micros = 0;
            curl_easy_getinfo(m_easy, info, &micros);
            return HttpMetrics::Duration(micros);
        };
        // libcurl measures these times from the start of the transfer, so they are not separate
        // stages: connect includes the name lookup, for example.
        metrics.nameLookup = duration(CURLINFO_NAMELOOKUP_TIME_T);
        metrics.connect = duration(CURLINFO_CONNECT_TIME_T);
        metrics.tlsHandshake = duration(CURLINFO_APPCONNECT_TIME_T);
        metrics.firstByte = duration(CURLINFO_STARTTRANSFER_TIME_T);
        metrics.total = duration(CURLINFO_TOTAL_TIME_T);
        curl_off_t sent = 0;
        curl_easy_getinfo(m_easy, CURLINFO_SIZE_UPLOAD_T, &sent);
        metrics.bytesSent = sent;
        long connects = 0;
        curl_easy_getinfo(m_easy, CURLINFO_NUM_CONNECTS, &connects);
        // No new connection, yet the request got as far as being sent: it went
        // over one that was already open.
        metrics.connectionReused = connects == 0 && duration(CURLINFO_PRETRANSFER_TIME_T).count() > 0;
        if (metrics.connectionReused) {
            metrics.connect = {};
            metrics.tlsHandshake = {};
        }
    }
    // Has to happen before finish() or finishWith() moves m_response out.
    m_response.metrics = metrics;
}

// Needs the easy handle from a successful prepare(), and can be called only once because it moves
// the response out. The order of the branches is the order of trust: what a callback decided
// explains more than the write error or abort it caused in libcurl. The response goes along even
// with an error.
HttpResult CurlTransfer::finish(CURLcode code)
{
    fillResponseUrl();
    fillMetrics();
    HttpResult result;
    if (m_stoppedAtHead) {
        m_response.stoppedAtHead = true;
    } else if (m_callbackError) {
        result.error = m_callbackError;
        result.error->curlCode = code;
    } else if (m_errorBodyFull && code == CURLE_WRITE_ERROR) {
        // The error page was cut at its cap on purpose.
    } else if (code == CURLE_OK && !m_headDone) {
        // The connection closed in the middle of the response head.
        HttpError error = HttpError::make(UrlErrorCode::networkConnectionLost);
        result.error = error;
    } else if (code != CURLE_OK) {
        long osErrno = 0;
        // The system's errno lets the mapping tell apart failures that share one libcurl code.
        curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &osErrno);
        qint64 urlCode = urlErrorCodeForCurl(code, static_cast<int>(osErrno));
        long redirects = 0;
        curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_COUNT, &redirects);
        // The scheme of the first address was checked before starting, so without a
        // redirect this can only be a reply in no known protocol.
        if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects == 0 && !m_request.followRedirects)
            urlCode = UrlErrorCode::badServerResponse;
        HttpError error = HttpError::make(urlCode);
        error.curlCode = code;
        result.error = error;
    }
    result.response = std::move(m_response);
    return result;
}

// Also works when prepare() failed and there is no easy handle, since both helpers below check for
// it.
HttpResult CurlTransfer::finishWith(HttpError error)
{
    fillResponseUrl();
    fillMetrics();
    HttpResult result;
    result.error = std::move(error);
    result.response = std::move(m_response);
    return result;
}
