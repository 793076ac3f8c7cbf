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
//   GET  /range?size=N&seed=S   N pattern bytes; "Range: bytes=a-b" gets 206 with
//                               "Content-Range" (body faults apply). answer= makes it
//                               misbehave: full (200, whole body), shifted (206 naming
//                               the range one byte later), nocr (206 without
//                               "Content-Range"), nocontent (204); chunked=1 sends
//                               the body without a length
//   GET  /bigerror?size=N       status 500 with an N-byte body
inline void installTestRoutes(fakes::FakeHttpServer &fake)
{
    auto &server = fake.server();
    server.Get("/range", [&fake](const httplib::Request &request, httplib::Response &response) {
        const auto size = std::stoll(request.get_param_value("size"));
        const auto seed = request.has_param("seed") ? std::stoul(request.get_param_value("seed")) : 1ul;
        const std::string answer = request.get_param_value("answer");
        auto source = fakes::patternBytes(size, static_cast<std::uint32_t>(seed));
        std::int64_t start = 0;
        std::int64_t end = size - 1;
        const std::string range = request.get_header_value("Range");
        const bool ranged = range.rfind("bytes=", 0) == 0 && answer != "full";
        if (ranged) {
            const std::size_t dash = range.find('-');
            start = std::stoll(range.substr(6, dash - 6));
            end = std::min<std::int64_t>(std::stoll(range.substr(dash + 1)), size - 1);
        }
        if (answer == "nocontent") {
            response.status = 204;
            return;
        }
        response.status = ranged ? 206 : 200;
        if (ranged && answer != "nocr") {
            const std::int64_t shift = answer == "shifted" ? 1 : 0;
            response.set_header("Content-Range", "bytes " + std::to_string(start + shift) + "-"
                                                     + std::to_string(end + shift) + "/" + std::to_string(size));
        }
        if (request.get_param_value("chunked") == "1") {
            response.set_chunked_content_provider(
                "application/octet-stream",
                [source, start, end](std::size_t offset, httplib::DataSink &sink) {
                    const std::int64_t position = start + static_cast<std::int64_t>(offset);
                    if (position > end) {
                        sink.done();
                        return true;
                    }
                    const auto length = std::min<std::int64_t>(64 * 1024, end + 1 - position);
                    std::string piece(static_cast<std::size_t>(length), '\0');
                    source->read(position, piece.data(), piece.size());
                    return sink.write(piece.data(), piece.size());
                });
            return;
        }
        fake.sendBody(response, source, start, end - start + 1, "application/octet-stream");
    });
    server.Get("/bigerror", [](const httplib::Request &request, httplib::Response &response) {
        response.status = 500;
        response.set_content(std::string(std::stoull(request.get_param_value("size")), 'e'), "text/html");
    });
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
