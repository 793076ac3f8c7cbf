#pragma once

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"
#include "platform/http/HttpSession.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// One request on its way through a session's multi handle: the easy handle, its
// header list and body source, and what the libcurl callbacks have gathered. Lives
// on the network thread only (internal to HttpSession).
class CurlTransfer
{
public:
    CurlTransfer(HttpSession::RequestId id, HttpRequest request, HttpSession::Completion completion);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer &) = delete;
    CurlTransfer &operator=(const CurlTransfer &) = delete;

    // Checks the request and prepares the easy handle; an error means it must not
    // start.
    std::optional<HttpError> prepare(const HttpSessionConfig &config);

    // The longest the request may take, waits for connectivity included.
    std::chrono::milliseconds totalTimeout(const HttpSessionConfig &config) const
    {
        return m_request.totalTimeout.value_or(config.totalTimeout);
    }

    // Lets a request that its sink paused go on (network thread only).
    void resume();

    // Whether the body began flowing to the sink, so that the request must wait for
    // the sink to store it before completing.
    bool bodyWentToSink() const { return m_sinkBound; }
    // Asks the sink to report when every accepted byte is stored; `stored` gets
    // the errno of a failed store or 0, on any thread.
    void whenBodyStored(std::function<void(int)> stored);
    // The sink's report: a failed store becomes the request's error unless it
    // already has one.
    void bodyStored(int posixErrno);
    // libcurl ended the transfer with `code`: a body shorter than the session
    // rule's window is judged now, and handed on when it passes.
    void transferEnded(CURLcode code);

    // The result once libcurl reported the end of the transfer with `code`.
    HttpResult finish(CURLcode code);
    // The result of a request that ends without (or before) libcurl finishing it.
    HttpResult finishWith(HttpError error);

    HttpSession::RequestId id() const { return m_id; }
    CURL *easy() const { return m_easy; }
    HttpSession::Completion takeCompletion() { return std::move(m_completion); }
    // Set when the session binds the sink: how the sink reaches the session to
    // resume this request.
    void setResumer(std::function<void()> resumer) { m_resumer = std::move(resumer); }

private:
    static size_t onHeader(char *buffer, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static size_t onRead(char *buffer, size_t size, size_t count, void *self);
    static int onSeek(void *self, curl_off_t offset, int origin);
    static int onTransferInfo(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent);
    static curl_socket_t onOpenSocket(void *self, curlsocktype purpose, curl_sockaddr *address);

    std::optional<HttpError> openBody();
    void headEnded();
    std::optional<HttpHeadRejection> checkExpectedRange() const;
    size_t deliverBody(const char *data, size_t length);
    bool releaseBodyStart();
    void refuseByCaller(PlatformError error);
    size_t takeBody(const char *data, size_t length);
    size_t keepInMemory(const char *data, size_t length);
    bool isLastPieceOfKnownLength() const;
    void fillResponseUrl();
    void fillMetrics();

    HttpSession::RequestId m_id;
    HttpRequest m_request;
    // The session's rule for every final head (HttpSessionConfig::responseHeadCheck).
    std::function<HttpHeadJudgement(const QUrl &, const HttpResponseHead &)> m_sessionHeadCheck;
    // Set while the body's first bytes wait for the rule's judgement in m_bodyStart.
    HttpHeadJudgement::BodyStartRule m_bodyStartRule;
    QByteArray m_bodyStart;
    bool m_transferEnded = false;
    HttpSession::Completion m_completion;
    CURL *m_easy = nullptr;
    curl_slist *m_headerList = nullptr;
    curl_slist *m_connectToList = nullptr;

    HttpResponse m_response;
    int m_headStatus = 0;
    HttpHeaders m_headHeaders;
    bool m_headDone = false;
    bool m_bodyToSink = false;
    bool m_stoppedAtHead = false;
    bool m_errorBodyFull = false;
    std::optional<HttpError> m_callbackError;

    std::function<void()> m_resumer;
    bool m_sinkBound = false;
    bool m_paused = false;
    std::chrono::steady_clock::time_point m_pausedAt;
    std::chrono::steady_clock::time_point m_transferEndedAt;
    HttpMetrics m_metrics;

    int m_bodyFd = -1;
    std::int64_t m_bodyOffset = 0;
    std::int64_t m_bodyLength = 0;
    std::int64_t m_bodyPosition = 0;
    bool m_fileBodyAllowed = false; // beforeFileBody answered true
    std::int64_t m_lastReportedSent = -1;
};
