#pragma once

#include "fakes/ByteSource.h"
#include "fakes/RequestGate.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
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
    std::string path;     // decoded
    std::string target;   // path and query as sent, still encoded, parameters in their order
    httplib::Headers headers;
    httplib::Params params;
    std::string remoteAddress;
    int remotePort = 0;

    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
};

// Faults applied to a body sent with FakeHttpServer::sendBody.
struct BodyFaults
{
    std::int64_t cutAfterBytes = -1;   // close the connection after this many bytes
    std::int64_t stallAfterBytes = -1; // stop sending, connection open, until released
    std::int64_t bytesPerSecond = 0;   // cap of one response (one connection), 0: none

    bool any() const { return cutAfterBytes >= 0 || stallAfterBytes >= 0 || bytesPerSecond > 0; }
};

// Which requests a fault rule aims at. Every field that is set must match.
struct RequestMatch
{
    std::string method;                                      // "GET", "POST"...; empty: any
    std::string pathPrefix;                                  // empty: any path
    std::vector<std::pair<std::string, std::string>> query;  // each parameter with this value ("alt", "media")
    std::optional<std::int64_t> rangeStart;                  // "Range: bytes=<start>-..." asks from this byte

    bool matches(const httplib::Request &request) const;
};

// What a rule does to a request it hits. A status answers before any route runs;
// body faults apply to the body the route sends; latency is waited first, then the
// gate, if named, is passed (so a test can act while the request is held).
struct FaultAction
{
    int status = 0;                       // 0: the route answers
    std::string retryAfter;               // "Retry-After" of a status answer
    std::string body;                     // of a status answer; empty: {"error":{"code":..,"message":..}}
    BodyFaults bodyFaults;
    std::chrono::milliseconds latency{0};
    std::string gate; // the named gate (see gate()) the request waits at before any answer

    bool changesAnswer() const { return status != 0 || bodyFaults.any(); }
};

// A fault aimed at the requests that `match`: it lets the first `skip` of them
// through, then hits the next `times` (-1: all later ones). Rules are looked at in
// the order they were added and each counts the requests it matches. A rule that
// changes the answer (status or body faults) hits a request only when no earlier
// rule changed that request's answer, so rules with one match form a sequence;
// latency-only rules hit every request they aim at, beside any other rule.
struct FaultRule
{
    RequestMatch match;
    int skip = 0;
    int times = 1;
    FaultAction action;
};

// A status for the next request whose path begins with `pathPrefix` (any when
// empty): the short form of a one-time rule, for queueFault.
struct StatusFault
{
    int status = 503;
    std::string retryAfter;  // "Retry-After" value, none when empty
    std::string pathPrefix;
    std::string body = R"({"error":{"code":503,"message":"Falha injetada."}})";
};

// Certificate and key files of an https fake (see TestCertificates.h).
struct FakeTls
{
    std::string certFile;
    std::string keyFile;
};

// A loopback HTTP/1.1 server (https with FakeTls) on a free port with a request log,
// a connection counter, gates, and fault injection aimed by method, path, query and
// range. Protocol fakes (Google OAuth, Drive, the byte host, later upload and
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

    // Fault injection aimed at chosen requests. Returns the rule's id.
    int addFault(FaultRule rule);
    // One rule per status, hitting the next matching requests in this order.
    void addStatusSequence(const RequestMatch &match, const std::vector<int> &statuses,
                           const std::string &retryAfter = {});
    // Requests the rule has hit so far.
    int faultHits(int id) const;
    void clearFaults();

    // Short forms: statuses for the next requests under a path prefix, a latency for
    // every request, body faults for the next bodies.
    void queueStatuses(const std::vector<int> &statuses, const std::string &retryAfter = {},
                       const std::string &pathPrefix = {});
    void queueFault(StatusFault fault);
    void setLatency(std::chrono::milliseconds latency);
    // Body faults for the next `times` bodies (-1: until changed) that no rule aims at.
    void setBodyFaults(BodyFaults faults, int times = -1);
    // Lets stalled bodies end (their connections are then closed).
    void releaseStalls();
    // Stall faults hold bodies again after releaseStalls() (call it once no body
    // is stalled any more).
    void armStalls();

    // Whether a rule with body faults hit the request being answered (called from
    // its handler): a route that sends small bodies in one piece can then send
    // them through sendBody, so that the faults reach them too.
    static bool hasRoutedBodyFaults();
    // Sends `length` bytes of `source` from `offset` as the body of `response`,
    // honouring the body faults of the request being answered.
    void sendBody(httplib::Response &response, std::shared_ptr<const ByteSource> source,
                  std::int64_t offset, std::int64_t length, const std::string &contentType);

    // Named gates where handlers wait (see RequestGate); each starts closed, and
    // stop() lets every waiter go.
    RequestGate &gate(const std::string &name);
    // The unnamed gate of the test routes: waitAtGate() blocks until openGate().
    void waitAtGate();
    int waitingAtGate() const;
    int mostWaitingAtGate() const;
    void openGate();

    // Counters.
    int connectionsOpened() const; // distinct client connections seen
    int requestCount() const;
    std::vector<RecordedRequest> requests() const;
    int bodiesStalled() const;     // bodies now held by a stall fault
    // Body bytes handed to the connections by sendBody, over all responses (what a
    // client may have received; bytes a client never read count too).
    std::int64_t bodyBytesSent() const { return m_bodyBytesSent.load(); }

    // Ends the connection that carries `request` at once, without a complete answer
    // (what a client sees when a server or the network fails mid-exchange): only a
    // status line goes out, never the end of the head. A route that calls it should return
    // without writing anything.
    static void dropConnection(const httplib::Request &request);

    // Sleeps up to `duration`, ending early when the server stops. Returns false
    // when it stopped.
    bool pause(std::chrono::milliseconds duration);

private:
    httplib::Server::HandlerResponse beforeRouting(const httplib::Request &request, httplib::Response &response);
    BodyFaults takeBodyFaults();
    const RequestGate &testRouteGate() const;
    void waitForStallRelease();
    // The rules' verdict on one request; counts their hits.
    FaultAction applyRules(const httplib::Request &request);

    std::unique_ptr<httplib::Server> m_server;
    bool m_tls = false;
    std::thread m_thread;
    int m_port = 0;
    std::string m_host;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_stallsReleased = false;
    int m_stalled = 0;
    struct ActiveRule
    {
        FaultRule rule;
        int seen = 0;
        int hits = 0;
    };
    std::vector<ActiveRule> m_rules;
    std::map<std::string, std::unique_ptr<RequestGate>> m_gates;
    std::chrono::milliseconds m_latency{0};
    BodyFaults m_bodyFaults;
    int m_bodyFaultUses = 0;
    std::set<std::pair<std::string, int>> m_connections;
    std::vector<RecordedRequest> m_requests;
    std::atomic<std::int64_t> m_bodyBytesSent{0};
};

}
