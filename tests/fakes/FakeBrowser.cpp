#include "fakes/FakeBrowser.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace fakes {

namespace {

struct RawResponse
{
    int status = 0;
    std::string location;
    std::string contentType;
    std::string body;
};

// A plain GET over a socket of our own: httplib's client decodes the Location
// header, and a browser stand-in must follow the redirect exactly as sent.
std::optional<RawResponse> get(const std::string &url)
{
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0)
        return std::nullopt;
    const std::size_t targetStart = url.find_first_of("/?#", scheme.size());
    const std::string authority = url.substr(scheme.size(), targetStart - scheme.size());
    // "/path?query" without a fragment; "http://h:p?q" asks for "/?q".
    std::string target(1, '/');
    if (targetStart != std::string::npos) {
        const std::string asked = url.substr(targetStart, url.find('#', targetStart) - targetStart);
        if (!asked.empty() && asked.front() == '/')
            target.clear();
        target += asked;
    }

    const std::size_t colon = authority.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    std::string host = authority.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    if (::getaddrinfo(host.c_str(), authority.substr(colon + 1).c_str(), &hints, &addresses) != 0)
        return std::nullopt;
    const int fd = ::socket(addresses->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = fd >= 0 && ::connect(fd, addresses->ai_addr, addresses->ai_addrlen) == 0;
    ::freeaddrinfo(addresses);
    if (!connected) {
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    const timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + authority
                                + "\r\nAccept: text/html\r\nConnection: close\r\n\r\n";
    std::string reply;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[16384];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);

    const std::size_t headEnd = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos || reply.size() < 12)
        return std::nullopt;
    RawResponse response;
    response.status = std::atoi(reply.substr(9, 3).c_str());
    std::size_t lineStart = reply.find("\r\n") + 2;
    std::size_t contentLength = std::string::npos;
    while (lineStart < headEnd) {
        const std::size_t lineEnd = reply.find("\r\n", lineStart);
        const std::string line = reply.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        const std::size_t separator = line.find(':');
        if (separator == std::string::npos)
            continue;
        std::string name = line.substr(0, separator);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(separator + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        if (name == "location")
            response.location = value;
        else if (name == "content-type")
            response.contentType = value;
        else if (name == "content-length")
            contentLength = static_cast<std::size_t>(std::atoll(value.c_str()));
    }
    response.body = reply.substr(headEnd + 4, contentLength);
    return response;
}

}

BrowserVisit visitAuthorizationUrl(const std::string &url)
{
    BrowserVisit visit;
    const auto authorization = get(url);
    if (!authorization)
        return visit;
    visit.authorizationStatus = authorization->status;
    if (authorization->status < 300 || authorization->status > 399 || authorization->location.empty())
        return visit;
    visit.redirectedTo = authorization->location;
    const auto callback = get(visit.redirectedTo);
    if (!callback)
        return visit;
    visit.callbackStatus = callback->status;
    visit.callbackContentType = callback->contentType;
    visit.callbackBody = callback->body;
    return visit;
}

}
