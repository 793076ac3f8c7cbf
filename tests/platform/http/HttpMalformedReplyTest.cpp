/*
 * Feeds HttpSession exact server replies from a ScriptedSocketServer and checks that broken ones
 * end in a typed UrlErrorCode while merely untidy ones are still accepted. Each socket test starts
 * a server holding one fixed reply, builds a request from its baseUrl() and compares the result
 * with what that reply should give. They depend on the fixture, since plain HTTP to loopback is
 * refused until UrlPolicy is told to allow it. The last test needs no server: it calls
 * parseContentRange directly and meets the same size limit as the Content-Length cases.
 */
#include "HttpTestServer.h"

#include "fakes/ScriptedSocketServer.h"
#include "platform/http/ContentRange.h"

#include <optional>

using namespace httptest;

class HttpMalformedReplyTest : public ::testing::Test
{
protected:
    // The switch is static and outlives the test, so TearDown has to turn it off again or later
    // tests in the same process would start with loopback HTTP allowed.
    void SetUp() override { UrlPolicy::setLoopbackHttpAllowed(true); }
    void TearDown() override { UrlPolicy::setLoopbackHttpAllowed(false); }
};

TEST_F(HttpMalformedReplyTest, BrokenRepliesGiveTypedErrorsWithoutTheAddress)
{
    struct Case
    {
        const char *name;
        std::string reply;
        std::optional<qint64> error; // nothing: accepted
        QByteArray body;                   // when accepted
    };
    // What breaks decides the code. A connection that ends before a promised part has arrived (no
    // head, half a head, 5 of 10 body bytes) is networkConnectionLost; a status line or length
    // that arrived but makes no sense is badServerResponse. Broken chunk framing counts as a lost
    // connection, although its head is fine.
    const Case cases[] = {
        {"status line of another protocol", "HTTQ/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", UrlErrorCode::badServerResponse, {}},
        {"status code not a number", "HTTP/1.1 2x0 OK\r\nContent-Length: 2\r\n\r\nok", UrlErrorCode::badServerResponse, {}},
        {"nothing at all", "", UrlErrorCode::networkConnectionLost, {}},
        {"head cut before its end", "HTTP/1.1 200 OK\r\nContent-Len", UrlErrorCode::networkConnectionLost, {}},
        {"body shorter than Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345", UrlErrorCode::networkConnectionLost, {}},
        {"Content-Length not a number", "HTTP/1.1 200 OK\r\nContent-Length: dez\r\n\r\n12345", UrlErrorCode::badServerResponse, {}},
        {"Content-Length beyond 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n1", UrlErrorCode::badServerResponse, {}},
        {"negative Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n12345", UrlErrorCode::badServerResponse, {}},
        // No file is that large: a HEAD that claims it describes nothing real.
        {"Content-Length no file can have", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n1", UrlErrorCode::badServerResponse, {}},
        {"Content-Length one past the largest file", "HTTP/1.1 200 OK\r\nContent-Length: 9007199254740993\r\n\r\n1", UrlErrorCode::badServerResponse, {}},
        {"broken chunked framing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nZZZ\r\nabc\r\n", UrlErrorCode::networkConnectionLost, {}},
        // Bytes after the announced length are not part of the body.
        {"body longer than Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n1234567890", std::nullopt, "12345"},
        {"folded header line", "HTTP/1.1 200 OK\r\nX-A: um\r\n dois\r\nContent-Length: 2\r\n\r\nok", std::nullopt, "ok"},
    };
    HttpSession session;
    for (const Case &c : cases) {
        // Each row gets its own server, but the session is shared, so a broken reply must also
        // leave the session usable for the next row.
        fakes::ScriptedSocketServer scripted(c.reply);
        ASSERT_TRUE(scripted.start());
        HttpRequest request;
        // The query carries a token so that the checks below can show that neither the host, the
        // port nor the query value ends up in the error message.
        request.url = QUrl(QString::fromStdString(scripted.baseUrl() + "/arquivo?token=segredo"));
        const HttpResult result = session.perform(request);
        if (c.error) {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error->code, *c.error) << c.name << ": " << result.error->curlCode;
            const std::string message = result.error->message.toStdString();
            // Without this, an empty message would pass the three searches that follow.
            EXPECT_FALSE(message.empty());
            EXPECT_EQ(message.find("127.0.0.1"), std::string::npos) << c.name;
            EXPECT_EQ(message.find("segredo"), std::string::npos) << c.name;
            EXPECT_EQ(message.find(std::to_string(scripted.port())), std::string::npos) << c.name;
        } else {
            // The streamed text is evaluated only when the assertion fails, which is also the only
            // time result.error holds a value to dereference.
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error->curlCode;
            EXPECT_EQ(result.response.body, c.body) << c.name;
        }
    }
}

