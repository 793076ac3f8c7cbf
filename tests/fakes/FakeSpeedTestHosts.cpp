/*
 * Serves three test endpoints from one https server: an account query, a small text file and a
 * large download. The routes are told apart by path alone, although connectTo() maps three host
 * names to the server. Each handler copies its settings under the mutex, waits out the configured
 * delay without it, then answers. Tests can therefore change settings while serving; a request
 * already waiting keeps the values it copied.
 */
#include "fakes/FakeSpeedTestHosts.h"

#include "fakes/ByteSource.h"

namespace fakes {
namespace {

const std::vector<std::string> hostNames{"www.googleapis.com", "www.dropbox.com", "storage.googleapis.com"};

}

FakeSpeedTestHosts::FakeSpeedTestHosts(const std::string &folder)
{
    // The outcome is kept for start(), which refuses to serve without certificates.
    m_certificatesWritten = writeTestCertificates(folder, m_certificates, hostNames);
    m_server = std::make_unique<FakeHttpServer>(FakeTls{m_certificates.certFile, m_certificates.keyFile});
    httplib::Server &routes = m_server->server();

    routes.Get("/drive/v3/about", [this](const httplib::Request &request, httplib::Response &response) {
        ++m_driveRequests;
        Route route;
        std::string token;
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the delay and the checks, so the list also holds headers of requests
            // that are then refused, and an empty string where none was sent.
            m_authorizations.push_back(request.get_header_value("Authorization"));
            route = m_drive;
            token = m_token;
        }
        // pause() returns false when the server is stopping, and the handler then leaves without
        // filling in an answer.
        if (!m_server->pause(route.delay))
            return;
        if (request.get_param_value("fields") != "user") {
            response.status = 400;
            return;
        }
        // The whole header must match, so a missing one or another scheme gives 401. This comes
        // before the configured status, which therefore shows only to requests with the right
        // token.
        if (request.get_header_value("Authorization") != "Bearer " + token) {
            response.status = 401;
            response.set_content(R"({"error":{"code":401,"message":"Invalid Credentials"}})", "application/json");
            return;
        }
        response.status = route.status;
        // A redirect status needs a target. This one leads back to the same route, so a client
        // that follows it is redirected again until setDrive() changes the status.
        if (route.status >= 300 && route.status < 400)
            response.set_header("Location", "https://www.googleapis.com/drive/v3/about?fields=user&moved=1");
        response.set_content(R"({"user":{"displayName":"Ana","emailAddress":"ana@example.com"}})",
                             "application/json");
    });

    routes.Get("/robots.txt", [this](const httplib::Request &, httplib::Response &response) {
        Route route;
        {
            std::lock_guard lock(m_mutex);
            route = m_dropbox;
        }
        if (!m_server->pause(route.delay))
            return;
        response.status = route.status;
        if (route.status >= 300 && route.status < 400)
            response.set_header("Location", "https://www.dropbox.com/robots.txt?moved=1");
        response.set_content("User-agent: *\nDisallow: /\n", "text/plain");
    });

    routes.Get("/gcp-public-data-landsat/index.csv.gz", [this](const httplib::Request &, httplib::Response &response) {
        ++m_fileRequests;
        Route route;
        std::int64_t size = 0;
        {
            std::lock_guard lock(m_mutex);
            route = m_file;
            size = m_fileSize;
        }
        if (!m_server->pause(route.delay))
            return;
        // Only a status from 200 to 299 leads to the file; others, redirects included, get a short
        // text and no Location.
        if (route.status < 200 || route.status >= 300) {
            response.status = route.status;
            response.set_content("Not Found", "text/plain");
            return;
        }
        // Going through sendBody lets the server's body faults, such as a cut or a speed cap, act
        // on the download.
        m_server->sendBody(response, patternBytes(size, 7), 0, size, "application/gzip");
    });
}

// The handlers use this object's members, so the server is stopped before they are destroyed.
FakeSpeedTestHosts::~FakeSpeedTestHosts()
{
    stop();
}

bool FakeSpeedTestHosts::start()
{
    return m_certificatesWritten && m_server->start();
}

void FakeSpeedTestHosts::stop()
{
    m_server->stop();
}

// Call after start(), since the port is not known before the server is bound.
std::vector<std::string> FakeSpeedTestHosts::connectTo() const
{
    std::vector<std::string> entries;
    for (const std::string &name : hostNames)
        entries.push_back(name + ":443:127.0.0.1:" + std::to_string(m_server->port()));
    return entries;
}

void FakeSpeedTestHosts::setDriveToken(std::string token)
{
    std::lock_guard lock(m_mutex);
    m_token = std::move(token);
}

void FakeSpeedTestHosts::setDrive(Route route)
{
    std::lock_guard lock(m_mutex);
    m_drive = route;
}

void FakeSpeedTestHosts::setDropbox(Route route)
{
    std::lock_guard lock(m_mutex);
    m_dropbox = route;
}

void FakeSpeedTestHosts::setTestFile(Route route, std::int64_t size)
{
    // Status, delay and size change under one lock, so a request never combines a new route with
    // an old size.
    std::lock_guard lock(m_mutex);
    m_file = route;
    m_fileSize = size;
}

std::vector<std::string> FakeSpeedTestHosts::driveAuthorizations() const
{
    std::lock_guard lock(m_mutex);
    return m_authorizations;
}

}
