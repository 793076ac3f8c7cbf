#include "fakes/FakeHttpServer.h"

#include "fakes/RangedBody.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace fakes {

namespace {

// The body faults that the rules chose for the request this thread is answering.
// httplib runs the pre-routing step, the route and the body's provider of one
// request on one thread, and the next request on it passes the pre-routing step
// first, so the value never leaks from one request into another.
thread_local std::optional<BodyFaults> t_routedBodyFaults;

constexpr std::size_t kChunk = 256 * 1024;

// The port and address of a socket's own or its peer's end; port 0 when it has none.
std::pair<int, std::string> endpoint(int fd, bool peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length)
                            : ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    char text[INET6_ADDRSTRLEN] = {};
    if (result != 0)
        return {0, {}};
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return {ntohs(v4.sin_port), text};
    }
    if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return {ntohs(v6.sin6_port), text};
    }
    return {0, {}};
}

// httplib keeps an idle keep-alive connection until its time-out (30 s here) even
// after stop(), and stop() waits for it: a client that still holds a connection
// would hold every test for that long. Shutting down the server's ends of its
// connections (sockets bound to its address and port, with a peer) wakes those
// waits at once; httplib still closes the sockets itself.
void shutDownAcceptedConnections(const std::string &host, int port)
{
    in6_addr scratch;
    const bool numericHost = ::inet_pton(AF_INET, host.c_str(), &scratch) == 1
                             || ::inet_pton(AF_INET6, host.c_str(), &scratch) == 1;
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder)
        return;
    while (const dirent *entry = ::readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == ::dirfd(folder))
            continue;
        const auto [localPort, localAddress] = endpoint(fd, false);
        if (localPort != port || (numericHost && localAddress != host))
            continue;
        if (endpoint(fd, true).first != 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    ::closedir(folder);
}

// The socket of this process whose local port and peer are these, or -1.
int connectionSocket(int localPort, const std::string &peerAddress, int peerPort)
{
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder)
        return -1;
    int found = -1;
    while (const dirent *entry = ::readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == ::dirfd(folder))
            continue;
        if (endpoint(fd, false).first != localPort)
            continue;
        const auto [port, address] = endpoint(fd, true);
        if (port == peerPort && address == peerAddress) {
            found = fd;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

bool requestHasBody(const httplib::Request &request)
{
    return request.has_header("Content-Length") || request.has_header("Transfer-Encoding");
}

std::string injectedErrorBody(int status)
{
    return R"({"error":{"code":)" + std::to_string(status) + R"(,"message":"Falha injetada."}})";
}

}

bool RequestMatch::matches(const httplib::Request &request) const
{
    if (!method.empty() && request.method != method)
        return false;
    if (request.path.rfind(pathPrefix, 0) != 0)
        return false;
    for (const auto &[name, value] : query) {
        const auto [first, end] = request.params.equal_range(name);
        if (std::none_of(first, end, [&](const auto &param) { return param.second == value; }))
            return false;
    }
    return !rangeStart || fakes::rangeStart(request.get_header_value("Range")) == rangeStart;
}

// httplib::Headers compares names case-insensitively already.
std::string RecordedRequest::header(const std::string &name) const
{
    const auto [first, end] = headers.equal_range(name);
    return first == end ? std::string() : first->second;
}

bool RecordedRequest::hasHeader(const std::string &name) const
{
    return headers.count(name) > 0;
}

FakeHttpServer::FakeHttpServer(std::optional<FakeTls> tls)
    : m_tls(tls.has_value())
{
    if (tls)
        m_server = std::make_unique<httplib::SSLServer>(tls->certFile.c_str(), tls->keyFile.c_str());
    else
        m_server = std::make_unique<httplib::Server>();
    // One thread per open connection: tests open dozens at once.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(96); };
    m_server->set_keep_alive_max_count(100000);
    m_server->set_keep_alive_timeout(30);
    m_gates[{}] = std::make_unique<RequestGate>();
    m_server->set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &response) {
        return beforeRouting(request, response);
    });
}

FakeHttpServer::~FakeHttpServer()
{
    stop();
}

