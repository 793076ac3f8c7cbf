/*
 * Decides whether a URL may be requested, by letting libcurl parse it and then testing scheme and
 * host. https passes with any host, while http needs both the process-wide switch and a loopback
 * host. The address tests also work alone, on text or on a socket address.
 */
#include "platform/http/UrlPolicy.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>

namespace {

// Atomic because setter and checks may run on different threads without a lock.
std::atomic<bool> g_loopbackHttpAllowed{false};

struct CurlUrlDeleter
{
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

QByteArray urlPart(CURLU *url, CURLUPart part)
{
    char *text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text)
        return {};
    // Copied before curl_free, since the string belongs to libcurl. A missing part gives an empty
    // array.
    QByteArray result(text);
    curl_free(text);
    return result;
}

bool isLoopback(const in_addr &v4)
{
    return (ntohl(v4.s_addr) >> 24) == 127;
}

bool isLoopback(const in6_addr &v6)
{
    // ::1, or ::ffff:127.x.x.x
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

}

void UrlPolicy::setLoopbackHttpAllowed(bool allowed)
{
    g_loopbackHttpAllowed = allowed;
}

bool UrlPolicy::loopbackHttpAllowed()
{
    return g_loopbackHttpAllowed;
}

bool UrlPolicy::isLoopbackAddress(const QByteArray &ipAddress)
{
    QByteArray text = ipAddress;
    // An IPv6 host in a URL is written in brackets, which inet_pton does not accept.
    if (text.startsWith('[') && text.endsWith(']'))
        text = text.mid(1, text.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return isLoopback(v4);
    in6_addr v6{};
    return inet_pton(AF_INET6, text.constData(), &v6) == 1 && isLoopback(v6);
}

bool UrlPolicy::isLoopbackSocketAddress(const sockaddr *address)
{
    if (address->sa_family == AF_INET)
        return isLoopback(reinterpret_cast<const sockaddr_in *>(address)->sin_addr);
    if (address->sa_family == AF_INET6)
        return isLoopback(reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr);
    // Other address families never count as loopback.
    return false;
}

bool UrlPolicy::isLoopbackHost(const QByteArray &host)
{
    const QByteArray lower = host.toLower();
    // libcurl resolves "localhost" and its subdomains to loopback itself, without
    // asking a resolver.
    if (lower == "localhost" || lower.endsWith(".localhost"))
        return true;
    return isLoopbackAddress(lower);
}

std::optional<HttpError> UrlPolicy::check(const QByteArray &encodedUrl)
{
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    // An embedded NUL would cut the C string short, so that only part of the address was checked.
    // With flags 0 libcurl guesses no scheme, and "example.com/x" is a bad URL.
    if (!url || encodedUrl.isEmpty() || encodedUrl.contains('\0')
        || curl_url_set(url.get(), CURLUPART_URL, encodedUrl.constData(), 0) != CURLUE_OK)
        return HttpError::make(UrlErrorCode::badURL);
    const QByteArray scheme = urlPart(url.get(), CURLUPART_SCHEME).toLower();
    const QByteArray host = urlPart(url.get(), CURLUPART_HOST);
    if (scheme != "https" && scheme != "http")
        return HttpError::make(UrlErrorCode::unsupportedURL);
    if (host.isEmpty())
        return HttpError::make(UrlErrorCode::badURL);
    if (scheme == "http" && !(loopbackHttpAllowed() && isLoopbackHost(host)))
        return HttpError::make(UrlErrorCode::appTransportSecurityRequiresSecureConnection);
    return std::nullopt;
}
