#pragma once

#include "fakes/FakeHttpServer.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"
#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QUrl>

#include <memory>
#include <string>

namespace httptest {

// A loopback server with the small routes the HTTP layer's tests use:
//   GET  /hello                 "olá" and a header
//   ANY  /echo                  the request body, method and framing headers back
//   GET  /bytes?size=N&seed=S   N pattern bytes (body faults apply)
//   GET  /status/<code>         that status with a JSON body
//   GET  /gate                  waits at the server's gate, then "ok"
//   GET  /redirect?to=URL       302 to URL (status=N for another code)
//   GET  /headers               the request's header names and values as JSON
inline void installTestRoutes(fakes::FakeHttpServer &fake)
{
    auto &server = fake.server();
    server.Get("/hello", [](const httplib::Request &, httplib::Response &response) {
        response.set_header("X-Kovi-Test", "sim");
        response.set_content("olá", "text/plain; charset=utf-8");
    });
    const auto echo = [](const httplib::Request &request, httplib::Response &response) {
        response.set_header("X-Method", request.method);
        response.set_header("X-Content-Length", request.get_header_value("Content-Length"));
        response.set_header("X-Content-Type", request.get_header_value("Content-Type"));
        response.set_header("X-Has-Expect", request.has_header("Expect") ? "yes" : "no");
        response.set_content(request.body, "application/octet-stream");
    };
    server.Post("/echo", echo);
    server.Put("/echo", echo);
    server.Patch("/echo", echo);
    server.Delete("/echo", echo);
    server.Get("/bytes", [&fake](const httplib::Request &request, httplib::Response &response) {
        const auto size = std::stoll(request.get_param_value("size"));
        const auto seed = request.has_param("seed") ? std::stoul(request.get_param_value("seed")) : 1ul;
        fake.sendBody(response, fakes::patternBytes(size, static_cast<std::uint32_t>(seed)), 0, size,
                      "application/octet-stream");
    });
    server.Get(R"(/status/(\d+))", [](const httplib::Request &request, httplib::Response &response) {
        response.status = std::stoi(request.matches[1]);
        response.set_content(R"({"error":{"message":"falha de teste"}})", "application/json");
    });
    server.Get("/gate", [&fake](const httplib::Request &, httplib::Response &response) {
        fake.waitAtGate();
        response.set_content("ok", "text/plain");
    });
    server.Get("/redirect", [](const httplib::Request &request, httplib::Response &response) {
        response.status = request.has_param("status") ? std::stoi(request.get_param_value("status")) : 302;
        response.set_header("Location", request.get_param_value("to"));
    });
    server.Get("/headers", [](const httplib::Request &request, httplib::Response &response) {
        nlohmann::json headers = nlohmann::json::object();
        for (const auto &[name, value] : request.headers)
            headers[name] = value;
        response.set_content(headers.dump(), "application/json");
    });
}

// Starts a fake with the test routes and allows plain http to loopback for the
// test's duration.
class HttpFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UrlPolicy::setLoopbackHttpAllowed(true);
        installTestRoutes(server);
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        server.stop();
        UrlPolicy::setLoopbackHttpAllowed(false);
    }

    QUrl url(const std::string &pathAndQuery) const
    {
        return QUrl(QString::fromStdString(server.baseUrl() + pathAndQuery));
    }
    HttpRequest get(const std::string &pathAndQuery) const
    {
        HttpRequest request;
        request.url = url(pathAndQuery);
        return request;
    }

    fakes::FakeHttpServer server;
};

}