bool FakeHttpServer::start(const std::string &host)
{
    m_host = host;
    if (!m_server->is_valid())
        return false;
    m_port = m_server->bind_to_any_port(host);
    if (m_port <= 0)
        return false;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() before the loop runs would be lost and the thread never end.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void FakeHttpServer::stop()
{
    std::vector<RequestGate *> gates;
    {
        std::lock_guard lock(m_mutex);
        // Once only: the port may already serve another server of this process.
        if (m_stopping)
            return;
        m_stopping = true;
        for (const auto &[name, gate] : m_gates)
            gates.push_back(gate.get());
    }
    m_wake.notify_all();
    for (RequestGate *gate : gates)
        gate->shutDown();
    m_server->stop();
    if (m_port > 0)
        shutDownAcceptedConnections(m_host, m_port);
    if (m_thread.joinable())
        m_thread.join();
}

std::string FakeHttpServer::baseUrl() const
{
    const std::string host = m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
    return (m_tls ? "https://" : "http://") + host + ":" + std::to_string(m_port);
}

int FakeHttpServer::addFault(FaultRule rule)
{
    std::lock_guard lock(m_mutex);
    m_rules.push_back({std::move(rule)});
    return static_cast<int>(m_rules.size()) - 1;
}

void FakeHttpServer::addStatusSequence(const RequestMatch &match, const std::vector<int> &statuses,
                                       const std::string &retryAfter)
{
    for (int status : statuses) {
        FaultRule rule;
        rule.match = match;
        rule.action.status = status;
        rule.action.retryAfter = retryAfter;
        addFault(std::move(rule));
    }
}

int FakeHttpServer::faultHits(int id) const
{
    std::lock_guard lock(m_mutex);
    return id >= 0 && id < static_cast<int>(m_rules.size()) ? m_rules[static_cast<std::size_t>(id)].hits : 0;
}

void FakeHttpServer::clearFaults()
{
    std::lock_guard lock(m_mutex);
    // Ids stay valid: a cleared rule only stops hitting.
    for (ActiveRule &active : m_rules)
        active.rule.times = active.hits;
}

void FakeHttpServer::queueStatuses(const std::vector<int> &statuses, const std::string &retryAfter,
                                   const std::string &pathPrefix)
{
    for (int status : statuses) {
        StatusFault fault;
        fault.status = status;
        fault.retryAfter = retryAfter;
        fault.pathPrefix = pathPrefix;
        fault.body = injectedErrorBody(status);
        queueFault(std::move(fault));
    }
}

void FakeHttpServer::queueFault(StatusFault fault)
{
    FaultRule rule;
    rule.match.pathPrefix = fault.pathPrefix;
    rule.action.status = fault.status;
    rule.action.retryAfter = fault.retryAfter;
    rule.action.body = fault.body;
    addFault(std::move(rule));
}

FaultAction FakeHttpServer::applyRules(const httplib::Request &request)
{
    FaultAction verdict;
    bool answerChanged = false;
    for (ActiveRule &active : m_rules) {
        const FaultRule &rule = active.rule;
        if ((rule.times >= 0 && active.hits >= rule.times) || !rule.match.matches(request))
            continue;
        if (++active.seen <= rule.skip)
            continue;
        if (rule.action.changesAnswer()) {
            if (answerChanged)
                continue;
            answerChanged = true;
            verdict.status = rule.action.status;
            verdict.retryAfter = rule.action.retryAfter;
            verdict.body = rule.action.body;
            verdict.bodyFaults = rule.action.bodyFaults;
        }
        verdict.latency += rule.action.latency;
        if (!rule.action.gate.empty())
            verdict.gate = rule.action.gate;
        ++active.hits;
    }
    return verdict;
}

void FakeHttpServer::setLatency(std::chrono::milliseconds latency)
{
    std::lock_guard lock(m_mutex);
    m_latency = latency;
}

void FakeHttpServer::setBodyFaults(BodyFaults faults, int times)
{
    std::lock_guard lock(m_mutex);
    m_bodyFaults = faults;
    m_bodyFaultUses = times;
}

void FakeHttpServer::releaseStalls()
{
    {
        std::lock_guard lock(m_mutex);
        m_stallsReleased = true;
    }
    m_wake.notify_all();
}

void FakeHttpServer::armStalls()
{
    std::lock_guard lock(m_mutex);
    m_stallsReleased = false;
}

BodyFaults FakeHttpServer::takeBodyFaults()
{
    std::lock_guard lock(m_mutex);
    if (m_bodyFaultUses == 0)
        return {};
    if (m_bodyFaultUses > 0)
        --m_bodyFaultUses;
    return m_bodyFaults;
}

void FakeHttpServer::dropConnection(const httplib::Request &request)
{
    const int fd = connectionSocket(request.local_port, request.remote_addr, request.remote_port);
    if (fd < 0)
        return;
    // A status line first, the rest of the head never: a client that received no
    // whole line on a reused connection takes it for a stale one and sends the
    // request again by itself (libcurl does), which would hide the failure.
    static const char partial[] = "HTTP/1.1 200 OK\r\n";
    [[maybe_unused]] const auto sent = ::send(fd, partial, sizeof partial - 1, MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_RDWR);
}

bool FakeHttpServer::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, duration, [this] { return m_stopping; });
}

void FakeHttpServer::waitForStallRelease()
{
    std::unique_lock lock(m_mutex);
    ++m_stalled;
    m_wake.wait(lock, [this] { return m_stopping || m_stallsReleased; });
    --m_stalled;
}

int FakeHttpServer::bodiesStalled() const
{
    std::lock_guard lock(m_mutex);
    return m_stalled;
}

