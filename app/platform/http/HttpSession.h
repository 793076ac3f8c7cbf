#pragma once

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// Limits shared by every request of one session. The defaults are those of an
// ordinary API client; the download engine makes its own sessions with 24
// connections per host, a 300 s idle time-out and a 48 h total.
class ConnectivityGate;

struct HttpSessionConfig
{
    QString name = QStringLiteral("http");
    // Connections open at once to one host (host and port). Requests beyond it wait
    // for a free connection. 0 means no limit.
    int maxConnectionsPerHost = 6;
    // Longest silence before a request fails with timedOut (also bounds connecting).
    // libcurl measures speed over a few seconds, so it fires a few seconds late.
    std::chrono::seconds idleTimeout{60};
    // Longest duration of a whole request.
    std::chrono::milliseconds totalTimeout{std::chrono::hours(24 * 7)};
    // Several requests on one HTTP/2 connection. Off, every request has a connection
    // of its own, which is what parallel ranges against per-connection throttling want.
    bool multiplex = false;
    // Certificate authorities to trust instead of the system's (a PEM file), for a
    // test CA. Verification of the peer and host name is never switched off.
    QString caFile;
    // Requests started while the network is down wait for it (within their total
    // time-out) instead of failing at once. The gate is `connectivity`, or the
    // shared one that the network monitor keeps when none is given.
    bool waitsForConnectivity = false;
    std::shared_ptr<ConnectivityGate> connectivity;
    // A rule every final response head of this session passes first, before the
    // range check and the request's own head callback: given the address the
    // request asked for and the head, an error refuses the request at its head
    // with that error (HttpHeadRejection::byCaller), so no body byte is read; a
    // successful head may also be left to its body's first bytes
    // (HttpHeadJudgement). On the network thread; it must be quick and must not
    // wait.
    std::function<HttpHeadJudgement(const QUrl &requested, const HttpResponseHead &head)> responseHeadCheck;
};

// One libcurl multi handle on a network thread of its own: a pool of connections
// (reused between requests), the connection cap and the time-outs of the config.
// Every member is thread-safe. Callbacks of a request (head, progress, sink,
// completion) run on the network thread and must not block or wait for the session.
// A request whose body goes to a sink completes only once the sink has stored it
// all (HttpBodySink::whenBodyStored); a sink may pause its request meanwhile, and
// the session resumes it when the sink asks, without holding up the others.
class HttpSession
{
public:
    using RequestId = std::uint64_t;
    using Completion = std::function<void(HttpResult)>;

    explicit HttpSession(HttpSessionConfig config = {});
    ~HttpSession(); // cancels what is still running and stops the network thread
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    // The process-wide session for API calls (Drive, OAuth, share links).
    static HttpSession &shared();

    const HttpSessionConfig &config() const;

    // Starts a request; `completion` runs exactly once, on the network thread (also
    // when the request is refused before it starts, or cancelled).
    RequestId start(HttpRequest request, Completion completion);
    // Ends a running request at once; its completion gets a cancelled error (after
    // its sink stored what it had taken). An id that already finished is ignored.
    void cancel(RequestId id);

    // Waits on the calling (worker) thread. A stop request aborts the request in
    // flight. Must not be called on the network thread.
    HttpResult perform(HttpRequest request, std::stop_token stop = {});
    // Awaitable from a coroutine on a thread with an event loop (the main thread);
    // the coroutine resumes on that thread.
    QCoro::Task<HttpResult> send(HttpRequest request, std::stop_token stop = {});

    class Impl;

private:
    std::shared_ptr<Impl> d;
};
