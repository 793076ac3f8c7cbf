#include "fakes/FakeHttpServer.h"

#include <algorithm>
#include <optional>

namespace fakes {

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
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string FakeHttpServer::baseUrl() const
{
    const std::string host = m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
    return (m_tls ? "https://" : "http://") + host + ":" + std::to_string(m_port);
}

void FakeHttpServer::queueStatuses(const std::vector<int> &statuses, const std::string &retryAfter,
                                   const std::string &pathPrefix)
{
    for (int status : statuses) {
        StatusFault fault;
        fault.status = status;
        fault.retryAfter = retryAfter;
        fault.pathPrefix = pathPrefix;
        fault.body = R"({"error":{"code":)" + std::to_string(status) + R"(,"message":"Falha injetada."}})";
        queueFault(std::move(fault));
    }
}

void FakeHttpServer::queueFault(StatusFault fault)
{
    std::lock_guard lock(m_mutex);
    m_statusFaults.push_back(std::move(fault));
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

BodyFaults FakeHttpServer::takeBodyFaults()
{
    std::lock_guard lock(m_mutex);
    if (m_bodyFaultUses == 0)
        return {};
    if (m_bodyFaultUses > 0)
        --m_bodyFaultUses;
    return m_bodyFaults;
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

void FakeHttpServer::sendBody(httplib::Response &response, std::shared_ptr<const ByteSource> source,
                              std::int64_t offset, std::int64_t length, const std::string &contentType)
{
    const BodyFaults faults = takeBodyFaults();
    const auto started = std::make_shared<std::chrono::steady_clock::time_point>();
    response.set_content_provider(
        static_cast<std::size_t>(length), contentType,
        [this, source, offset, faults, started](std::size_t sent, std::size_t wanted, httplib::DataSink &sink) {
            if (sent == 0)
                *started = std::chrono::steady_clock::now();
            auto chunk = static_cast<std::int64_t>(std::min<std::size_t>(wanted, 256 * 1024));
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
            std::string buffer(static_cast<std::size_t>(chunk), '\0');
            source->read(offset + position, buffer.data(), buffer.size());
            return sink.write(buffer.data(), buffer.size());
        });
}

void FakeHttpServer::waitAtGate()
{
    std::unique_lock lock(m_mutex);
    ++m_waitingAtGate;
    m_mostWaitingAtGate = std::max(m_mostWaitingAtGate, m_waitingAtGate);
    m_wake.notify_all();
    m_wake.wait(lock, [this] { return m_stopping || m_gateOpen; });
    --m_waitingAtGate;
}

int FakeHttpServer::waitingAtGate() const
{
    std::lock_guard lock(m_mutex);
    return m_waitingAtGate;
}

int FakeHttpServer::mostWaitingAtGate() const
{
    std::lock_guard lock(m_mutex);
    return m_mostWaitingAtGate;
}

void FakeHttpServer::openGate()
{
    {
        std::lock_guard lock(m_mutex);
        m_gateOpen = true;
    }
    m_wake.notify_all();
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
    std::optional<StatusFault> fault;
    {
        std::lock_guard lock(m_mutex);
        m_connections.emplace(request.remote_addr, request.remote_port);
        m_requests.push_back({request.method, request.path, request.headers, request.params,
                              request.remote_addr, request.remote_port});
        latency = m_latency;
        auto it = std::find_if(m_statusFaults.begin(), m_statusFaults.end(), [&](const StatusFault &candidate) {
            return request.path.rfind(candidate.pathPrefix, 0) == 0;
        });
        if (it != m_statusFaults.end()) {
            fault = *it;
            m_statusFaults.erase(it);
        }
    }
    if (latency.count() > 0)
        pause(latency);
    if (!fault)
        return httplib::Server::HandlerResponse::Unhandled;
    response.status = fault->status;
    if (!fault->retryAfter.empty())
        response.set_header("Retry-After", fault->retryAfter);
    response.set_content(fault->body, "application/json; charset=UTF-8");
    return httplib::Server::HandlerResponse::Handled;
}

}