bool FakeHttpServer::hasRoutedBodyFaults()
{
    return t_routedBodyFaults.has_value();
}

void FakeHttpServer::sendBody(httplib::Response &response, std::shared_ptr<const ByteSource> source,
                              std::int64_t offset, std::int64_t length, const std::string &contentType)
{
    const BodyFaults faults = t_routedBodyFaults ? *t_routedBodyFaults : takeBodyFaults();
    t_routedBodyFaults.reset();
    const auto started = std::make_shared<std::chrono::steady_clock::time_point>();
    // One buffer per response: benchmarks run the client against this server, which
    // must not be the slower side.
    const auto buffer = std::make_shared<std::vector<char>>(static_cast<std::size_t>(std::min<std::int64_t>(length, kChunk)));
    response.set_content_provider(
        static_cast<std::size_t>(length), contentType,
        [this, source, offset, faults, started, buffer](std::size_t sent, std::size_t wanted, httplib::DataSink &sink) {
            if (sent == 0)
                *started = std::chrono::steady_clock::now();
            auto chunk = static_cast<std::int64_t>(std::min<std::size_t>(wanted, kChunk));
            const auto position = static_cast<std::int64_t>(sent);
            for (std::int64_t limit : {faults.cutAfterBytes, faults.stallAfterBytes}) {
                if (limit >= 0)
                    chunk = std::min(chunk, limit - position);
            }
            if (chunk <= 0) {
                if (faults.stallAfterBytes >= 0 && position >= faults.stallAfterBytes)
                    waitForStallRelease();
                return false; // ends the connection
            }
            if (faults.bytesPerSecond > 0) {
                chunk = std::min<std::int64_t>(chunk, std::max<std::int64_t>(1, faults.bytesPerSecond / 20));
                const auto due = *started + std::chrono::microseconds((position + chunk) * 1000000 / faults.bytesPerSecond);
                const auto now = std::chrono::steady_clock::now();
                if (due > now && !pause(std::chrono::duration_cast<std::chrono::milliseconds>(due - now)))
                    return false;
            }
            source->read(offset + position, buffer->data(), static_cast<std::size_t>(chunk));
            if (!sink.write(buffer->data(), static_cast<std::size_t>(chunk)))
                return false;
            m_bodyBytesSent.fetch_add(chunk);
            return true;
        });
}

RequestGate &FakeHttpServer::gate(const std::string &name)
{
    std::lock_guard lock(m_mutex);
    auto &gate = m_gates[name];
    if (!gate) {
        gate = std::make_unique<RequestGate>();
        if (m_stopping)
            gate->shutDown();
    }
    return *gate;
}

void FakeHttpServer::waitAtGate()
{
    gate({}).pass();
}

const RequestGate &FakeHttpServer::testRouteGate() const
{
    std::lock_guard lock(m_mutex);
    return *m_gates.at({});
}

int FakeHttpServer::waitingAtGate() const
{
    return testRouteGate().waiting();
}

int FakeHttpServer::mostWaitingAtGate() const
{
    return testRouteGate().mostWaiting();
}

void FakeHttpServer::openGate()
{
    gate({}).open();
}

int FakeHttpServer::connectionsOpened() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

int FakeHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

std::vector<RecordedRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

httplib::Server::HandlerResponse FakeHttpServer::beforeRouting(const httplib::Request &request,
                                                               httplib::Response &response)
{
    // Each route answers Range itself (as the real servers do); httplib must not
    // apply the header a second time. The request object is not const in httplib.
    const_cast<httplib::Request &>(request).ranges.clear();

    std::chrono::milliseconds latency;
    FaultAction verdict;
    {
        std::lock_guard lock(m_mutex);
        m_connections.emplace(request.remote_addr, request.remote_port);
        m_requests.push_back({request.method, request.path, request.target, request.headers, request.params,
                              request.remote_addr, request.remote_port});
        verdict = applyRules(request);
        latency = m_latency + verdict.latency;
    }
    t_routedBodyFaults.reset();
    if (verdict.bodyFaults.any())
        t_routedBodyFaults = verdict.bodyFaults;
    if (latency.count() > 0)
        pause(latency);
    if (!verdict.gate.empty())
        gate(verdict.gate).pass();
    if (verdict.status == 0)
        return httplib::Server::HandlerResponse::Unhandled;
    response.status = verdict.status;
    // Answered before httplib read the request's body: the connection cannot carry
    // another request, or the unread body would be parsed as the next one.
    if (requestHasBody(request))
        response.set_header("Connection", "close");
    if (!verdict.retryAfter.empty())
        response.set_header("Retry-After", verdict.retryAfter);
    response.set_content(verdict.body.empty() ? injectedErrorBody(verdict.status) : verdict.body,
                         "application/json; charset=UTF-8");
    return httplib::Server::HandlerResponse::Handled;
}

}