// A HEAD reads only the size a server claims: a size no file can have is an
// invalid reply, never a file that changed by the time its bytes are asked for.
TEST_F(HttpMalformedReplyTest, AHeadClaimingASizeNoFileCanHaveIsAnInvalidReply)
{
    struct Case
    {
        const char *length;
        bool accepted;
    };
    // 9007199254740992 is 2^53 and still accepted; one more is refused. Both refused values fit a
    // signed 64-bit integer, so it is the size limit that stops them, not a number that fails to
    // parse.
    const Case cases[] = {
        {"12", true},
        {"9007199254740992", true},
        {"9007199254740993", false},
        {"9223372036854775807", false},
    };
    HttpSession session;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        fakes::ScriptedSocketServer scripted(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + c.length
                                             + "\r\nContent-Type: application/pdf\r\n\r\n");
        ASSERT_TRUE(scripted.start());
        HttpRequest request;
        // The reply ends at the blank line. For a HEAD that is complete whatever Content-Length
        // says; a GET would count the same bytes as a body cut short.
        request.method = "HEAD";
        request.url = QUrl(QString::fromStdString(scripted.baseUrl() + "/contrato.pdf"));
        const HttpResult result = session.perform(request);
        if (c.accepted) {
            ASSERT_TRUE(result.ok()) << result.error->curlCode;
            EXPECT_EQ(result.response.headers.valueOr("Content-Length"), QByteArray(c.length));
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error->code, UrlErrorCode::badServerResponse);
        }
    }
}

TEST_F(HttpMalformedReplyTest, HeaderLinesWithStrayBreaksNeverReachCallersAsFields)
{
    // A bare CR inside a value, and a line without a colon.
    fakes::ScriptedSocketServer scripted(
        "HTTP/1.1 200 OK\r\nX-A: um\rX-Injetado: sim\r\nsem-dois-pontos\r\nContent-Length: 2\r\n\r\nok");
    ASSERT_TRUE(scripted.start());
    HttpSession session;
    HttpRequest request;
    request.url = QUrl(QString::fromStdString(scripted.baseUrl() + "/"));
    const HttpResult result = session.perform(request);
    // Two outcomes are fine: the whole reply is refused as invalid, or it is accepted with only
    // well-formed fields. Accepting it and passing on the line without a colon as a field is not.
    if (result.ok()) {
        for (const auto &[name, value] : result.response.headers.fields()) {
            EXPECT_TRUE(HttpHeaders::isValidName(name)) << name.toStdString();
            EXPECT_FALSE(value.contains('\n'));
        }
        EXPECT_FALSE(result.response.headers.contains("sem-dois-pontos"));
    } else {
        EXPECT_EQ(result.error->code, UrlErrorCode::badServerResponse);
    }
}

TEST(ContentRangeTest, ParsesOnlySatisfiedRangesThatFit)
{
    struct Case
    {
        const char *value;
        std::optional<ContentRange> expected;
    };
    // The end is inclusive and must lie below the total: 0-99/100 covers all 100 bytes, while
    // 0-100/100 would need a 101st. The unit matches in any case and extra spaces are tolerated,
    // but a sign, an exponent or trailing text is not. 9223372036854775808 is one more than a
    // signed 64-bit integer holds and must be refused, not wrapped.
    const Case cases[] = {
        {"bytes 0-99/100", ContentRange{0, 99, 100}},
        {"BYTES 0-99/100", ContentRange{0, 99, 100}},
        {"  bytes   100-199/1000 ", ContentRange{100, 199, 1000}},
        {"bytes 0-0/9007199254740992", ContentRange{0, 0, largestPossibleFileBytes}},
        // A total no file can have is no range at all.
        {"bytes 0-0/9223372036854775807", std::nullopt},
        {"bytes 0-0/9007199254740993", std::nullopt},
        {"bytes 0-99/*", std::nullopt},
        {"bytes */100", std::nullopt},
        {"bytes 0-100/100", std::nullopt},
        {"bytes 5-4/100", std::nullopt},
        {"bytes -5/100", std::nullopt},
        {"bytes 0-99/0", std::nullopt},
        {"items 0-1/2", std::nullopt},
        {"bytes 0-99/100 extra", std::nullopt},
        {"bytes 0-99/9223372036854775808", std::nullopt},
        {"bytes 0-99/1e3", std::nullopt},
        {"bytes +0-99/100", std::nullopt},
        {"bytes 0-99/100/200", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseContentRange(QByteArray(c.value)), c.expected) << c.value;
}
