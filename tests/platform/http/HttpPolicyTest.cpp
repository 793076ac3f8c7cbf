/*
 * Checks which requests HttpSession refuses to send and which redirects it follows, using the
 * local server that HttpFixture provides. Where a refusal has to come before any traffic, the
 * proof is that server.requestCount() stays 0. Redirect tests put the next address into the to=
 * value of /redirect and look at which response, or which error, comes back. The plain HTTP rule
 * hangs on a process-wide UrlPolicy switch, so the tests rely on loopback being allowed when they
 * begin.
 */
#include "HttpTestServer.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>

using namespace httptest;

namespace {

// An IPv4 address of this computer that is not loopback, if it has one.
std::string ownNonLoopbackAddress()
{
    // getifaddrs allocates the list and the entries point into it, so the address is copied out as
    // text before the single freeifaddrs at the end. A failed call gives an empty string, the same
    // answer as having no such address.
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs *entry = list; entry && found.empty(); entry = entry->ifa_next) {
        // An interface can be listed without an address, so the null check has to come before the
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
        if ((ntohl(address->sin_addr.s_addr) >> 24) == 127)
            continue;
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            found = text;
    }
    freeifaddrs(list);
    return found;
}

}

class HttpPolicyTest : public HttpFixture
{
protected:
    // Adds a recognisable credential, so a test can see whether it travels on to a redirect's
    // target.
    HttpRequest withToken(const std::string &pathAndQuery) const
    {
        HttpRequest request = get(pathAndQuery);
        request.headers.set("Authorization", "Bearer segredo");
        return request;
    }
};

TEST_F(HttpPolicyTest, RefusesSchemesAndPlainHttpBeyondThisComputer)
{
    struct Case
    {
        const char *url;
        qint64 code;
    };
    // 127.0.0.1.example.com only begins like a loopback address; it is a name under example.com,
    // so the host has to be compared whole and not by prefix. An https address without a host is
    // malformed rather than forbidden, hence badURL.
    const Case cases[] = {
        {"file:///etc/passwd", UrlErrorCode::unsupportedURL},
        {"ftp://example.com/a", UrlErrorCode::unsupportedURL},
        {"smb://example.com/a", UrlErrorCode::unsupportedURL},
        {"gopher://example.com/", UrlErrorCode::unsupportedURL},
        {"dict://example.com/", UrlErrorCode::unsupportedURL},
        {"http://example.com/arquivo", UrlErrorCode::appTransportSecurityRequiresSecureConnection},
        {"http://10.0.0.1/arquivo", UrlErrorCode::appTransportSecurityRequiresSecureConnection},
        {"http://127.0.0.1.example.com/", UrlErrorCode::appTransportSecurityRequiresSecureConnection},
        {"https://", UrlErrorCode::badURL},
        {"nem-um-endereco", UrlErrorCode::badURL},
        {"", UrlErrorCode::badURL},
    };
    HttpSession session;
    for (const Case &c : cases) {
        HttpRequest request;
        request.url = QUrl(QString::fromUtf8(c.url));
        const HttpResult result = session.perform(request);
        ASSERT_FALSE(result.ok()) << c.url;
        EXPECT_EQ(result.error->code, c.code) << c.url;
        EXPECT_FALSE(result.error->message.isEmpty());
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HttpPolicyTest, PlainHttpToLoopbackOnlyWhileAllowed)
{
    HttpSession session;
    for (const char *host : {"127.0.0.1", "localhost"}) {
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://%1:%2/hello").arg(QString::fromLatin1(host)).arg(server.port()));
        EXPECT_TRUE(session.perform(request).ok()) << host;
    }
    // The same session succeeded just above, so the switch must be read for each request and not
    // once when the session is built.
    UrlPolicy::setLoopbackHttpAllowed(false);
    const HttpResult refused = session.perform(get("/hello"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->code, UrlErrorCode::appTransportSecurityRequiresSecureConnection);
    EXPECT_TRUE(UrlPolicy::isLoopbackHost("[::1]"));
    EXPECT_TRUE(UrlPolicy::isLoopbackHost("127.8.9.10"));
    EXPECT_FALSE(UrlPolicy::isLoopbackHost("128.0.0.1"));
    EXPECT_FALSE(UrlPolicy::isLoopbackHost("localhost.example.com"));
}

TEST_F(HttpPolicyTest, RedirectIsAnsweredUnlessFollowingWasAsked)
{
    HttpSession session;
    const std::string target = server.baseUrl() + "/hello";
    HttpRequest request = get("/redirect?to=" + target);
    HttpResult result = session.perform(request);
    // ok() says that the exchange completed, not that the status is a success: an unfollowed 302
    // is a normal result.
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response.status, 302);
    EXPECT_EQ(result.response.headers.valueOr("Location"), QByteArray::fromStdString(target));

    request.followRedirects = true;
    result = session.perform(request);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.body, QByteArray("olá"));
    // After a followed redirect the response carries the address that answered, not the one in the
    // request.
    EXPECT_EQ(result.response.url, QUrl(QString::fromStdString(target)));
}

