#pragma once

#include "fakes/ByteSource.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fakes {

// A request as the fake saw it, before routing.
struct RecordedRequest
{
    std::string method;
    std::string path;
    httplib::Headers headers;
    httplib::Params params;
    std::string remoteAddress;
    int remotePort = 0;

    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
};

// An answer the fake gives instead of routing, to the next requests whose path
// begins with `pathPrefix` (all requests when empty).
struct StatusFault
{
    int status = 503;
    std::string retryAfter;  // "Retry-After" value, none when empty
    std::string pathPrefix;
    std::string body = R"({"error":{"code":503,"message":"Falha injetada."}})";
};

// Faults applied to bodies sent with FakeHttpServer::sendBody.
struct BodyFaults
{
    std::int64_t cutAfterBytes = -1;   // close the connection after this many bytes
    std::int64_t stallAfterBytes = -1; // stop sending, connection open, until released
    std::int64_t bytesPerSecond = 0;   // cap of one response (one connection), 0: none
};

// Certificate and key files of an https fake (see TestCertificates.h).
struct FakeTls
{
    std::string certFile;
    std::string keyFile;
};

// A loopback HTTP/1.1 server (https with FakeTls) on a free port with a request log, a connection
// counter and fault injection. Protocol fakes (Google OAuth, Drive, later upload and
// share-link hosts) install their routes on one of these.
class FakeHttpServer
{
public:
    explicit FakeHttpServer(std::optional<FakeTls> tls = std::nullopt);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    // Binds 127.0.0.1 (or `host`) on a free port and serves on a thread of its own.
    bool start(const std::string &host = "127.0.0.1");
    void stop();

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" (https with TLS)
    std::string baseUrl() const;
    httplib::Server &server() { return *m_server; }

    // Fault injection.
    void queueStatuses(const std::vector<int> &statuses, const std::string &retryAfter = {},
                       const std::string &pathPrefix = {});
    void queueFault(StatusFault fault);
    void setLatency(std::chrono::milliseconds latency);
    // Body faults for the next `times` bodies (-1: until changed).
    void setBodyFaults(BodyFaults faults, int times = -1);
    // Lets stalled bodies end (their connections are then closed).
    void releaseStalls();

    // Sends `length` bytes of `source` from `offset` as the body of `response`,
    // honouring the body faults.
    void sendBody(httplib::Response &response, std::shared_ptr<const ByteSource> source,
                  std::int64_t offset, std::int64_t length, const std::string &contentType);

    // Handlers that call waitAtGate() block until openGate() (or stop()).
    void waitAtGate();
    int waitingAtGate() const;
    int mostWaitingAtGate() const;
    void openGate();

    // Counters.
    int connectionsOpened() const; // distinct client connections seen
    int requestCount() const;
    std::vector<RecordedRequest> requests() const;
    int bodiesStalled() const;     // bodies now held by a stall fault

    // Sleeps up to `duration`, ending early when the server stops. Returns false
    // when it stopped.
    bool pause(std::chrono::milliseconds duration);

private:
    httplib::Server::HandlerResponse beforeRouting(const httplib::Request &request, httplib::Response &response);
    BodyFaults takeBodyFaults();
    void waitForStallRelease();

    std::unique_ptr<httplib::Server> m_server;
    bool m_tls = false;
    std::thread m_thread;
    int m_port = 0;
    std::string m_host;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_stallsReleased = false;
    bool m_gateOpen = false;
    int m_waitingAtGate = 0;
    int m_mostWaitingAtGate = 0;
    int m_stalled = 0;
    std::deque<StatusFault> m_statusFaults;
    std::chrono::milliseconds m_latency{0};
    BodyFaults m_bodyFaults;
    int m_bodyFaultUses = 0;
    std::set<std::pair<std::string, int>> m_connections;
    std::vector<RecordedRequest> m_requests;
};

}
