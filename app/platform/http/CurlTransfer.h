#pragma once

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"
#include "platform/http/HttpSession.h"

#include <curl/curl.h>

#include <cstdint>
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

    // The result once libcurl reported the end of the transfer with `code`.
    HttpResult finish(CURLcode code);
    // The result of a request that ends without (or before) libcurl finishing it.
    HttpResult finishWith(HttpError error);

    HttpSession::RequestId id() const { return m_id; }
    CURL *easy() const { return m_easy; }
    HttpSession::Completion takeCompletion() { return std::move(m_completion); }

private:
    static size_t onHeader(char *buffer, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static size_t onRead(char *buffer, size_t size, size_t count, void *self);
    static int onSeek(void *self, curl_off_t offset, int origin);
    static int onTransferInfo(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent);
    static curl_socket_t onOpenSocket(void *self, curlsocktype purpose, curl_sockaddr *address);

    std::optional<HttpError> openBody();
    void headEnded();
    void fillResponseUrl();

    HttpSession::RequestId m_id;
    HttpRequest m_request;
    HttpSession::Completion m_completion;
    CURL *m_easy = nullptr;
    curl_slist *m_headerList = nullptr;

    HttpResponse m_response;
    int m_headStatus = 0;
    HttpHeaders m_headHeaders;
    bool m_headDone = false;
    bool m_bodyToSink = false;
    bool m_stoppedAtHead = false;
    std::optional<HttpError> m_callbackError;

    int m_bodyFd = -1;
    std::int64_t m_bodyOffset = 0;
    std::int64_t m_bodyLength = 0;
    std::int64_t m_bodyPosition = 0;
    std::int64_t m_lastReportedSent = -1;
};