TEST_F(HttpPolicyTest, AuthorizationNeverFollowsARedirectToAnotherHost)
{
    // Runs on the same host as the fixture's server but on another port, which is enough to count
    // as a different place for the credential.
    fakes::FakeHttpServer other;
    installTestRoutes(other);
    ASSERT_TRUE(other.start());
    struct Case
    {
        std::string target;
        bool keepsAuthorization;
    };
    const std::string port = std::to_string(server.port());
    const std::string otherPort = std::to_string(other.port());
    const Case cases[] = {
        {"http://127.0.0.1:" + port + "/headers", true},       // same host and port
        {"http://localhost:" + port + "/headers", false},      // another host name
        {"http://127.0.0.1:" + otherPort + "/headers", false}, // another port
    };
    HttpSession session;
    for (const Case &c : cases) {
        // These codes differ in how they treat the method, but the credential rule must be the
        // same for all of them.
        for (int status : {301, 302, 303, 307, 308}) {
            HttpRequest request = withToken("/redirect?status=" + std::to_string(status) + "&to=" + c.target);
            request.followRedirects = true;
            const HttpResult result = session.perform(request);
            ASSERT_TRUE(result.ok()) << c.target;
            ASSERT_EQ(result.response.status, 200) << c.target;
            // The /headers route answers with the fields it received as JSON, so this shows what
            // was really sent on the second hop.
            const auto headers = nlohmann::json::parse(result.response.body.toStdString());
            EXPECT_EQ(headers.contains("Authorization"), c.keepsAuthorization) << c.target << " " << status;
        }
    }
}

TEST_F(HttpPolicyTest, FollowedRedirectsAreCappedAtTen)
{
    // A chain of `hops` redirects ending at /hello.
    const auto chain = [this](int hops) {
        std::string target = server.baseUrl() + "/hello";
        // Builds from the end backwards, wrapping the address so far in one more redirect. One hop
        // gives /redirect?to=http%3A%2F%2F...%2Fhello, and zero hops gives plain /hello. Each
        // layer is encoded again so that the inner address stays a single value, and each hop
        // peels one layer off.
        for (int i = 0; i < hops; ++i)
            target = server.baseUrl() + "/redirect?to=" + QUrl::toPercentEncoding(QString::fromStdString(target)).toStdString();
        // get() takes a path on the server, so the outermost base address is cut off; the encoded
        // inner ones stay.
        return target.substr(server.baseUrl().size());
    };
    HttpSession session;
    // Ten redirects mean eleven requests in all, the last one to /hello. With one redirect more
    // the result is an error, not the last 302 handed back as a response.
    HttpRequest ten = get(chain(10));
    ten.followRedirects = true;
    const HttpResult followed = session.perform(ten);
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(followed.response.body, QByteArray("olá"));

    HttpRequest eleven = get(chain(11));
    eleven.followRedirects = true;
    const HttpResult refused = session.perform(eleven);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->code, UrlErrorCode::httpTooManyRedirects);
}

TEST_F(HttpPolicyTest, RedirectToAnotherSchemeIsRefused)
{
    HttpSession session;
    // Two of the targets name loopback, so a permitted host does not make up for a scheme that is
    // not.
    for (const char *target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "dict://127.0.0.1/"}) {
        HttpRequest request = get(std::string("/redirect?to=") + target);
        request.followRedirects = true;
        const HttpResult result = session.perform(request);
        ASSERT_FALSE(result.ok()) << target;
        EXPECT_EQ(result.error->code, UrlErrorCode::unsupportedURL) << target;
        EXPECT_TRUE(result.response.body.isEmpty());
    }
}

TEST_F(HttpPolicyTest, HeaderValuesThatWouldInjectFieldsAreRefusedBeforeSending)
{
    HttpSession session;
    // Names are checked as well as values: a space or a colon in a name is refused too. The value
    // with a zero byte needs its explicit length of 3, since a plain C string would end at the
    // zero and leave a valid "a".
    const std::pair<QByteArray, QByteArray> fields[] = {
        {"X-Goog-Drive-Resource-Keys", "id/key\r\nAuthorization: Bearer roubado"},
        {"X-Test", QByteArray("a\nb")},
        {"X-Test", QByteArray("a\0b", 3)},
        {"Nome Ruim", "x"},
        {"X-Test:", "x"},
    };
    for (const auto &[name, value] : fields) {
        HttpRequest request = get("/headers");
        request.headers.set(name, value);
        const HttpResult result = session.perform(request);
        ASSERT_FALSE(result.ok()) << name.toStdString();
        EXPECT_EQ(result.error->code, UrlErrorCode::badURL);
    }
    HttpRequest badMethod = get("/headers");
    // The method is written into the request line, so line breaks there could add fields just as a
    // header value could.
    badMethod.method = "GET /x HTTP/1.1\r\nX:";
    EXPECT_FALSE(session.perform(badMethod).ok());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HttpPolicyTest, RedirectToPlainHttpOffThisComputerIsRefusedBeforeConnecting)
{
    const std::string address = ownNonLoopbackAddress();
    if (address.empty())
        GTEST_SKIP() << "no address besides loopback";
    // Nothing listens there: a connection attempt would end as cannotConnectToHost.
    HttpSession session;
    // Only the second hop breaks the rule. The first goes to loopback and is allowed, so the check
    // has to run again on the redirect's target.
    HttpRequest request = withToken("/redirect?to=http://" + address + ":" + std::to_string(server.port()) + "/headers");
    request.followRedirects = true;
    const HttpResult result = session.perform(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, UrlErrorCode::appTransportSecurityRequiresSecureConnection);
}
